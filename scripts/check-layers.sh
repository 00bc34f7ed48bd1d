#!/usr/bin/env bash
# The include rules of the layers, checked over the tree:
#   - nothing outside src/ includes anything of src/ but the host header
#     (lumenrake_host.h); the unit tests of the pure helpers (tests/unit/)
#     include those helpers' headers and nothing else of src/;
#   - within src/, a folder includes only itself and the folders below it:
#     entry, then the commands (params, render, info; none of them
#     includes another), then channel, then core, then host;
#   - within cli/, a room includes only itself and the rooms below it: app,
#     then commands, then view, then picture and sequence (neither includes
#     the other), then session, then passes, then imageio, then diagnostics;
#     the shared objects that the tool loads when a command needs them
#     (view_http, label_face, exr_encoder) sit on top and include the interfaces below.
#     cli/ reaches the stand-in host (sim/) from session/ and view/ only.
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

cli_rank() {
  case "$1" in
    view_http | label_face | exr_encoder) echo 8 ;;
    app) echo 7 ;;
    commands) echo 6 ;;
    view) echo 5 ;;
    picture | sequence) echo 4 ;;
    session) echo 3 ;;
    passes) echo 2 ;;
    imageio) echo 1 ;;
    diagnostics) echo 0 ;;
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
    if [ "$top" = cli ]; then
      room=${file#cli/}
      room=${room%%/*}
      target=${inc%%/*}
      if [ "$target" = sim ]; then
        case "$room" in session | view) continue ;; esac
        fail "$file" "$inc" "only session/ and view/ of cli/ use the stand-in host"
        continue
      fi
      if [ ! -e "cli/$inc" ]; then
        [ -e "src/$inc" ] && fail "$file" "$inc" "only the host header of src/ is for other trees"
        [ -e "src/$inc" ] || fail "$file" "$inc" "not a file of cli/ (name its room)"
        continue
      fi
      [ "$target" = "$room" ] && continue
      if [ "$(cli_rank "$target")" -lt 0 ] || [ "$(cli_rank "$room")" -lt 0 ] ||
         [ "$(cli_rank "$target")" -ge "$(cli_rank "$room")" ]; then
        fail "$file" "$inc" "$room/ may not include $target/"
      fi
      continue
    fi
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
