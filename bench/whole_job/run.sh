#!/usr/bin/env bash
# The whole job of `lumenrake render` beside its floors and, where it is
# installed, the equivalent oiiotool commands: 3840 x 2160 ZIP float passes
# in, an 8-bit PNG or a float EXR out.
#
#   1. three rounds of the floors (whole_job_floors: decode only, PNG
#      encode only with libpng on one thread and with the rows in bands on
#      every core, EXR write only of RGBA and of --grey's one Y channel)
#      each beside the tool's medians, and the ratios;
#   2. the tool against oiiotool, one hyperfine run;
#   3. depth, texture UV and coverage of one scene, one hyperfine run;
#   4. 100 frames of 1080p at several --jobs, with page faults;
#   5. peak memory of a 4K render, beside the bytes of its decoded pass and
#      output world.
#
# Needs hyperfine, python3 and GNU time (/usr/bin/time). oiiotool is
# optional and no dependency of the build: install Debian's
# openimageio-tools by hand to compare with it.
#
# Usage: bench/whole_job/run.sh [LUMENRAKE] [WORKDIR]
#   LUMENRAKE  the tool (default: build/release/cli/lumenrake); the floors
#              program is taken from the same build (bench/whole_job_floors)
#   WORKDIR    scratch directory (default: a new temporary one)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
bench_setup "${1:-}" "${2:-}" hyperfine python3 /usr/bin/time
oiio=$(command -v oiiotool || true)

# Inputs: the demo scene's depth, texture UV and coverage at 4K, each alone
# in a ZIP file as a renderer writes it, and a depth pass with a gradient
# and noise at 4K and at 1080p (the noise is what makes encoding cost).
if [ ! -f scene-depth.exr ]; then
  "$tool" demo --size 3840x2160 -o demo --scene-exr scene.exr >/dev/null
  "$floors" extract scene.exr scene-depth.exr Z
  "$floors" extract scene.exr scene-uv.exr U V
  "$floors" extract scene.exr scene-coverage.exr A
  rm -rf demo scene.exr
fi
[ -f depth.exr ] || "$floors" depth depth.exr 3840 2160
[ -f depth-1080p.exr ] || "$floors" depth depth-1080p.exr 1920 1080

# Black point 0 and white point 1000 are oiiotool's --subc 0 --divc 1000.
# The 8-bit render clamps like --clamp; the float one is left unclamped.
png=(render depth.exr -c depth --black 0 --white 1000 -o lumenrake.png)
exr=(render depth.exr -c depth --black 0 --white 1000 --no-clamp -o lumenrake.exr)
grey=(render depth.exr -c depth --black 0 --white 1000 --no-clamp --grey -o lumenrake-y.exr)
"$tool" "${png[@]}"
"$tool" "${exr[@]}"
"$tool" "${grey[@]}"

# The median of a hyperfine JSON export, in ms.
median() {
  python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' "$1"
}
# Every command's median of a hyperfine JSON export, one line each.
medians() {
  python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%s: median %.1f ms" % (r["command"], 1000 * r["median"]))' "$1"
}
floor_ms() { sed -n 's/.*median \([0-9.]*\) ms.*/\1/p' | tail -1; }

echo "== the goals: the tool beside its floors, three rounds"
for round in 1 2 3; do
  decode=$("$floors" decode depth.exr Z | tee -a floors.txt | floor_ms)
  encode=$("$floors" png lumenrake.png | tee -a floors.txt | floor_ms)
  write=$("$floors" exr-write lumenrake.exr | tee -a floors.txt | floor_ms)
  write_y=$("$floors" exr-write lumenrake-y.exr | tee -a floors.txt | floor_ms)
  hyperfine -N --warmup 1 --runs 10 --export-json png.json "$tool ${png[*]}" >/dev/null
  hyperfine -N --warmup 1 --runs 10 --export-json exr.json "$tool ${exr[*]}" >/dev/null
  hyperfine -N --warmup 1 --runs 10 --export-json grey.json "$tool ${grey[*]}" >/dev/null
  t_png=$(median png.json)
  t_exr=$(median exr.json)
  t_grey=$(median grey.json)
  awk -v r="$round" -v d="$decode" -v e="$encode" -v w="$write" -v y="$write_y" \
      -v p="$t_png" -v x="$t_exr" -v g="$t_grey" 'BEGIN {
    printf "round %d: PNG %.1f ms = %.2fx of decode %.1f + parallel encode %.1f;\n", r, p, p / (d + e), d, e
    printf "  EXR %.1f ms = %.2fx of decode + write %.1f;", x, x / (d + w), w
    printf " --grey EXR %.1f ms = %.2fx of decode + write of Y %.1f\n", g, g / (d + y), y
  }'
