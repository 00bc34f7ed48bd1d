#!/usr/bin/env bash
# The include rules of the layers, checked over the tree:
#   - nothing outside src/ includes anything of src/ but the host header
#     (lumenrake_host.h); the unit tests of the pure helpers (tests/unit/)
#     include those helpers' headers and nothing else of src/;
#   - within src/, a folder includes only itself and the folders below it:
#     entry, then the commands (params, render, info; none of them
#     includes another), then channel, then core, then host.
# Prints every include that breaks a rule and exits non-zero if any does.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    entry) echo 4 ;;
    params | render | info) echo 3 ;;
    channel) echo 2 ;;
    core) echo 1 ;;
    host) echo 0 ;;
    *) echo -1 ;;
  esac
}

unit_helpers="core/text_fit.h core/format_check.h channel/chunk_sampler.h render/downsampled_size.h"
status=0
fail() {
  echo "$1: includes \"$2\": $3"
  status=1
}

includes() {
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
}

while IFS= read -r file; do
  top=${file%%/*}
  while IFS= read -r inc; do
    [ -n "$inc" ] || continue
    if [ "$top" = src ]; then
      folder=${file#src/}
      folder=${folder%%/*}
      [ "$inc" = lumenrake_host.h ] && continue
      target=${inc%%/*}
      if [ ! -e "src/$inc" ]; then
        fail "$file" "$inc" "not a file of src/"
        continue
      fi
      [ "$target" = "$folder" ] && continue
      if [ "$(rank "$target")" -ge "$(rank "$folder")" ]; then
        fail "$file" "$inc" "$folder/ may not include $target/"
      fi
      continue
    fi
    [ "$inc" = lumenrake_host.h ] && continue
    case "$inc" in src/*) fail "$file" "$inc" "src/ is not to be included" ;; esac
    # Resolved as the build does: the file's own tree first.
    [ -e "$top/$inc" ] && continue
    [ -e "$(dirname "$file")/$inc" ] && continue
    [ -e "$inc" ] && case "$inc" in sim/*) continue ;; esac
    if [ -e "src/$inc" ]; then
      case "$file" in
        tests/unit/*)
          case " $unit_helpers " in *" $inc "*) continue ;; esac
          ;;
      esac
      fail "$file" "$inc" "only the host header of src/ is for other trees"
    fi
  done < <(includes "$file")
done < <(find src sim cli tests bench fuzz -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) | sort)

exit $status
