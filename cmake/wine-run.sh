#!/bin/sh
# wine-run.sh WINE64 PREFIX PROGRAM [ARGUMENT...]
#
# Runs a Windows program under Wine in the Wine prefix PREFIX. Made for CI:
# it needs no display, no standard input and no Wine set-up of the user's,
# and works as root.
#
# The first use creates and boots the prefix. Every use makes sure a Wine
# session (the wine server and the system processes it starts) is running
# with its output on /dev/null: the system processes outlive the program
# that starts them, and if they held a test's output pipe, CTest would wait
# for them. The session ends itself 30 seconds after its last program.
# Parallel uses wait on one lock, so the prefix boots and the session starts
# once.
set -eu
wine=$1
prefix=$2
shift 2

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko: the programs need neither, and the first boot would
# otherwise offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="

wineserver="${wine%/*}/wineserver64"
[ -x "$wineserver" ] || wineserver="${wine%/*}/wineserver"

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -e "$prefix/.booted" ]; then
    rm -rf "$prefix"
    if ! "$wine" wineboot --init </dev/null >"$prefix.boot.log" 2>&1 9>&-; then
      echo "wine-run.sh: wineboot failed for $prefix; see $prefix.boot.log" >&2
      exit 1
    fi
    # The boot's server ends with its last program and could end under a
    # test that is just starting: wait for it, and start the session's own.
    "$wineserver" -w 9>&-
    touch "$prefix/.booted"
  fi
  # Exits at once, with a non-zero code, when the session's server runs.
  # Nothing started here keeps the lock's descriptor: the lock would be
  # held for as long as the session lives.
  if "$wineserver" -p30 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix.lock"

exec "$wine" "$@" </dev/null
