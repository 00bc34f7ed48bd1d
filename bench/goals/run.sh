#!/usr/bin/env bash
# Every speed and memory goal of the tool, each beside its floor measured in
# the same run, and one table of them (the README's "Speed" copies it).
#
# Floors are whole processes with their own start-up, built from the same
# libraries (build/release/bench/whole_job_floors job ...: OpenEXR's core
# library or its C++ API decoding on every core into one buffer allocated
# uninitialised, a map to 8-bit grey, the rows deflated in bands on every
# core, the PNG written), or the tool itself on an easier job where the goal
# says so. bench/lib/side_by_side.py runs the commands of a goal in turn,
# round after round (tool, floor, tool, floor, ...), and gives each one's
# median and the median of the per-round ratios; the cold cases sleep
# before every run.
#
#   1. default points: a 4K depth render with the auto range against the
#      same with --black/--white; 20 frames with the shared range against
#      points given (and --range-per-frame)
#   2. cold 4K PNG job (3 s pause before each run) against the cold floor;
#      the same warm; the tool with and without its huge-page hint
#   3. unclamped colour against normals from the same file
#   4. depth to PNG from the scene in each compression the tool reads,
#      against the faster of the two decoders' floors
#   5. texture UV and coverage against depth, one scene
#   6. 100 frames of 1080p at --jobs 1, 2, 4, 8 and one per core; wall time
#      against CPU time / cores at one job per core
#   7. start-up: --version and a 1 x 1 render against an empty program
#   8. peak memory of 4K renders against their passes plus output world
#
# Needs python3 (/usr/bin/python3) and a C compiler (cc) for the empty
# program, and about 2 GB in WORKDIR for the inputs (the scene without
# compression and with RLE are 530 and 320 MB). It takes about six minutes.
# Its figures move by 10 to 40% from run to run on a shared machine.
#
# Usage: bench/goals/run.sh [LUMENRAKE] [WORKDIR] [RUNS]
#   LUMENRAKE  the tool (default: build/release/cli/lumenrake); the floors
#              and the tool without the huge-page hint are taken from the
#              same build (bench/)
#   WORKDIR    scratch directory (default: a new temporary one); inputs
#              are kept there between runs
#   RUNS       counted rounds of each warm comparison (default 10; the cold
#              and sequence ones take fewer)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../setup.sh"
bench_setup "${1:-}" "${2:-}" /usr/bin/python3 cc
runs=${3:-10}
plain=$(dirname "$floors")/lumenrake_plain_pages
side=("/usr/bin/python3" "$here/../lib/side_by_side.py")
cores=$(nproc)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# Inputs: the demo scene's passes at 4K (depth with the sky at 1e10, IDs,
# UV, normals, coverage, colour, background), the same in each compression,
# a noisy depth pass at 4K and 1080p, a 1 x 1 one.
if [ ! -f scene.exr ]; then
  "$tool" demo --size 3840x2160 -o demo --scene-exr scene.exr >/dev/null
  rm -rf demo
fi
# B44 and B44A are left out: the tool refuses them (OpenEXR 3.1.5 decodes
# them wrong), as it refuses DWAA and DWAB, which the core library cannot
# decode.
compressions=(none rle zips zip piz pxr24)
for c in "${compressions[@]}"; do
  [ -f "scene-$c.exr" ] || "$floors" recompress scene.exr "scene-$c.exr" "$c"
done
[ -f scene-uv.exr ] || "$floors" extract scene.exr scene-uv.exr U V
[ -f depth.exr ] || "$floors" depth depth.exr 3840 2160
[ -f depth-1080p.exr ] || "$floors" depth depth-1080p.exr 1920 1080
[ -f tiny.exr ] || "$floors" depth tiny.exr 1 1
[ -x empty ] || { printf 'int main(void) { return 0; }\n' >empty.c && cc -O2 empty.c -o empty; }
mkdir -p seq20 seq100 out
for i in $(seq -w 1 20); do ln -sf ../scene.exr "seq20/scene.00$i.exr"; done
for i in $(seq -w 1 100); do ln -sf ../depth-1080p.exr "seq100/depth.0$i.exr"; done

# side NAME [options] LABEL=COMMAND ...: one comparison, kept as NAME.json.
side() {
  local name=$1
  shift
  "${side[@]}" "$@" >"$name.json"
}
# field NAME LABEL KEY: one figure of a comparison.
field() {
  /usr/bin/python3 -c 'import json,sys
print("%.4g" % json.load(open(sys.argv[1]))["commands"][sys.argv[2]][sys.argv[3]])' "$1.json" "$2" "$3"
}
rows=()
# row GOAL MEASURED RATIO BOUND: a table row; met when RATIO <= BOUND.
row() {
  local verdict
  verdict=$(awk -v r="$3" -v b="$4" 'BEGIN { print (r <= b) ? "met" : "not met" }')
  rows+=("| $1 | $2 | $3 (bound $4) | $verdict |")
  echo "$1: $2; ratio $3 (bound $4): $verdict"
}
ms() { printf '%.1f' "$1"; }