done | tee goals.txt

echo "== the tool and oiiotool"
commands=(-n "lumenrake render, PNG" "$tool ${png[*]}"
          -n "lumenrake render, float EXR" "$tool ${exr[*]}")
if [ -n "$oiio" ]; then
  commands+=(-n "oiiotool, PNG"
    "oiiotool depth.exr --ch Z --subc 0 --divc 1000 --clamp:min=0:max=1 -d uint8 -o oiio.png"
    -n "oiiotool, float EXR"
    "oiiotool depth.exr --ch Z --subc 0 --divc 1000 -o oiio.exr")
else
  echo "(oiiotool is not installed: the tool alone)"
fi
hyperfine -N --warmup 2 --runs 15 --export-markdown whole_job.md \
  --export-json whole_job.json "${commands[@]}"
medians whole_job.json | tee -a medians.txt

echo "== the decode floors of one scene's passes"
for pass in "depth Z" "uv U V" "coverage A"; do
  set -- $pass
  name=$1
  shift
  "$floors" decode "scene-$name.exr" "$@"
done | tee -a floors.txt

echo "== the scene's smooth depth to a float EXR: RGBA and --grey"
"$tool" render scene-depth.exr -c depth --no-clamp -o scene-out.exr -q
"$tool" render scene-depth.exr -c depth --no-clamp --grey -o scene-out-y.exr -q
"$floors" exr-write scene-out.exr | tee -a floors.txt
"$floors" exr-write scene-out-y.exr | tee -a floors.txt
hyperfine -N --warmup 2 --runs 15 --export-json scene_exr.json \
  -n "scene depth, float EXR" "$tool render scene-depth.exr -c depth --no-clamp -o scene-out.exr -q" \
  -n "scene depth, --grey EXR" "$tool render scene-depth.exr -c depth --no-clamp --grey -o scene-out-y.exr -q"
medians scene_exr.json | tee -a medians.txt

echo "== depth, texture UV and coverage of one scene, to PNG"
hyperfine -N --warmup 2 --runs 15 --export-markdown channels.md \
  -n "depth" "$tool render scene-depth.exr -c depth -o scene-depth.png" \
  -n "uv" "$tool render scene-uv.exr -c uv -o scene-uv.png" \
  -n "coverage" "$tool render scene-coverage.exr -c coverage -o scene-coverage.png" \
  --export-json channels.json
medians channels.json | tee -a medians.txt
for name in uv coverage; do
  "$floors" png "scene-$name.png"
done | tee -a floors.txt

echo "== 100 frames of 1080p"
mkdir -p seq out
for i in $(seq -w 1 100); do ln -sf ../depth-1080p.exr "seq/depth.0$i.exr"; done
cores=$(nproc)
hyperfine --runs 3 --export-markdown sequence.md -L jobs "1,2,4,8,$cores" \
  -n "100 frames, --jobs {jobs}" \
  "$tool render seq/depth.####.exr --frames 1-100 --jobs {jobs} --black 0 --white 1000 -o out/depth.####.png" \
  --export-json sequence.json
medians sequence.json | tee -a medians.txt
for jobs in 1 8; do
  for frames in 10 100; do
    /usr/bin/time -f "$frames frames, --jobs $jobs: %e s, %R page faults" \
      "$tool" render seq/depth.####.exr --frames "1-$frames" --jobs "$jobs" \
      --black 0 --white 1000 -o out/depth.####.png >/dev/null
  done
done 2>&1 | tee faults.txt

echo "== peak memory of a 4K render"
pixels=$((3840 * 2160))
for job in "png 4" "exr 16"; do
  set -- $job
  if [ "$1" = png ]; then args=("${png[@]}"); else args=("${exr[@]}"); fi
  kib=$(/usr/bin/time -f "%M" "$tool" "${args[@]}" 2>&1 >/dev/null | tail -1)
  held=$(((pixels * 4 + pixels * $2) / 1024))
  echo "$1: peak $((kib / 1024)) MiB; decoded pass + output world $((held / 1024)) MiB; ratio $(awk "BEGIN { printf \"%.2f\", $kib / $held }")"
done | tee memory.txt

echo "results in $work: goals.txt medians.txt floors.txt whole_job.md channels.md sequence.md faults.txt memory.txt"
