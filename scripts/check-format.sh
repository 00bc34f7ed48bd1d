#!/usr/bin/env bash
# Every C and C++ file of the repository formatted as .clang-format says;
# lists the files that are not, and exits non-zero if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.h' '*.cpp')
clang-format --dry-run --Werror "${files[@]}"