echo "== 1. the default points"
side g1-single --runs "$runs" \
  "auto=$tool render scene.exr -c depth -q -o out/auto.png" \
  "given=$tool render scene.exr -c depth --black 0 --white 40 -q -o out/given.png"
r=$(/usr/bin/python3 -c 'import json; d=json.load(open("g1-single.json"))["commands"]; print("%.2f" % d["given"]["ratio_of_first"])')
row "1a. default 4K depth (auto range) / points given" \
  "$(ms "$(field g1-single auto wall_ms)") ms / $(ms "$(field g1-single given wall_ms)") ms" "$r" 1.15
side g1-sequence --runs 3 \
  "shared=$tool render seq20/scene.####.exr -c depth -q -o out/shared.####.png" \
  "given=$tool render seq20/scene.####.exr -c depth --black 0 --white 40 -q -o out/given.####.png" \
  "each=$tool render seq20/scene.####.exr -c depth --range-per-frame -q -o out/each.####.png"
r=$(/usr/bin/python3 -c 'import json; d=json.load(open("g1-sequence.json"))["commands"]; print("%.2f" % d["given"]["ratio_of_first"])')
row "1b. 20 x 4K frames, shared range / points given" \
  "$(ms "$(field g1-sequence shared wall_ms)") ms / $(ms "$(field g1-sequence given wall_ms)") ms (range per frame $(ms "$(field g1-sequence each wall_ms)") ms)" "$r" 1.25

echo "== 2. a cold 4K PNG job"
png_job="render depth.exr --black 0 --white 1000 -q -o out/tool.png"
floor_job="job depth.exr Z out/floor.png 0 1000 core"
side g2-cold --runs 6 --pause 3 \
  "tool=$tool $png_job" "floor=$floors $floor_job" \
  "plain=$plain $png_job" "floor-huge=$floors $floor_job huge"
side g2-warm --runs "$runs" \
  "tool=$tool $png_job" "floor=$floors $floor_job" \
  "plain=$plain $png_job" "floor-huge=$floors $floor_job huge"
r=$(/usr/bin/python3 -c 'import json; d=json.load(open("g2-cold.json"))["commands"]; print("%.2f" % d["floor"]["ratio_of_first"])')
row "2. cold 4K depth to PNG (3 s pause) / cold floor" \
  "$(ms "$(field g2-cold tool wall_ms)") ms / $(ms "$(field g2-cold floor wall_ms)") ms; without the huge-page hint $(ms "$(field g2-cold plain wall_ms)") ms; warm $(ms "$(field g2-warm tool wall_ms)") ms / $(ms "$(field g2-warm floor wall_ms)") ms, without the hint $(ms "$(field g2-warm plain wall_ms)") ms" \
  "$r" 1.3

echo "== 3. unclamped colour"
side g3 --runs "$runs" \
  "unclamped=$tool render scene.exr -c unclamped -q -o out/unclamped.png" \
  "normals=$tool render scene.exr -c normals -q -o out/normals.png"
r=$(/usr/bin/python3 -c 'import json; d=json.load(open("g3.json"))["commands"]; print("%.2f" % d["normals"]["ratio_of_first"])')
row "3. unclamped colour / normals, one 4K scene" \
  "$(ms "$(field g3 unclamped wall_ms)") ms / $(ms "$(field g3 normals wall_ms)") ms" "$r" 1.2

