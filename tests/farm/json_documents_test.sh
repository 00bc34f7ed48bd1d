#!/usr/bin/env bash
# Every kind of JSON document the tool writes, validated against its schema
# in docs/json/ (tests/farm/check_json.py): channels and probe of the demo
# scene's passes (also for a crop, clicked in display pixels), render's
# summary for each source of points, of a single file and of a sequence
# with a gap and a damaged frame, and range files. Also checks that the
# validator refuses documents that break their schema, so that a pass
# means something.
#
#   json_documents_test.sh --tool LUMENRAKE --write-shot WRITE_SHOT --source REPO
set -uo pipefail
tool="" write_shot="" source_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --write-shot) write_shot=$2; shift 2 ;;
    --source) source_dir=$2; shift 2 ;;
    *) echo "json_documents_test: unknown argument $1" >&2; exit 2 ;;
  esac
done
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
/usr/bin/python3 -c 'import jsonschema' 2>/dev/null ||
  fail "python3-jsonschema is not installed (scripts/install-deps.sh installs it)"
work=$(mktemp -d /tmp/lr-json.XXXXXX) || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "cannot enter $work"

# Runs the tool, its JSON to FILE; the exit code must be CODE.
doc() {
  local file=$1 code=$2
  shift 2
  "$tool" "$@" >"$file" 2>"$file.err"
  local got=$?
  [ "$got" -eq "$code" ] || fail "$* exited $got, not $code: $(cat "$file.err")"
}

"$tool" demo -o demo --size 160x90 --scene-exr scene.exr >/dev/null ||
  fail "the demo did not write its scene"
mkdir -p shot out
"$write_shot" "shot/s.####.exr" 1 6 --damaged 4 || fail "write_shot failed"
rm shot/s.0002.exr  # a gap the pattern finds

doc channels.json 0 channels scene.exr --json
doc probe.json 0 probe scene.exr --at 10,10 --at 80,45 -c all --raw --json
doc probe-display.json 0 probe scene.exr --at 5,80 --in display --origin bottom-left --window comp --json
doc single.json 0 render scene.exr -c depth -o out/single.png --json
doc asked.json 0 render scene.exr -c depth --black 2 -o out/asked.exr --json
doc as-rendered.json 0 render scene.exr -c unclamped -o out/colour.png --json
doc effect.json 0 render scene.exr -c normals -o out/normals.png --json
doc sequence.json 1 render "shot/s.####.exr" -c depth --keep-going -o "out/s.%04d.png" --json
doc per-frame.json 1 render "shot/s.####.exr" -c depth --range-per-frame --keep-going -o "out/p.####.png" --json
doc stopped.json 1 render "shot/s.####.exr" -c depth --jobs 1 -o "out/t.####.png" --json
doc range.json 0 range "shot/s.####.exr" -c depth --keep-going -o range-file.json
cp range-file.json range.json
doc colour-range.json 0 range scene.exr -c unclamped --auto-range=0 -o colour-range-file.json
cp colour-range-file.json colour-range.json
doc from.json 1 render "shot/s.####.exr" -c depth --keep-going --range-from range-file.json -o "out/f.####.png" --json

documents=(channels.json probe.json probe-display.json single.json asked.json
  as-rendered.json effect.json sequence.json per-frame.json stopped.json
  range.json colour-range.json from.json)
/usr/bin/python3 "$source_dir/tests/farm/check_json.py" "$source_dir/docs/json" "${documents[@]}" ||
  fail "a document does not validate"

# What the documents say, beyond their shape.
/usr/bin/python3 - <<'PY' || fail "a document does not say what the run did"
import json
d = {n: json.load(open(n + ".json")) for n in
     ["channels", "probe", "probe-display", "single", "asked", "as-rendered",
      "effect", "sequence", "per-frame", "stopped", "range", "from"]}
assert [p["channel"] for p in d["channels"]["passes"]][:2] == ["depth", "object-id"]
assert d["probe"]["readouts"][1]["lines"][1].startswith("Depth "), d["probe"]
assert d["probe-display"]["readouts"][0]["layer_pixel"] == {"x": 5, "y": 9}
assert d["single"]["sequence"] is False and d["single"]["points"]["source"] == "auto-range"
assert d["asked"]["points"] == {"source": "asked", "black": 2, "white": None}
assert d["as-rendered"]["points"]["source"] == "as-rendered"
assert d["effect"]["points"]["source"] == "effect"
seq = d["sequence"]
assert [f["frame"] for f in seq["frames_written"]] == [1, 3, 5, 6]
assert [f["frame"] for f in seq["frames_failed"]] == [4]
assert seq["frames_not_on_disk"] == "2" and seq["render_again"] == "4"
assert seq["points"]["frames_ranged"] == 4
assert d["per-frame"]["points"]["source"] == "auto-range-per-frame"
blacks = {f["black"] for f in d["per-frame"]["frames_written"]}
assert len(blacks) == 4, blacks
assert d["stopped"]["frames_skipped"] == [5, 6] and d["stopped"]["render_again"] == "4-6"
assert d["range"]["frames_ranged"] == [1, 3, 5, 6]
assert d["from"]["points"]["black"] == d["range"]["black"]
assert {f["black"] for f in d["from"]["frames_written"]} == {d["range"]["black"]}
PY

# The validator refuses documents that break their schema.
/usr/bin/python3 - <<'PY' || fail "could not write the broken documents"
import json
c = json.load(open("channels.json"))
del c["passes"]
json.dump(c, open("broken-channels.json", "w"))
r = json.load(open("sequence.json"))
r["schema"] = 2
json.dump(r, open("broken-schema.json", "w"))
r = json.load(open("sequence.json"))
r["render_again"] = "4, 5"
json.dump(r, open("broken-list.json", "w"))
p = json.load(open("probe.json"))
p["readouts"][0]["lines"] = ["one line"]
json.dump(p, open("broken-probe.json", "w"))
PY
for broken in broken-channels.json broken-schema.json broken-list.json broken-probe.json; do
  /usr/bin/python3 "$source_dir/tests/farm/check_json.py" "$source_dir/docs/json" "$broken" >/dev/null &&
    fail "the validator took $broken"
done
echo "${#documents[@]} documents validate; 4 broken ones do not"
exit 0
