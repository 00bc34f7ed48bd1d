#!/usr/bin/env bash
# A private one-node Slurm cluster on this machine, for trying farm scripts
# and for the farm test:
#
#   scripts/slurm-local.sh start DIR   # prints: export SLURM_CONF=DIR/slurm.conf
#   scripts/slurm-local.sh stop DIR
#
# `start` brings up munged (with a key of its own), slurmctld and slurmd,
# with every file they use (configuration, key, sockets, spool, state, logs,
# pid files) under DIR, on two free TCP ports of 127.0.0.1, and waits until
# the node takes jobs. It prints the line to eval, so that sbatch, squeue
# and scontrol talk to this cluster and no other:
#
#   eval "$(scripts/slurm-local.sh start /tmp/cluster)"
#
# `stop` cancels the cluster's jobs, then ends exactly the daemons that
# `start` recorded in DIR/pids, each by its pid, and only while that pid
# still runs the program it was started as with DIR on its command line.
#
# The daemons run as the user who starts them (Slurm's own user and the
# node's), with no systemd and no cgroups: processes are tracked by parent
# (proctrack/linuxproc), tasks are not bound to cores (task/none, so a job
# sees every core: pass it the cores it was given, $SLURM_CPUS_PER_TASK),
# and no accounting database is used (finished jobs are listed in
# DIR/log/jobs.txt, and `scontrol show job` knows them for MinJobAge).
#
# Exit codes of `start`: 0 when the node is up; 3 when Slurm cannot run
# here (a program missing, a daemon that does not come up), with the reason
# on standard error and everything started stopped again; 2 for a usage
# error. DIR must be short (Unix socket paths hold 107 bytes).
set -euo pipefail

usage() {
  echo "usage: $0 start DIR | stop DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action=$1
mkdir_dir=false
[ "$action" = start ] && mkdir_dir=true
if $mkdir_dir; then mkdir -p "$2"; fi
[ -d "$2" ] || {
  echo "slurm-local: $2: no such folder" >&2
  exit 2
}
dir=$(cd "$2" && pwd -P)

cannot() {
  echo "slurm-local: cannot start Slurm here: $*" >&2
  exit 3
}

# The pid a daemon wrote to its pid file, once the file holds one.
read_pid() {
  local file=$1 pid=""
  [ -s "$file" ] && read -r pid <"$file" || true
  case "$pid" in '' | *[!0-9]*) return 1 ;; esac
  echo "$pid"
}

# True while PID runs PROGRAM with DIR on its command line.
is_ours() {
  local pid=$1 program=$2 cmdline
  [ -r "/proc/$pid/cmdline" ] || return 1
  cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  case "$cmdline" in
    *"$program"*"$dir"*) return 0 ;;
    *) return 1 ;;
  esac
}

stop_cluster() {
  local conf="$dir/slurm.conf" name pid
  # Jobs first, while the controller still answers, so that no job step
  # outlives the node daemon.
  if [ -f "$conf" ] && [ -f "$dir/pids" ] && command -v scancel >/dev/null; then
    SLURM_CONF=$conf timeout 5 scancel --quiet --user="$(id -un)" 2>/dev/null ||
      true
  fi
  [ -f "$dir/pids" ] || return 0
  # Reverse order of starting: slurmd, slurmctld, munged.
  for name in slurmd slurmctld munged; do
    pid=$(sed -n "s/^$name \([0-9][0-9]*\)$/\1/p" "$dir/pids")
    [ -n "$pid" ] || continue
    is_ours "$pid" "$name" || continue
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 1 100); do
      is_ours "$pid" "$name" || break
      sleep 0.05
    done
    if is_ours "$pid" "$name"; then
      echo "slurm-local: $name ($pid) still running after 5 s; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  rm -f "$dir/pids"
}

