"""Errors are Python exceptions with the tool's messages: FileNotFoundError
for a missing file, ValueError for an option refused, lumenrake.Error for a
file, pass or render refused."""

import pathlib
import warnings

import numpy as np
import pytest

import lumenrake
from conftest import tool_error


@pytest.fixture(scope="module")
def damaged(scene, tmp_path_factory):
    """The scene cut short within its first chunk."""
    path = tmp_path_factory.mktemp("damaged") / "cut.exr"
    path.write_bytes(scene.read_bytes()[:3000])
    return path


# (what Python is given, the tool's arguments for the same, the exception)
FILE_CASES = [
    ("missing", lambda d, s: lumenrake.open(d / "nope.exr"),
     lambda d, s: ["probe", d / "nope.exr", "--at", "1,1"], FileNotFoundError),
    ("pattern", lambda d, s: lumenrake.open(d / "shot.####.exr"),
     lambda d, s: ["probe", d / "shot.####.exr", "--at", "1,1"], FileNotFoundError),
    ("no such layer", lambda d, s: lumenrake.open(s, layer="beauty"),
     lambda d, s: ["render", s, "--layer", "beauty", "-o", d / "x.png"], lumenrake.Error),
    ("map names no channel", lambda d, s: lumenrake.open(s, maps={"depth": "Z2"}),
     lambda d, s: ["render", s, "--map", "depth=Z2", "-o", d / "x.png"], lumenrake.Error),
    ("not an EXR", lambda d, s: lumenrake.open(pathlib.Path(__file__)),
     lambda d, s: ["probe", pathlib.Path(__file__), "--at", "1,1"], lumenrake.Error),
    ("bad map", lambda d, s: lumenrake.open(s, maps={"depht": "Z"}),
     lambda d, s: ["render", s, "--map", "depht=Z", "-o", d / "x.png"], ValueError),
    ("bad size", lambda d, s: lumenrake.open(s, max_memory="lots"),
     lambda d, s: ["render", s, "--max-memory", "lots", "-o", d / "x.png"], ValueError),
    ("auto range beside a point", lambda d, s: lumenrake.open(s).render(black=1, auto_range=2.0),
     lambda d, s: ["render", s, "--black", "1", "--auto-range=2", "-o", d / "x.png"], ValueError),
    ("auto range share", lambda d, s: lumenrake.open(s).render(auto_range=50.0),
     lambda d, s: ["render", s, "--auto-range=50.0", "-o", d / "x.png"], ValueError),
]


@pytest.mark.parametrize("python,tool,error", [c[1:] for c in FILE_CASES],
                         ids=[c[0] for c in FILE_CASES])
def test_refusals_carry_the_tools_message(scene, tmp_path, python, tool, error):
    with pytest.raises(error) as raised:
        python(scene.parent, scene)
    message = tool_error(*tool(scene.parent, scene))
    if error is ValueError and message.startswith("--"):
        # The tool names its flag where Python names the keyword.
        assert str(raised.value).split(": ", 1)[1] == message.split(": ", 1)[1]
    else:
        assert str(raised.value) == message


def test_a_damaged_file_is_refused_on_render_with_the_tools_message(damaged, tmp_path):
    shot = lumenrake.open(damaged)
    with pytest.raises(lumenrake.Error) as raised:
        shot.render("depth")
    assert str(raised.value) == tool_error("render", damaged, "-o", tmp_path / "x.png")
    assert isinstance(raised.value, Exception) and type(raised.value).__module__ == "lumenrake"


def test_memory_is_bounded_by_max_memory(scene):
    small = lumenrake.open(scene, max_memory="1K")
    with pytest.raises(lumenrake.Error, match=r"above the memory limit of 1\.0 KB"):
        small.render("depth")
    # A probe decodes one row: a small limit is enough.
    assert lumenrake.open(scene, max_memory="1M").probe(3, 3)[0] == "Layer Coordinates: 3, 3"
    with pytest.raises(lumenrake.Error, match="above the memory limit"):
        lumenrake.render_arrays({"depth": np.ones((64, 64), np.float32)}, max_memory=1000)


@pytest.mark.parametrize("keywords,message", [
    ({"channel": "colour"}, "channel colour: not one of depth, object-id"),
    ({"bits": 12}, "bits 12: not 8, 16 or 32"),
    ({"downsample": 0}, "downsample 0: not 1 to 64"),
    ({"id_colours": True}, "id_colours: colours object-id and material-id renders, not depth"),
    ({"auto_range": "1"}, "expected the percentage"),
    ({"black": 2e7}, "black 2e\\+07: outside the effect's range -1e7 to 1e7"),
    ({"white": float("nan")}, "white nan: outside the effect's range -1e7 to 1e7"),
])
def test_options_are_value_errors(scene, keywords, message):
    with pytest.raises(ValueError, match=message):
        lumenrake.open(scene).render(**keywords)


def test_options_the_effect_greys_out_are_warnings(scene):
    with pytest.warns(lumenrake.LumenrakeWarning,
                      match='invert: the effect greys out "Invert Depth Map"') as caught:
        lumenrake.open(scene).render("normals", invert=True)
    assert caught[0].filename == __file__
    with pytest.warns(lumenrake.LumenrakeWarning,
                      match=r"^black alone: the white point stays at the effect's default 10000 "
                            r"\(give white too, or auto_range for both\)$"):
        lumenrake.open(scene).render("depth", black=2)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        lumenrake.open(scene).render("depth", invert=True)
        lumenrake.open(scene).render("depth", black=2, white=3)
