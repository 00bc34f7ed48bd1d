#!/usr/bin/env bash
# The whole job of `lumenrake render`, side by side with the equivalent
# oiiotool commands in one hyperfine run: a 3840 x 2160 ZIP depth pass in,
# an 8-bit PNG and a float EXR out. Then a 100-frame sequence at several
# --jobs.
#
# Needs hyperfine and oiiotool. oiiotool is not a build dependency: install
# Debian's openimageio-tools by hand for this measurement only.
#
# Usage: bench/whole_job/run.sh [LUMENRAKE] [WORKDIR]
#   LUMENRAKE  the tool (default: build/release/cli/lumenrake)
#   WORKDIR    scratch directory (default: a new temporary one)
set -euo pipefail

tool=$(realpath "${1:-build/release/cli/lumenrake}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
for need in hyperfine oiiotool; do
  command -v "$need" >/dev/null || { echo "run.sh: $need is not installed" >&2; exit 1; }
done

# The demo scene's depth at 3840 x 2160, alone in a ZIP file as a renderer
# writes it (the sky at 1e10).
if [ ! -f depth.exr ]; then
  "$tool" demo --size 3840x2160 -o demo --scene-exr scene.exr >/dev/null
  oiiotool scene.exr --ch Z --compression zip -o depth.exr
  rm -rf demo scene.exr
fi

# Black point 0 and white point 1000 are oiiotool's --subc 0 --divc 1000.
# The 8-bit render clamps like --clamp; the float one is left unclamped.
hyperfine --warmup 2 --runs 10 --export-markdown whole_job.md \
  -n "oiiotool, PNG" \
  "oiiotool depth.exr --ch Z --subc 0 --divc 1000 --clamp:min=0:max=1 -d uint8 -o oiio.png" \
  -n "lumenrake render, PNG" \
  "$tool render depth.exr -c depth --black 0 --white 1000 -o lumenrake.png" \
  -n "oiiotool, float EXR" \
  "oiiotool depth.exr --ch Z --subc 0 --divc 1000 -o oiio.exr" \
  -n "oiiotool --threads 1, float EXR" \
  "oiiotool --threads 1 depth.exr --ch Z --subc 0 --divc 1000 -o oiio1.exr" \
  -n "lumenrake render, float EXR" \
  "$tool render depth.exr -c depth --black 0 --white 1000 --no-clamp -o lumenrake.exr"

# A 100-frame sequence (links to the one file) through --jobs.
mkdir -p seq out
for i in $(seq -w 1 100); do ln -sf ../depth.exr "seq/depth.0$i.exr"; done
cores=$(nproc)
hyperfine --runs 3 --export-markdown sequence.md -L jobs "1,2,4,$cores" \
  -n "100 frames, --jobs {jobs}" \
  "$tool render seq/depth.####.exr --frames 1-100 --jobs {jobs} --black 0 --white 1000 -o out/depth.####.png"

echo "results: $work/whole_job.md $work/sequence.md"
