#!/usr/bin/env bash
# Renders one channel of a shot on a Slurm cluster with lumenrake, in three
# steps that Slurm runs in order:
#
#   1. range   one job: `lumenrake range` reads every frame's ranged pass
#              and writes the shot's black and white points (range.json);
#   2. chunks  a job array, one task per chunk of frames, that starts only
#              when the range job succeeded (--dependency=afterok); every
#              task renders its frames with `--range-from range.json`, so
#              all chunks use the same points, and writes its summary as
#              JSON (chunk-<task>.json);
#   3. check   one job that runs however the chunks ended
#              (--dependency=afterany) and checks that every frame's output
#              was written by this run; it names the frames that were not,
#              with the reasons from the chunks' logs, and how to render
#              only those again.
#
# Run it where sbatch reaches the cluster; it submits itself three times:
#
#   farm/slurm/render-shot.sbatch SHOT -c KIND -o OUTPUT --frames LIST
#       [--chunk N] [--cpus N] [--work DIR] [--tool PATH] [--wait]
#       [--range-from FILE] [--auto-range=P] [--antialias]
#       [--map TYPE=NAMES]... [--layer NAME] [-- RENDER OPTIONS...]
#
#   SHOT, OUTPUT   frame patterns (shot.####.exr, out/depth.####.png), on a
#                  file system every node sees under the same paths
#   --frames LIST  as lumenrake takes it, of frames from 0 up: 1-240,
#                  1-100x2,150
#   --chunk N      frames per task (10)
#   --cpus N       cores per task (4); lumenrake gets --jobs N, since a
#                  task may see every core of its node
#   --work DIR     range.json, the summaries, the jobs' ids and logs
#                  (OUTPUT's folder/lumenrake-farm)
#   --tool PATH    lumenrake ($LUMENRAKE, else the one on PATH)
#   --wait         waits for the check job and exits with its code
#   --range-from   uses a range file made before instead of a range job
#                  (to render frames of a shot again with its points)
#   --auto-range=P, --antialias, --map, --layer go to range and render,
#                  what follows -- to render only (--bits 16, --invert...)
#
# Slurm's own choices (partition, account, time limit) come from the
# SBATCH_* variables, which sbatch reads for every job it submits
# (SBATCH_PARTITION=render SBATCH_TIMELIMIT=30 farm/slurm/...).
#
# Exit codes: the submission exits 0 once the jobs are queued (with --wait,
# the check job's code: 0 when every frame was written, 1 when any was
# not), 2 for a usage error. A chunk task exits with lumenrake's code, so a
# task with a damaged frame is FAILED with exit code 1 in `scontrol show
# job`, while its other frames are rendered (--keep-going).
#SBATCH --kill-on-invalid-dep=yes
set -euo pipefail

usage() {
  [ -z "${1:-}" ] || echo "render-shot: $1" >&2
  cat >&2 <<'EOF'
usage: render-shot.sbatch SHOT -c KIND -o OUTPUT --frames LIST
         [--chunk N] [--cpus N] [--work DIR] [--tool PATH] [--wait]
         [--range-from FILE] [--auto-range=P] [--antialias]
         [--map TYPE=NAMES]... [--layer NAME] [-- RENDER OPTIONS...]
(the comment at the top of the script says what each does)
EOF
  exit 2
}

# --- arguments -------------------------------------------------------------
step=submit script=""
shot="" kind="" output="" frames="" chunk=10 cpus=4 work="" tool=""
wait_for_it=false range_from=""
shared=()  # options for range and render
render=()  # options for render only
while [ $# -gt 0 ]; do
  case "$1" in
    --step) step=$2; shift 2 ;;
    --script) script=$2; shift 2 ;;
    -c) kind=$2; shift 2 ;;
    -o) output=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --chunk) chunk=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --wait) wait_for_it=true; shift ;;
    --range-from) range_from=$2; shift 2 ;;
    --auto-range=*) shared+=("$1"); shift ;;
    --antialias) shared+=("$1"); shift ;;
    --map | --layer) shared+=("$1" "$2"); shift 2 ;;
    --) shift; render=("$@"); break ;;
    -h | --help) usage ;;
    -*) usage "unknown option $1" ;;
    *)
      [ -z "$shot" ] || usage "one SHOT only ($shot, $1)"
      shot=$1; shift ;;
  esac
