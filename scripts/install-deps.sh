#!/usr/bin/env bash
# Installs the Debian packages that building and testing Lumenrake need.
# Does nothing (and needs no network) when they are all present already.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenexr-dev libpng-dev libcli11-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  clang libclang-rt-14-dev clang-format
  # The Windows build: the cross compiler, GoogleTest's sources to build for
  # it, and Wine to run its tests (the preloader keeps Wine's start-up from
  # failing now and then on an address already taken).
  g++-mingw-w64-x86-64-posix googletest wine64 wine64-preloader
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
