#!/usr/bin/env bash
# The farm recipes of farm/ on a generated 40-frame shot whose frame 23 is
# damaged, rendered in ten chunks of four frames:
#
#   farm_test.sh local|slurm --tool LUMENRAKE --write-shot WRITE_SHOT --source REPO
#
# local: farm/local/render-shot.sh (xargs -P). slurm: a private one-node
# cluster (scripts/slurm-local.sh start), farm/slurm/render-shot.sbatch
# submitted to it and waited for, the cluster stopped again.
#
# Either way the chunks' frames must equal one whole-shot render byte for
# byte (and a chunk ranged alone must not, so that the comparison means
# something), the damaged frame must be the one failure, named with its
# reason, and every JSON document must validate against docs/json/.
# The Slurm mode checks what the scheduler saw: the range job COMPLETED,
# the chunk holding frame 23 FAILED with exit code 1 and the others
# COMPLETED, and the check job FAILED naming frame 23; then, frame 23
# mended, that the check job's command renders it alone with the shot's
# points.
#
# Exits 0 on success, 1 on a failure, 77 (skipped) where Slurm cannot start
# here, unless LUMENRAKE_FARM_TEST_REQUIRED=1 (as in CI), which makes that
# a failure too.
set -uo pipefail

mode=${1:-}
shift || true
tool="" write_shot="" source_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --write-shot) write_shot=$2; shift 2 ;;
    --source) source_dir=$2; shift 2 ;;
    *) echo "farm_test: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$mode" in local | slurm) ;; *) echo "usage: $0 local|slurm --tool T --write-shot W --source DIR" >&2; exit 2 ;; esac

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  if [ "${LUMENRAKE_FARM_TEST_REQUIRED:-}" = 1 ]; then
    fail "Slurm is required here (LUMENRAKE_FARM_TEST_REQUIRED=1) but $*"
  fi
  echo "SKIPPED: $*" >&2
  exit 77
}

