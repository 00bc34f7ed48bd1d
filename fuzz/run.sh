#!/usr/bin/env bash
# Builds the fuzz preset (clang, ASan + UBSan, libFuzzer) and runs every
# fuzz target for a bounded time on top of its committed corpus.
#
#   fuzz/run.sh [seconds per target] [more libFuzzer flags...]
#
# Seconds default to 60 ($FUZZ_SECONDS overrides). New inputs go to a
# scratch corpus in build/fuzz/corpus/<target>; the committed corpus in
# fuzz/corpus/<target> is only read. A crash, a sanitizer report, a leak, an
# allocation above 128 MB or an input taking over 10 s stops the run with a
# non-zero status and leaves the input in build/fuzz/artifacts/; so does a
# resident size above 2 GB.
#
# The mutation seed is fixed ($FUZZ_SEED, default 1) so that a run is
# repeatable: CI explores the same inputs on every machine, only fewer of
# them on a slower one. FUZZ_SEED=0 picks a fresh seed each run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
[ $# -gt 0 ] && shift

targets=()
for source in fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

mkdir -p build/fuzz/artifacts
for target in "${targets[@]}"; do
  echo "== $target: ${seconds} s"
  scratch=build/fuzz/corpus/$target
  log=build/fuzz/$target.log
  mkdir -p "$scratch" "fuzz/corpus/$target"
  if ! build/fuzz/fuzz/"$target" \
    -max_total_time="$seconds" -seed="${FUZZ_SEED:-1}" -timeout=10 \
    -malloc_limit_mb=128 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" \
    "$@" "$scratch" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "$target failed: the input is in build/fuzz/artifacts/, the log in $log"
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$log"
done
