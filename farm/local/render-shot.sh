#!/usr/bin/env bash
# Renders one channel of a shot in chunks on this machine with `xargs -P`,
# the way a farm does: the shot's black and white points first
# (`lumenrake range`), then the chunks side by side, each with
# `--range-from` so that all use the same points and give the same frames
# as one whole-shot render, each writing its summary as JSON.
#
#   farm/local/render-shot.sh SHOT -c KIND -o OUTPUT --frames A-B
#       [--chunk N] [--tasks N] [--cpus N] [--work DIR] [--tool PATH]
#       [-- RENDER OPTIONS...]
#
#   --chunk N   frames per chunk (10)
#   --tasks N   chunks at once (2)
#   --cpus N    cores for each chunk, lumenrake's --jobs (the cores
#               divided among the tasks)
#   --work DIR  range.json, chunk-<first frame>.json and each chunk's
#               messages chunk-<first frame>.log (OUTPUT's
#               folder/lumenrake-farm)
#   --tool PATH lumenrake ($LUMENRAKE, else the one on PATH)
#
# Exits 0 when every chunk did, else 1 after naming each failed chunk's
# failed frames (their lines from lumenrake) and the --frames list that
# renders only those again; 2 for a usage error.
set -euo pipefail

usage() {
  [ -z "${1:-}" ] || echo "render-shot: $1" >&2
  echo "usage: $0 SHOT -c KIND -o OUTPUT --frames A-B [--chunk N]" \
    "[--tasks N] [--cpus N] [--work DIR] [--tool PATH] [-- RENDER OPTIONS...]" >&2
  exit 2
}

shot="" kind="" output="" frames="" chunk=10 tasks=2 cpus="" work="" tool=""
render=()
while [ $# -gt 0 ]; do
  case "$1" in
    -c) kind=$2; shift 2 ;;
    -o) output=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --chunk) chunk=$2; shift 2 ;;
    --tasks) tasks=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --) shift; render=("$@"); break ;;
    -h | --help) usage ;;
    -*) usage "unknown option $1" ;;
    *) [ -z "$shot" ] || usage "one SHOT only"; shot=$1; shift ;;
  esac
done
[ -n "$shot" ] && [ -n "$kind" ] && [ -n "$output" ] || usage "SHOT, -c and -o are needed"
[[ "$frames" =~ ^([0-9]+)-([0-9]+)$ ]] || usage "--frames takes A-B"
first=$((10#${BASH_REMATCH[1]})) last=$((10#${BASH_REMATCH[2]}))
cpus=${cpus:-$(($(nproc) / tasks > 0 ? $(nproc) / tasks : 1))}
tool=${tool:-${LUMENRAKE:-lumenrake}}
work=${work:-$(dirname "$output")/lumenrake-farm}
mkdir -p "$work" "$(dirname "$output")"
rm -f "$work"/chunk-*.json "$work"/chunk-*.log

"$tool" range "$shot" -c "$kind" --frames "$frames" --keep-going \
  --jobs "$(nproc)" --quiet -o "$work/range.json"

# One line per chunk, "A-B", to xargs; each chunk's exit code is its own,
# and xargs exits 123 when any was not 0.
status=0
seq "$first" "$chunk" "$last" |
  awk -v chunk="$chunk" -v last="$last" \
    '{ b = $1 + chunk - 1; print $1 "-" (b < last ? b : last) }' |
  xargs -P "$tasks" -I '{}' "$BASH" -c '
    tool=$1 shot=$2 kind=$3 output=$4 work=$5 cpus=$6 frames=$7; shift 7
    exec "$tool" render "$shot" -c "$kind" -o "$output" --frames "$frames" \
      --range-from "$work/range.json" --jobs "$cpus" --keep-going --json \
      "$@" >"$work/chunk-${frames%-*}.json" 2>"$work/chunk-${frames%-*}.log"
  ' render-chunk "$tool" "$shot" "$kind" "$output" "$work" "$cpus" '{}' \
  "${render[@]}" || status=$?
[ "$status" -eq 0 ] && exit 0

# The failed frames: each one's line from lumenrake, then the frames to
# render again, joined from the summaries' "render_again" lists.
cat "$work"/chunk-*.log | grep '^lumenrake: frame [0-9-]*: ' >&2 || true
again=$(sed -n 's/^  "render_again": "\(.*\)",$/\1/p' "$work"/chunk-*.json |
  grep -v '^$' | paste -s -d, -)
if [ -n "$again" ]; then
  echo "to render only those again, with the same points:" >&2
  echo "  $tool render $shot -c $kind -o $output --frames $again" \
    "--range-from $work/range.json" >&2
else
  echo "a chunk failed before rendering; see $work/chunk-*.log" >&2
fi
exit 1