# Short paths: Slurm's and munge's sockets live under the cluster folder.
work=$(mktemp -d /tmp/lr-farm.XXXXXX) || fail "no temporary folder"
# munged wants every folder above its socket open to all to pass.
chmod 0711 "$work"
cluster=""
cleanup() {
  if [ -n "$cluster" ]; then
    "$source_dir/scripts/slurm-local.sh" stop "$cluster" >&2 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

shot=$work/shot/shot.####.exr
mkdir -p "$work/shot" "$work/whole"
"$write_shot" "$shot" 1 40 --damaged 23 || fail "write_shot could not write the shot"

# The reference: one whole-shot render, its range over the 39 frames that read.
"$tool" render "$shot" -c depth --frames 1-40 --keep-going --quiet \
  -o "$work/whole/depth.####.png" 2>"$work/whole.err"
code=$?
[ "$code" -eq 1 ] || fail "the whole-shot render exited $code, not 1: $(cat "$work/whole.err")"

# A chunk ranged on its own takes other points than the shot: without a
# shared range the comparison below would not hold.
mkdir -p "$work/alone"
"$tool" render "$shot" -c depth --frames 1-4 --quiet -o "$work/alone/depth.####.png" ||
  fail "a chunk ranged alone did not render"
cmp -s "$work/alone/depth.0001.png" "$work/whole/depth.0001.png" &&
  fail "frame 1 ranged alone equals frame 1 of the whole shot; the shot does not test the shared range"

frame_name() { printf '%s/depth.%04d.png' "$1" "$2"; }

# Every frame but 23 as in the whole-shot render, and no frame 23.
compare_with_whole() {
  local folder=$1 f
  for f in $(seq 1 40); do
    if [ "$f" -eq 23 ]; then
      [ -e "$(frame_name "$folder" 23)" ] && fail "$folder holds the damaged frame 23"
      continue
    fi
    [ -s "$(frame_name "$folder" "$f")" ] || fail "$folder has no frame $f"
    cmp -s "$(frame_name "$folder" "$f")" "$(frame_name "$work/whole" "$f")" ||
      fail "frame $f of $folder differs from the whole-shot render"
  done
}

/usr/bin/python3 -c 'import jsonschema' 2>/dev/null ||
  fail "python3-jsonschema is not installed (scripts/install-deps.sh installs it)"

validate() {
  /usr/bin/python3 "$source_dir/tests/farm/check_json.py" "$source_dir/docs/json" "$@" ||
    fail "JSON that does not validate against docs/json/: $*"
}

# The chunk summaries: only the one of frames 21-24 failed, naming frame 23
# with its reason, and says to render frame 23 again.
check_summaries() {
  local folder=$1 summary
  for summary in "$folder"/chunk-*.json; do
    [ -s "$summary" ] || fail "empty summary $summary"
  done
  validate "$folder"/range.json "$folder"/chunk-*.json
  /usr/bin/python3 - "$folder" <<'EOF' || fail "the chunk summaries do not say what happened"
import glob, json, os, sys
folder = sys.argv[1]
docs = [json.load(open(p)) for p in sorted(glob.glob(os.path.join(folder, "chunk-*.json")))]
assert len(docs) == 10, f"{len(docs)} summaries, not 10"
written = sorted(f["frame"] for d in docs for f in d["frames_written"])
assert written == [f for f in range(1, 41) if f != 23], written
failed = [f for d in docs for f in d["frames_failed"]]
assert [f["frame"] for f in failed] == [23], failed
assert "shot.0023.exr" in failed[0]["reason"], failed[0]
assert [d["render_again"] for d in docs if d["render_again"]] == ["23"]
rng = json.load(open(os.path.join(folder, "range.json")))
assert rng["frames_left_out"][0]["frame"] == 23 and len(rng["frames_ranged"]) == 39, rng
for d in docs:
    assert d["points"]["source"] == "range-from", d["points"]
    assert (d["points"]["black"], d["points"]["white"]) == (rng["black"], rng["white"])
EOF
}

if [ "$mode" = local ]; then
  "$source_dir/farm/local/render-shot.sh" "$shot" -c depth --frames 1-40 \
    -o "$work/chunks/depth.####.png" --chunk 4 --tasks 4 --cpus 2 \
    --tool "$tool" --work "$work/farm" >"$work/recipe.out" 2>"$work/recipe.err"
  code=$?
  [ "$code" -eq 1 ] || fail "the xargs recipe exited $code, not 1: $(cat "$work/recipe.err")"
  grep -q '^lumenrake: frame 23: .*shot.0023.exr' "$work/recipe.err" ||
    fail "the xargs recipe does not name frame 23: $(cat "$work/recipe.err")"
  grep -q -- '--frames 23 ' "$work/recipe.err" ||
    fail "the xargs recipe does not say how to render frame 23 again: $(cat "$work/recipe.err")"
  compare_with_whole "$work/chunks"
  check_summaries "$work/farm"

  # The GNU parallel lines of docs/farm.md.
  command -v parallel >/dev/null ||
    fail "GNU parallel is not installed (scripts/install-deps.sh installs it)"
  mkdir -p "$work/par/out"
  (
    cd "$work/par" || exit 2
    "$tool" range "$shot" -c depth --frames 1-40 --keep-going -q -o range.json 2>/dev/null || exit 2
    seq 1 4 40 | parallel -j 4 --joblog chunks.log \
      "'$tool' render '$shot' -c depth --frames {}-\$(({} + 3 < 40 ? {} + 3 : 40)) --range-from range.json --jobs 2 --keep-going --json -o out/depth.####.png > chunk-{}.json 2>/dev/null"
  )
  code=$?
  [ "$code" -eq 1 ] || fail "GNU parallel exited $code, not 1 (one chunk failed)"
  # Tab-separated: Seq Host Starttime JobRuntime Send Receive Exitval ...
  failed=$(awk -F '\t' 'NR > 1 && $7 != 0 { print $7, $9 }' "$work/par/chunks.log")
  [[ "$failed" == "1 "*"--frames 21-"* ]] && [ "$(echo "$failed" | wc -l)" -eq 1 ] ||
    fail "parallel's job log does not have chunk 21 alone failing: $(cat "$work/par/chunks.log")"
  compare_with_whole "$work/par/out"
  (cd "$work/par" && parallel --retry-failed --joblog chunks.log)
  [ "$(awk -F '\t' 'NR > 1 { n++ } END { print n }' "$work/par/chunks.log")" = 11 ] ||
    fail "--retry-failed did not run only the failed chunk: $(cat "$work/par/chunks.log")"
  validate "$work/par"/range.json "$work/par"/chunk-*.json
  echo "10 chunks of 4 frames by xargs and by GNU parallel equal the whole-shot render; frame 23 failed alone"
  exit 0
fi

# --- Slurm ------------------------------------------------------------------
for program in munged slurmctld slurmd sbatch scontrol squeue; do
  command -v "$program" >/dev/null 2>&1 ||
    skip "$program is not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
done
cluster=$work/c
start=$("$source_dir/scripts/slurm-local.sh" start "$cluster" 2>"$work/start.err")
code=$?
if [ "$code" -eq 3 ]; then
  skip "$(cat "$work/start.err")"
fi
[ "$code" -eq 0 ] || fail "slurm-local.sh start exited $code: $(cat "$work/start.err")"
eval "$start"
[ -n "${SLURM_CONF:-}" ] || fail "slurm-local.sh start printed no SLURM_CONF"
daemons=$(awk '{ print $2 }' "$cluster/pids")

# The whole run is bounded: Slurm's steps take seconds, never a minute.
timeout 50 "$source_dir/farm/slurm/render-shot.sbatch" "$shot" -c depth \
  --frames 1-40 -o "$work/slurm/depth.####.png" --chunk 4 --cpus 1 \
  --tool "$tool" --work "$work/farm" --wait >"$work/submit.out" 2>"$work/submit.err"
code=$?
[ "$code" -ne 124 ] || fail "the shot was not done in 50 s: $(cat "$work/submit.out" "$work/submit.err")"
[ "$code" -eq 1 ] || fail "the submission exited $code, not the check job's 1: $(cat "$work/submit.out" "$work/submit.err")"
grep -q 'not written: 23$' "$work/submit.out" ||
  fail "the check job does not name frame 23: $(cat "$work/submit.out")"
grep -q '^lumenrake: frame 23: .*shot.0023.exr' "$work/submit.out" ||
  fail "the check job does not give frame 23's reason: $(cat "$work/submit.out")"

# What the scheduler saw.
# shellcheck disable=SC1091
. "$work/farm/jobs"
job_field() {  # JOB FIELD: one value per record (per array task)
  scontrol show job "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}
[ "$(job_field "$range" JobState)" = COMPLETED ] || fail "range job $range: $(scontrol show job "$range")"
states=$(scontrol show job "$chunks" | tr ' ' '\n' |
  awk -F= '$1 == "ArrayTaskId" { t = $2 } $1 == "JobState" { s = $2 } $1 == "ExitCode" { print t, s, $2 }' |
  sort -n)
expected=$(for t in $(seq 0 9); do
  if [ "$t" -eq 5 ]; then echo "5 FAILED 1:0"; else echo "$t COMPLETED 0:0"; fi
done)
[ "$states" = "$expected" ] || fail "the chunks' tasks ended as
$states
not as
$expected"
grep -q '^lumenrake: frame 23: ' "$work/farm/log/chunk-5.log" ||
  fail "task 5's log does not name frame 23: $(cat "$work/farm/log/chunk-5.log")"
[ "$(job_field "$check" JobState)" = FAILED ] || fail "check job $check: $(scontrol show job "$check")"

compare_with_whole "$work/slurm"
check_summaries "$work/farm"

# Frame 23 mended, the command the check job gave renders it alone, with the
# shot's points and no range job, as a local render with them does.
"$write_shot" "$shot" 23 23 || fail "write_shot could not mend frame 23"
again=$(grep -A1 '^to render only those again' "$work/submit.out" | tail -n 1)
[[ "$again" == *"--frames 23 --range-from $work/farm/range.json" ]] ||
  fail "the check job's command to render frame 23 again: $again"
# shellcheck disable=SC2086
timeout 30 $again --tool "$tool" --work "$work/again" --wait >"$work/again.out" 2>&1 ||
  fail "rendering frame 23 again failed: $(cat "$work/again.out")"
grep -q 'range job (none: ' "$work/again.out" ||
  fail "rendering frame 23 again ran a range job: $(cat "$work/again.out")"
"$tool" render "$shot" -c depth --frames 23 --range-from "$work/farm/range.json" \
  --quiet -o "$work/whole/depth.####.png" || fail "frame 23 mended does not render"
cmp -s "$work/slurm/depth.0023.png" "$work/whole/depth.0023.png" ||
  fail "frame 23 rendered again on Slurm differs from its local render"

"$source_dir/scripts/slurm-local.sh" stop "$cluster" >&2 || fail "slurm-local.sh stop failed"
cluster=""
for pid in $daemons; do
  [ -r "/proc/$pid/cmdline" ] && [ -n "$(tr -d '\0' <"/proc/$pid/cmdline")" ] &&
    fail "daemon $pid still runs after stop"
done
echo "10 tasks of 4 frames on Slurm equal the whole-shot render; task 5 (frame 23) FAILED alone"
exit 0
