#!/usr/bin/env bash
# What the black and white points the tool chooses cost, end to end, on a
# 3840 x 2160 depth pass (the demo scene's, the sky at 1e10): points given
# against the auto range (0.1% left out at each end, and the exact ends);
# then a 20-frame sequence with points given, one range over all frames
# (each frame's depth read once more for it) and a range per frame.
#
# Needs hyperfine.
#
# Usage: bench/range_pass/run.sh [LUMENRAKE] [WORKDIR]
#   LUMENRAKE  the tool (default: build/release/cli/lumenrake)
#   WORKDIR    scratch directory (default: a new temporary one)
set -euo pipefail

tool=$(realpath "${1:-build/release/cli/lumenrake}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
command -v hyperfine >/dev/null || { echo "run.sh: hyperfine is not installed" >&2; exit 1; }

if [ ! -f scene.exr ]; then
  "$tool" demo --size 3840x2160 -o demo --scene-exr scene.exr >/dev/null
  rm -rf demo
fi

hyperfine --warmup 2 --runs 10 --export-markdown single.md \
  -n "points given" "$tool render scene.exr -c depth --black 0 --white 40 -o given.png" \
  -n "auto range, 0.1%" "$tool render scene.exr -c depth -q -o auto.png" \
  -n "auto range, exact ends" "$tool render scene.exr -c depth --auto-range=0 -q -o exact.png"

mkdir -p seq out
for i in $(seq -w 1 20); do ln -sf ../scene.exr "seq/scene.00$i.exr"; done
hyperfine --warmup 1 --runs 5 --export-markdown sequence.md \
  -n "20 frames, points given" "$tool render seq/scene.####.exr -c depth --black 0 --white 40 -q -o out/given.####.png" \
  -n "20 frames, one range" "$tool render seq/scene.####.exr -c depth -q -o out/one.####.png" \
  -n "20 frames, range per frame" "$tool render seq/scene.####.exr -c depth --range-per-frame -q -o out/each.####.png"

echo "results: $work/single.md $work/sequence.md"