echo "== 4. every compression"
worst=0
detail=""
for c in "${compressions[@]}"; do
  side "g4-$c" --runs "$runs" \
    "tool=$tool render scene-$c.exr -c depth --black 0 --white 40 -q -o out/c.png" \
    "core=$floors job scene-$c.exr Z out/c-floor.png 0 40 core" \
    "cpp=$floors job scene-$c.exr Z out/c-floor.png 0 40 cpp"
  r=$(/usr/bin/python3 -c 'import json; d=json.load(open("g4-'"$c"'.json"))["commands"]
# The ratio to the faster floor is the larger of the two ratios.
print("%.2f" % max(d["core"]["ratio_of_first"], d["cpp"]["ratio_of_first"]))')
  detail+="$c $r ($(ms "$(field "g4-$c" tool wall_ms)"); core $(ms "$(field "g4-$c" core wall_ms)"), C++ $(ms "$(field "g4-$c" cpp wall_ms)")); "
  worst=$(awk -v a="$worst" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
done
row "4. 4K depth to PNG per compression / the faster decoder's floor (ms)" "${detail%; }" "$worst" 1.25

echo "== 5. texture UV and coverage"
side g5 --runs "$runs" \
  "depth=$tool render scene.exr -c depth --black 0 --white 40 -q -o out/depth.png" \
  "uv=$tool render scene-uv.exr -c uv -q -o out/uv.png" \
  "coverage=$tool render scene.exr -c coverage -q -o out/coverage.png"
r=$(/usr/bin/python3 -c 'import json; d=json.load(open("g5.json"))["commands"]
print("%.2f" % max(1 / d["uv"]["ratio_of_first"], 1 / d["coverage"]["ratio_of_first"]))')
row "5. UV, coverage / depth, one 4K scene" \
  "$(ms "$(field g5 uv wall_ms)") ms, $(ms "$(field g5 coverage wall_ms)") ms / $(ms "$(field g5 depth wall_ms)") ms" "$r" 1.2

echo "== 6. sequences"
jobs_list=(1 2 4 8 "$cores")
commands=()
for j in "${jobs_list[@]}"; do
  commands+=("jobs$j=$tool render seq100/depth.####.exr --frames 1-100 --jobs $j --black 0 --white 1000 -q -o out/s.####.png")
done
side g6 --runs 3 "${commands[@]}"
seq_detail=""
slower=0
previous=""
for j in "${jobs_list[@]}"; do
  t=$(field g6 "jobs$j" wall_ms)
  seq_detail+="$j: $(ms "$t"); "
  if [ -n "$previous" ]; then
    slower=$(awk -v a="$previous" -v b="$t" -v s="$slower" 'BEGIN { print (b > a * 1.02) ? 1 : s }')
  fi
  previous=$t
done
r=$(/usr/bin/python3 -c 'import json,sys; d=json.load(open("g6.json"))["commands"]["jobs'"$cores"'"]
print("%.2f" % (d["wall_ms"] / (d["cpu_ms"] / int(sys.argv[1]))))' "$cores")
if [ "$slower" = 1 ]; then verdict="not met: a larger --jobs was slower"; else verdict=met; fi
rows+=("| 6a. 100 x 1080p, wall ms by --jobs | ${seq_detail%; } | - | $verdict |")
echo "6a. by --jobs: ${seq_detail%; }: $verdict"
row "6b. 100 x 1080p at --jobs $cores: wall / (CPU / cores)" \
  "$(ms "$(field g6 "jobs$cores" wall_ms)") ms, CPU $(ms "$(field g6 "jobs$cores" cpu_ms)") ms" "$r" 1.1

echo "== 7. start-up"
side g7 --runs 30 --warmup 3 \
  "version=$tool --version" \
  "tiny=$tool render tiny.exr --black 0 --white 1000 -q -o out/tiny.png" \
  "empty=$work/empty"
# Within 5 ms, i.e. within 5x an empty program: the ratio of the medians
# to the empty program's, which the machine's load slows alike.
empty_ratio() {
  /usr/bin/python3 -c 'import json,sys; d=json.load(open("g7.json"))["commands"]
print("%.2f" % (d[sys.argv[1]]["wall_ms"] / d["empty"]["wall_ms"]))' "$1"
}
row "7a. lumenrake --version / an empty program" "$(ms "$(field g7 version wall_ms)") ms / $(ms "$(field g7 empty wall_ms)") ms" \
  "$(empty_ratio version)" 5
row "7b. a 1 x 1 render / an empty program" "$(ms "$(field g7 tiny wall_ms)") ms / $(ms "$(field g7 empty wall_ms)") ms" \
  "$(empty_ratio tiny)" 5

echo "== 8. peak memory"
pixels=$((3840 * 2160))
side g8 --runs 3 \
  "png=$tool $png_job" \
  "exr=$tool render depth.exr --black 0 --white 1000 --no-clamp -q -o out/tool.exr" \
  "uv=$tool render scene-uv.exr -c uv -q -o out/uv.png"
# Passes the job decodes and the output world it renders into: float Z and
# an 8-bit ARGB world; a float ARGB world; two float planes (UV alone in its
# file) and 8-bit ARGB.
held() { awk -v p="$pixels" -v b="$1" 'BEGIN { printf "%.1f", p * b / 1048576 }'; }
r=$(/usr/bin/python3 -c 'import json,sys
d=json.load(open("g8.json"))["commands"]; p=int(sys.argv[1]) / 1048576
print("%.2f" % max(d["png"]["peak_mib"] / (p * 8), d["exr"]["peak_mib"] / (p * 20), d["uv"]["peak_mib"] / (p * 12)))' "$pixels")
row "8. peak memory / passes + output world (MiB)" \
  "PNG $(ms "$(field g8 png peak_mib)") of $(held 8), float EXR $(ms "$(field g8 exr peak_mib)") of $(held 20), UV $(ms "$(field g8 uv peak_mib)") of $(held 12)" "$r" 1.5

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
{
  echo "Load average before: $load_before; after: $load_after ($cores cores)."
  echo
  echo "| goal | measured (median wall, tool / floor) | ratio | verdict |"
  echo "|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} | tee table.md
echo "results in $work: table.md and one JSON per comparison"
