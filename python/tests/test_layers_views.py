"""layer= and view= pick what the tool's --layer and --view pick: the
passes, and so the pixels and the readout."""

import numpy as np
import pytest

import lumenrake
from conftest import exr_rgba, run_tool, tool_error, write_exr

H, W = 16, 24


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("layers")
    z = np.linspace(1, 9, H * W, dtype=np.float32).reshape(H, W)
    zero, one = np.zeros_like(z), np.ones_like(z)
    layers = folder / "layers.exr"
    write_exr(layers, {"A.Depth.Z": z, "B.Depth.Z": 2 * z + 1, "B.N.X": zero, "B.N.Y": one,
                       "B.N.Z": zero})
    views = folder / "views.exr"
    write_exr(views, {"Z": z, "right.Z": z[::-1] + 10, "N.X": zero, "N.Y": zero, "N.Z": one},
              multi_view=["left", "right"])
    return layers, views


# (the file, keywords of open, the tool's options)
CASES = [
    ("layers", {}, []),
    ("layers", {"layer": "A"}, ["--layer", "A"]),
    ("views", {}, []),
    ("views", {"view": "right"}, ["--view", "right"]),
    ("views", {"view": "left"}, ["--view", "left"]),
]


@pytest.mark.parametrize("which,keywords,options", CASES,
                         ids=[f"{c[0]} {' '.join(c[2])}" for c in CASES])
def test_renders_and_probes_follow_the_layer_and_view(files, tmp_path, which, keywords, options):
    path = files[0] if which == "layers" else files[1]
    shot = lumenrake.open(path, **keywords)
    out = tmp_path / "tool.exr"
    run_tool("render", path, *options, "-c", "depth", "--bits", "32", "-o", out)
    np.testing.assert_array_equal(exr_rgba(out), shot.render("depth", bits=32))
    printed = run_tool("probe", path, *options, "--at", "5,3", "--raw").stdout.splitlines()
    assert list(shot.probe(5, 3)) == printed[:2]
    assert f"{shot.value(5, 3):.9g}" == printed[2].rsplit(" ", 1)[1]


def test_the_file_tells_its_layers_views_and_what_was_chosen(files):
    layers, views = files
    picked = lumenrake.open(layers)
    assert picked.layers == ["A", "B"] and picked.layer == "B"
    assert picked.channels == {"depth": ("B.Depth.Z",), "normals": ("B.N.X", "B.N.Y", "B.N.Z")}
    assert picked.views == [] and picked.view == ""
    assert picked.unmapped == ["A.Depth.Z"]
    stderr = run_tool("render", layers, "-o", layers.parent / "x.png").stderr
    for note in picked.notes:
        assert "lumenrake: " + note in stderr
    assert picked.notes
    a = lumenrake.open(layers, layer="A")
    assert a.layer == "A" and a.channels == {"depth": ("A.Depth.Z",)}
    right = lumenrake.open(views, view="right")
    assert right.views == ["left", "right"] and right.view == "right"
    assert right.channels == {"depth": ("right.Z",)}
    assert lumenrake.open(views).view == "left"


@pytest.mark.parametrize("keywords,options", [
    ({"view": "centre"}, ["--view", "centre"]),
    ({"layer": "C"}, ["--layer", "C"]),
])
def test_a_layer_or_view_the_file_lacks_is_refused_as_the_tool_refuses_it(
        files, tmp_path, keywords, options):
    path = files[1] if "view" in keywords else files[0]
    with pytest.raises(lumenrake.Error) as raised:
        lumenrake.open(path, **keywords)
    assert str(raised.value) == tool_error("render", path, *options, "-o", tmp_path / "x.png")


def test_a_sheet_of_a_view_is_the_tools(files, tmp_path):
    from conftest import read_png
    out = tmp_path / "sheet.png"
    run_tool("sheet", files[1], "--view", "right", "-o", out)
    ours = lumenrake.sheet(files[1], view="right")
    theirs = read_png(out)
    assert ours.shape[:2] == theirs.shape[:2]
    np.testing.assert_array_equal(ours[..., :theirs.shape[2]], theirs)


def test_a_crop_keeps_its_windows_as_the_tool_does(tmp_path):
    z = np.linspace(2, 7, H * W, dtype=np.float32).reshape(H, W)
    crop = tmp_path / "crop.exr"
    write_exr(crop, {"Z": z}, origin=(10, 5), display=(0, 0, 63, 35))
    shot = lumenrake.open(crop)
    assert shot.data_window == (10, 5, 10 + W - 1, 5 + H - 1)
    assert shot.display_window == (0, 0, 63, 35)
    listed = run_tool("channels", crop).stdout
    assert "data window 10,5 to 33,20 in the display window 0,0 to 63,35" in listed
    ours, theirs = tmp_path / "ours.exr", tmp_path / "theirs.exr"
    lumenrake.write_exr(shot.render("depth", bits=32), ours)
    run_tool("render", crop, "-c", "depth", "-o", theirs)
    from conftest import read_exr
    a, b = read_exr(ours), read_exr(theirs)
    assert a["dataWindow"] == b["dataWindow"] == (10, 5, 33, 20)
    assert a["displayWindow"] == b["displayWindow"] == (0, 0, 63, 35)
    np.testing.assert_array_equal(a["R"], b["R"])
    assert list(shot.probe(3, 2)) == run_tool("probe", crop, "--at", "3,2").stdout.splitlines()
    framed = shot.render("depth", bits=32, full_frame=True)
    assert framed.shape == (36, 64, 4)
    lumenrake.write_exr(framed, ours)
    run_tool("render", crop, "-c", "depth", "--full-frame", "-o", theirs)
    a, b = read_exr(ours), read_exr(theirs)
    assert a["dataWindow"] == b["dataWindow"] == (0, 0, 63, 35)
    for c in "RGBA":
        np.testing.assert_array_equal(a[c], b[c])
    # A slice is not the file's frame any more: it is written at 0, 0.
    lumenrake.write_exr(shot.render("depth", bits=32)[2:], ours)
    assert read_exr(ours)["dataWindow"] == (0, 0, W - 1, H - 3)
