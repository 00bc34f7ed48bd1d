# Sourced by the bench scripts: `bench_setup LUMENRAKE WORKDIR NEED...` sets
# `tool` (the tool, default build/release/cli/lumenrake), `floors` (the
# floor program of the same build) and `work` (WORKDIR, default a new
# temporary folder), enters `work`, and stops when a program in NEED is not
# there.
bench_setup() {
  tool=$(realpath "${1:-build/release/cli/lumenrake}")
  floors=$(realpath "$(dirname "$tool")/../bench/whole_job_floors")
  work=${2:-$(mktemp -d)}
  shift 2
  mkdir -p "$work"
  cd "$work"
  for need in "$@" "$floors"; do
    command -v "$need" >/dev/null || { echo "run.sh: $need is not there" >&2; exit 1; }
  done
}