done
[ -n "$shot" ] && [ -n "$kind" ] && [ -n "$output" ] && [ -n "$frames" ] ||
  usage "SHOT, -c, -o and --frames are needed"
case "$chunk$cpus" in *[!0-9]*) usage "--chunk and --cpus take a count" ;; esac
[ "$chunk" -ge 1 ] && [ "$cpus" -ge 1 ] || usage "--chunk and --cpus take a count"

# The frame numbers of a list (A, A-B, A-BxN, joined by commas), in order.
expand_frames() {
  local item first last step_by f
  local IFS=,
  for item in $1; do
    if [[ "$item" =~ ^([0-9]+)$ ]]; then
      echo "$((10#$item))"
    elif [[ "$item" =~ ^([0-9]+)-([0-9]+)(x([0-9]+))?$ ]]; then
      first=$((10#${BASH_REMATCH[1]})) last=$((10#${BASH_REMATCH[2]}))
      step_by=$((10#${BASH_REMATCH[4]:-1}))
      [ "$first" -le "$last" ] && [ "$step_by" -ge 1 ] || return 1
      for ((f = first; f <= last; f += step_by)); do echo "$f"; done
    else
      return 1
    fi
  done | sort -n -u
}

# Frame numbers (one a line, in order) joined into a list: 1-4,7,9-10.
join_frames() {
  awk 'NR == 1 { a = b = $1; next }
       $1 == b + 1 { b = $1; next }
       { printf "%s%s,", a, (a == b ? "" : "-" b); a = b = $1 }
       END { if (NR) printf "%s%s\n", a, (a == b ? "" : "-" b) }' |
    sed 's/\([0-9]*\)-\1,/\1,/g'
}

# OUTPUT with frame F in its frame field (a `#` run, %d or %0Nd).
frame_file() {
  local pattern=$1 f=$2 field width
  if [[ "$pattern" =~ %(0([0-9]+))?d ]]; then
    field=${BASH_REMATCH[0]} width=$((10#${BASH_REMATCH[2]:-0}))
  elif [[ "$pattern" =~ \#+ ]]; then
    field=${BASH_REMATCH[0]} width=${#BASH_REMATCH[0]}
  else
    echo "$pattern"
    return
  fi
  printf '%s%0*d%s\n' "${pattern%%"$field"*}" "$width" "$f" \
    "${pattern#*"$field"}"
}

mapfile -t all_frames < <(expand_frames "$frames") ||
  usage "--frames $frames: not a frame list"
[ ${#all_frames[@]} -gt 0 ] || usage "--frames $frames: not a frame list"
tasks=$(((${#all_frames[@]} + chunk - 1) / chunk))

# The frames of task I, as a list for --frames.
chunk_frames() {
  printf '%s\n' "${all_frames[@]:$(($1 * chunk)):$chunk}" | join_frames
}

# --- the steps, inside Slurm's jobs ----------------------------------------
case "$step" in
  range)
    exec "$tool" range "$shot" -c "$kind" --frames "$frames" --keep-going \
      --jobs "${SLURM_CPUS_PER_TASK:-1}" "${shared[@]}" -o "$work/range.json"
    ;;
  chunk)
    task=${SLURM_ARRAY_TASK_ID:?the chunk step runs as a task of a job array}
    list=$(chunk_frames "$task")
    echo "task $task: frames $list"
    exec "$tool" render "$shot" -c "$kind" -o "$output" --frames "$list" \
      --range-from "$range_from" --keep-going --json \
      --jobs "${SLURM_CPUS_PER_TASK:-1}" "${shared[@]}" "${render[@]}" \
      >"$work/chunk-$task.json"
    ;;
  check)
    missing=()
    for f in "${all_frames[@]}"; do
      file=$(frame_file "$output" "$f")
      [ -s "$file" ] && [ "$file" -nt "$work/submitted" ] || missing+=("$f")
    done
    written=$((${#all_frames[@]} - ${#missing[@]}))
    if [ ${#missing[@]} -eq 0 ]; then
      echo "all $written frames written"
      exit 0
    fi
    list=$(printf '%s\n' "${missing[@]}" | join_frames)
    echo "$written of ${#all_frames[@]} frames written; not written: $list"
    # The tool's line for each failed frame, from the chunks' logs.
    grep -h '^lumenrake: frame [0-9]*: ' "$work"/log/chunk-*.log 2>/dev/null |
      sort -t ' ' -k 3n -u || true
    echo "to render only those again, with the same points:"
    echo "  $script $shot -c $kind -o $output --frames $list --range-from $range_from"
    exit 1
    ;;
  submit) ;;
  *) usage "unknown step $step" ;;
esac

# --- the submission ----------------------------------------------------------
[ -z "${SLURM_JOB_ID:-}" ] ||
  usage "run this script to submit the shot; it submits itself (do not sbatch it)"
tool=${tool:-${LUMENRAKE:-lumenrake}}
resolved=$(command -v "$tool") || usage "no lumenrake at $tool (--tool PATH)"
tool=$(realpath "$resolved")
absolute() { realpath -m "$1"; }
shot=$(absolute "$shot")
output=$(absolute "$output")
work=$(absolute "${work:-$(dirname "$output")/lumenrake-farm}")
mkdir -p "$work/log" "$(dirname "$output")"
rm -f "$work"/chunk-*.json "$work"/log/*.log
# The check step counts an output as this run's when it is newer than
# this mark, set a second back for file systems that keep whole seconds.
touch -d "@$(($(date +%s) - 1))" "$work/submitted"

steps=(--script "$(realpath "$0")" "$shot" -c "$kind" -o "$output" --frames "$frames" --chunk "$chunk"
  --cpus "$cpus" --work "$work" --tool "$tool" "${shared[@]}")
range_job=""
if [ -z "$range_from" ]; then
  range_from=$work/range.json
  rm -f "$range_from"
  range_job=$(sbatch --parsable --job-name=lumenrake-range \
    --cpus-per-task="$cpus" --output="$work/log/range.log" \
    "$0" --step range "${steps[@]}")
  range_job=${range_job%%;*}
fi
range_from=$(absolute "$range_from")
chunks_job=$(sbatch --parsable --job-name=lumenrake-chunks \
  --array="0-$((tasks - 1))" --cpus-per-task="$cpus" \
  ${range_job:+--dependency=afterok:$range_job} \
  --output="$work/log/chunk-%a.log" \
  "$0" --step chunk --range-from "$range_from" "${steps[@]}" -- "${render[@]}")
chunks_job=${chunks_job%%;*}
check_job=$(sbatch --parsable --job-name=lumenrake-check \
  --dependency="afterany:$chunks_job" --output="$work/log/check.log" \
  "$0" --step check --range-from "$range_from" "${steps[@]}")
check_job=${check_job%%;*}
{
  echo "range=$range_job"
  echo "chunks=$chunks_job"
  echo "check=$check_job"
} >"$work/jobs"
echo "submitted ${#all_frames[@]} frames of $shot as $tasks tasks of up to" \
  "$chunk frames: range job ${range_job:-(none: $range_from)}," \
  "chunks job $chunks_job, check job $check_job; logs in $work/log"
$wait_for_it || exit 0

# Waits for the check job to leave the queue (squeue every half second; sbatch
# --wait would look only every ten seconds), then prints its log and exits
# with its exit code.
while [ -n "$(squeue --noheader --jobs="$check_job" --format=%i 2>/dev/null)" ]; do
  sleep 0.5
done
cat "$work/log/check.log"
code=$(scontrol show job "$check_job" 2>/dev/null |
  sed -n 's/.* ExitCode=\([0-9]*\):.*/\1/p')
exit "${code:-1}"