# Waits up to SECONDS for a daemon's pid file, then records the pid.
record_pid() {
  local name=$1 file=$2 seconds=$3 pid
  for _ in $(seq 1 $((seconds * 20))); do
    if pid=$(read_pid "$file") && is_ours "$pid" "$name"; then
      echo "$name $pid" >>"$dir/pids"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# Two TCP ports of 127.0.0.1 that nothing listens on now.
free_ports() {
  /usr/bin/python3 - <<'EOF'
import socket
held = []
for _ in range(2):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
EOF
}

start_cluster() {
  local program
  for program in munged mungekey slurmctld slurmd sbatch scontrol sinfo; do
    command -v "$program" >/dev/null 2>&1 ||
      cannot "$program is not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
  done
  [ -x /usr/bin/python3 ] || cannot "/usr/bin/python3 is needed to find free ports"
  if [ -f "$dir/pids" ]; then
    echo "slurm-local: $dir holds a cluster already; stopping it first" >&2
    stop_cluster
  fi
  local sock="$dir/munge/munge.socket"
  [ ${#sock} -le 100 ] || cannot "the folder $dir is too long for a socket path; give a shorter one"
  # munged refuses a socket that not everyone could reach: every folder
  # above it must let all pass (mode o+x).
  local up=$dir
  while [ "$up" != / ]; do
    [ -n "$(find "$up" -maxdepth 0 -perm -0001)" ] ||
      cannot "munged needs every folder above its socket open to all (o+x), and $up is not (chmod o+x, or another DIR)"
    up=$(dirname "$up")
  done

  local user host node ports ctld_port d_port
  user=$(id -un)
  host=$(hostname -s)
  # The node as slurmd sees this machine: CPUs, boards, sockets, cores,
  # threads and memory.
  node=$(slurmd -C 2>/dev/null | sed -n 's/^NodeName=[^ ]* //p' | head -n 1)
  [ -n "$node" ] || cannot "slurmd -C does not describe this machine"
  read -r ctld_port d_port < <(free_ports)

  rm -rf "$dir/munge" "$dir/state" "$dir/spool" "$dir/log" "$dir/run"
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log" "$dir/run"
  # munged refuses a socket folder that others may write to, and clients
  # must be able to reach the socket through it.
  chmod 0711 "$dir/munge"
  chmod 0700 "$dir/state" "$dir/spool"

  mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null 2>&1 ||
    cannot "mungekey could not create a key in $dir/munge"
  chmod 0400 "$dir/munge/munge.key"
  : >"$dir/plugstack.conf"
  cat >"$dir/slurm.conf" <<EOF
# A private one-node cluster made by scripts/slurm-local.sh; every path is
# under $dir.
ClusterName=lumenrake
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobs.txt
MpiDefault=none
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0
ReturnToService=2
MinJobAge=600
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 $node State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF

  # From here on, a failure stops whatever was started.
  trap 'stop_cluster' EXIT
  munged --key-file="$dir/munge/munge.key" --socket="$sock" \
    --pid-file="$dir/run/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed" </dev/null >/dev/null 2>&1 ||
    cannot "munged did not start (see $dir/log/munged.log)"
  record_pid munged "$dir/run/munged.pid" 10 ||
    cannot "munged wrote no pid file in 10 s (see $dir/log/munged.log)"

  export SLURM_CONF="$dir/slurm.conf"
  slurmctld -i -f "$SLURM_CONF" </dev/null >/dev/null 2>&1 ||
    cannot "slurmctld did not start (see $dir/log/slurmctld.log)"
  record_pid slurmctld "$dir/run/slurmctld.pid" 20 ||
    cannot "slurmctld wrote no pid file in 20 s (see $dir/log/slurmctld.log)"
  slurmd -f "$SLURM_CONF" -N "$host" </dev/null >/dev/null 2>&1 ||
    cannot "slurmd did not start (see $dir/log/slurmd.log)"
  record_pid slurmd "$dir/run/slurmd.pid" 20 ||
    cannot "slurmd wrote no pid file in 20 s (see $dir/log/slurmd.log)"

  # Up when the node is idle and responding ("idle", not "idle*"); at most
  # 30 s.
  local state=""
  for _ in $(seq 1 300); do
    state=$(timeout 5 sinfo --noheader --nodes="$host" --format=%T 2>/dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.1
  done
  case "$state" in
    idle) ;;
    *) cannot "the node is '${state:-not known}' after 30 s, not idle (see $dir/log)" ;;
  esac
  trap - EXIT
  echo "export SLURM_CONF=$SLURM_CONF"
}

case "$action" in
  start) start_cluster ;;
  stop) stop_cluster ;;
  *) usage ;;
esac
