#!/usr/bin/env bash
# A 4K render through the Python package beside the tool's own render of the
# same file, and two Python threads rendering two files beside one.
#
#   1. `lumenrake render` of the file to an 8-bit PNG and a float EXR against
#      the same through the package in a running interpreter (the package
#      imported, the module loaded): open, render and write, and the render
#      alone; runs interleaved, medians and ratios;
#   2. the whole job as a process: the tool against a python3 that imports
#      the package, opens, renders and writes (and python3 importing it
#      alone);
#   3. two threads rendering two files against one thread rendering one and
#      one thread rendering both in turn.
#
# Usage: bench/python/run.sh [LUMENRAKE] [WORKDIR] [RUNS]
#   LUMENRAKE  the tool (default: build/release/cli/lumenrake); the package
#              is taken from the same build (python/), the depth pass made by
#              its bench/whole_job_floors
#   WORKDIR    scratch directory (default: a new temporary one)
#   RUNS       runs of each measurement (default 10)
set -euo pipefail

here=$(realpath "$(dirname "${BASH_SOURCE[0]}")")
source "$here/../setup.sh"
bench_setup "${1:-}" "${2:-}" /usr/bin/python3
package=$(realpath "$(dirname "$tool")/../python")
[ -f "$package/lumenrake/__init__.py" ] || { echo "run.sh: no package in $package" >&2; exit 1; }

# A 3840 x 2160 depth pass with a gradient and noise, ZIP, as the whole-job
# benchmark makes it, and a second file of the same for the threads.
[ -f depth.exr ] || "$floors" depth depth.exr 3840 2160
[ -f depth-b.exr ] || cp depth.exr depth-b.exr

PYTHONPATH=$package /usr/bin/python3 "$here/python_bench.py" "$tool" "$work" "${3:-10}"
