#!/usr/bin/env bash
# The tool's outputs, byte for byte: every channel at 8, 16 and 32 bits (and
# the anti-aliased depth, --grey, --id-colours, the legacy render, the
# default auto range and a sequence's shared range), from the demo scene's
# passes, a noisy depth pass and a colour pass of every kind of float value;
# and the demo's own renders and contact sheet.
# Each run writes its outputs under WORKDIR/out-TAG and their SHA-256 sums to
# WORKDIR/sums-TAG.txt: of what each holds (a PNG's header and inflated
# rows; an EXR's bytes) and of its bytes. When WORKDIR/sums-ref.txt is there
# and TAG is not "ref", the sums are compared with it: other pixels fail the
# run, and files whose bytes alone differ are listed.
#
# Before and after a change that must not change the outputs:
#   TAG=ref MODULE=old/lumenrake.so bench/identity/run.sh old/lumenrake /tmp/id
#   bench/identity/run.sh build/release/cli/lumenrake /tmp/id
#
# Usage: [TAG=name] [MODULE=lumenrake.so] bench/identity/run.sh [LUMENRAKE] [WORKDIR]
#   LUMENRAKE  the tool (default: build/release/cli/lumenrake)
#   WORKDIR    where the inputs, outputs and sums go (default: a new
#              temporary folder); the inputs are made once, with the floors
#              program of the tool's build
#   MODULE     the effect module the tool loads (default: the tool's own)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
bench_setup "${1:-}" "${2:-}" /usr/bin/python3
tag=${TAG:-new}
module=()
[ -n "${MODULE:-}" ] && module=(--module "$(realpath "$MODULE")")

mkdir -p inputs
if [ ! -f inputs/scene.exr ]; then
  "$tool" demo --size 1280x720 -o inputs/demo --scene-exr inputs/scene.exr >/dev/null
  rm -rf inputs/demo
fi
[ -f inputs/depth.exr ] || "$floors" depth inputs/depth.exr 1920 1080
[ -f inputs/colour.exr ] || "$floors" colour inputs/colour.exr 1024 512
mkdir -p inputs/seq
for i in 1 2 3; do ln -sf ../scene.exr "inputs/seq/scene.000$i.exr"; done
ln -sf ../depth.exr inputs/seq/scene.0004.exr

out=out-$tag
rm -rf "$out"
mkdir -p "$out"
run() {
  local name=$1
  shift
  "$tool" render "$@" -q "${module[@]}" -o "$out/$name" 2>/dev/null
}
for channel in depth object-id uv normals coverage background unclamped material-id; do
  run "$channel-8.png" inputs/scene.exr -c "$channel"
  run "$channel-16.png" inputs/scene.exr -c "$channel" --bits 16
  run "$channel-32.exr" inputs/scene.exr -c "$channel"
  run "$channel-legacy.png" inputs/scene.exr -c "$channel" --legacy
done
for bits in 8 16; do
  run "antialias-$bits.png" inputs/scene.exr --antialias --bits "$bits"
  run "object-id-colours-$bits.png" inputs/scene.exr -c object-id --id-colours --bits "$bits"
  run "material-id-colours-$bits.png" inputs/scene.exr -c material-id --id-colours --bits "$bits"
  run "noisy-depth-$bits.png" inputs/depth.exr --black 0 --white 1000 --bits "$bits"
  run "noisy-depth-auto-$bits.png" inputs/depth.exr --bits "$bits"
  run "colour-$bits.png" inputs/colour.exr -c unclamped --bits "$bits"
  run "colour-wide-$bits.png" inputs/colour.exr -c unclamped --black 0 --white 100 --bits "$bits"
done
run antialias-32.exr inputs/scene.exr --antialias
run depth-grey-32.exr inputs/scene.exr --grey --no-clamp
run noisy-depth-32.exr inputs/depth.exr --black 0 --white 1000 --no-clamp
run noisy-depth-grey-32.exr inputs/depth.exr --black 0 --white 1000 --grey
run colour-32.exr inputs/colour.exr -c unclamped
run depth-half.png inputs/scene.exr --downsample 2
# The demo: every channel at 8, 16 and 32 bits of its own scene, and the
# labelled contact sheet.
"$tool" demo --size 640x360 -o "$out/demo" "${module[@]}" >/dev/null
mkdir -p "$out/seq" "$out/seq-each"
run "seq/depth.####.png" "inputs/seq/scene.####.exr" --jobs 2
run "seq-each/depth.####.png" "inputs/seq/scene.####.exr" --range-per-frame

# Two sums per output: of its bytes, and of what it holds (a PNG's header
# and inflated rows, which the deflate bands do not change; an EXR's bytes).
/usr/bin/python3 - "$out" >"sums-$tag.txt" <<'PY'
import hashlib, os, struct, sys, zlib
root = sys.argv[1]
for dirpath, _, files in sorted(os.walk(root)):
    for name in sorted(files):
        path = os.path.join(dirpath, name)
        data = open(path, "rb").read()
        held = data
        if name.endswith(".png"):
            i, header, idat = 8, b"", b""
            while i < len(data):
                n, kind = struct.unpack(">I4s", data[i:i + 8])
                if kind == b"IHDR":
                    header = data[i + 8:i + 8 + n]
                if kind == b"IDAT":
                    idat += data[i + 8:i + 8 + n]
                i += 12 + n
            held = header + zlib.decompress(idat)
        print(hashlib.sha256(held).hexdigest(), hashlib.sha256(data).hexdigest(),
              os.path.relpath(path, root))
PY
echo "$(wc -l <"sums-$tag.txt") outputs: $work/sums-$tag.txt"
if [ "$tag" != ref ] && [ -f sums-ref.txt ]; then
  if ! diff <(cut -d' ' -f1,3 sums-ref.txt) <(cut -d' ' -f1,3 "sums-$tag.txt"); then
    echo "outputs hold other pixels than the reference's (above)" >&2
    exit 1
  fi
  if diff <(cut -d' ' -f2,3 sums-ref.txt) <(cut -d' ' -f2,3 "sums-$tag.txt") >bytes.diff; then
    echo "every output is byte for byte that of the reference"
  else
    echo "every output holds the reference's pixels; files whose bytes differ (deflated in other bands):"
    grep '^>' bytes.diff | cut -d' ' -f3
  fi
fi
