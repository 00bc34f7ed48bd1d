#!/usr/bin/env bash
# `lumenrake probe` of one pixel of an 11585 x 11585 ZIP float depth pass
# (134 million pixels), read as several channel kinds: its time (hyperfine)
# and peak memory (GNU time), at full and reduced resolution. The goal: a
# few tens of MB and well under a second, as on a small file.
#
# Needs hyperfine and GNU time (/usr/bin/time). The input is written once
# with whole_job_floors, taken from the tool's build.
#
# Usage: bench/probe_pixel/run.sh [LUMENRAKE] [WORKDIR]
#   LUMENRAKE  the tool (default: build/release/cli/lumenrake)
#   WORKDIR    scratch directory (default: a new temporary one)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
bench_setup "${1:-}" "${2:-}" hyperfine /usr/bin/time
[ -f square.exr ] || "$floors" depth square.exr 11585 11585

runs=(
  "probe square.exr --at 100,100"
  "probe square.exr --at 11000,11584"
  "probe square.exr --at 100,100 --map normals=Z,Z,Z -c normals"
  "probe square.exr --at 100,100 --map material-id=Z -c material-id"
  "probe square.exr --at 5000,5000 --downsample 3"
)
echo "== time"
for args in "${runs[@]}"; do
  hyperfine -N --warmup 2 --runs 20 "$tool $args" | grep -E "Time|Benchmark"
done
echo "== peak memory"
for args in "${runs[@]}"; do
  # shellcheck disable=SC2086
  /usr/bin/time -f "$args: %e s, %M KB peak" "$tool" $args >/dev/null
done
