#!/usr/bin/env bash
# Installs the Debian packages that building and testing Lumenrake need,
# and the browser test's npm packages (tests/browser, from its lockfile).
# Does nothing (and needs no network) when they are all present already.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenexr-dev libpng-dev zlib1g-dev libcli11-dev nlohmann-json3-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  clang libclang-rt-14-dev clang-format
  libcpp-httplib-dev chromium
  # The Windows build: the cross compiler, GoogleTest's sources to build for
  # it, and Wine to run its tests (the preloader keeps Wine's start-up from
  # failing now and then on an address already taken).
  g++-mingw-w64-x86-64-posix googletest wine64 wine64-preloader
  # The Python package: its bindings, numpy for its arrays, and pytest with
  # a PNG reader for its tests.
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
  python3-png python3-venv
  # The farm test: a private one-node Slurm cluster (slurmctld, slurmd and
  # the clients, with munge for its credentials), and the JSON Schema
  # validator the tests check the tool's --json answers with.
  slurm-wlm munge python3-jsonschema
  # The farm test runs the GNU parallel recipe of docs/farm.md too.
  parallel
)
# Node with npm for the browser test; a node already on the machine is used
# as it is (Debian's npm would conflict with the npm that came with it).
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# playwright-core, as the lockfile pins it, unless installed from it already.
browser_tests="$(dirname "$0")/../tests/browser"
installed_lock="$browser_tests/node_modules/.package-lock.json"
if [ ! -f "$installed_lock" ] ||
   [ "$browser_tests/package-lock.json" -nt "$installed_lock" ]; then
  echo "Installing the browser test's npm packages"
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
