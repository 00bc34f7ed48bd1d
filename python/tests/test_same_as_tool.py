"""A render through Python gives the pixels `lumenrake render` writes, for
every channel at 8, 16 and 32 bits, and with the options that change what
the effect does; the writers give the tool's files."""

import numpy as np
import pytest

import lumenrake
from conftest import exr_rgba, read_exr, read_png, run_tool


def png_from_render(pixels: np.ndarray) -> np.ndarray:
    """What the tool's PNG writer keeps of a render: RGB (grey when the
    three agree), 16-bit components scaled from 32768 to 65535."""
    rgb = pixels[..., :3].astype(np.uint32)
    if pixels.dtype == np.uint16:
        rgb = np.where(rgb >= 32768, 65535, (rgb * 65535 + 16384) // 32768)
    if (rgb[..., 0] == rgb[..., 1]).all() and (rgb[..., 1] == rgb[..., 2]).all():
        rgb = rgb[..., :1]
    return rgb


def as_float(pixels: np.ndarray) -> np.ndarray:
    full = {np.dtype(np.uint8): 255.0, np.dtype(np.uint16): 32768.0}.get(pixels.dtype, 1.0)
    return (pixels.astype(np.float64) / full).astype(np.float32)


@pytest.fixture(scope="module")
def shot(scene):
    return lumenrake.open(scene)


@pytest.mark.parametrize("bits", [8, 16, 32])
@pytest.mark.parametrize("channel", lumenrake.CHANNELS)
def test_every_channel_and_depth_matches_the_tool(shot, scene, tmp_path, channel, bits):
    rendered = shot.render(channel, bits=bits)
    assert rendered.shape == (90, 160, 4)
    assert rendered.dtype == {8: np.uint8, 16: np.uint16, 32: np.float32}[bits]
    exr = tmp_path / "tool.exr"
    run_tool("render", scene, "-c", channel, "--bits", bits, "-o", exr)
    np.testing.assert_array_equal(exr_rgba(exr), as_float(rendered))
    if bits != 32:
        out = tmp_path / "tool.png"
        run_tool("render", scene, "-c", channel, "--bits", bits, "-o", out)
        np.testing.assert_array_equal(read_png(out), png_from_render(rendered))


# (keywords of File.render, the tool's options for the same render)
OPTION_CASES = [
    ({"black": 2.0, "white": 40.0}, ["--black", "2", "--white", "40"]),
    ({"black": 2.0}, ["--black", "2"]),
    ({"invert": True}, ["--invert"]),
    ({"antialias": True}, ["--antialias"]),
    ({"downsample": 3}, ["--downsample", "3"]),
    ({"auto_range": 5.0}, ["--auto-range=5"]),
    ({"auto_range": 0.0, "invert": True}, ["--auto-range=0", "--invert"]),
    ({"black": -1.0, "white": 3.0, "clamp": False, "bits": 32},
     ["--black", "-1", "--white", "3", "--no-clamp", "--bits", "32"]),
    ({"channel": "unclamped", "black": 0.2, "white": 0.6}, ["-c", "unclamped", "--black", "0.2", "--white", "0.6"]),
    ({"channel": "unclamped", "auto_range": 1.0, "bits": 16}, ["-c", "unclamped", "--auto-range=1", "--bits", "16"]),
    ({"channel": "object-id", "id_colours": True}, ["-c", "object-id", "--id-colours"]),
    ({"channel": "material-id", "id_colours": True, "bits": 32}, ["-c", "material-id", "--id-colours", "--bits", "32"]),
    ({"channel": "normals", "downsample": 2, "bits": 16}, ["-c", "normals", "--downsample", "2", "--bits", "16"]),
]


@pytest.mark.filterwarnings("ignore::lumenrake.LumenrakeWarning")
@pytest.mark.parametrize("keywords,options", OPTION_CASES,
                         ids=[" ".join(o) for _, o in OPTION_CASES])
def test_options_match_the_tool(shot, scene, tmp_path, keywords, options):
    rendered = shot.render(**keywords)
    exr = tmp_path / "tool.exr"
    bits = keywords.get("bits", 8)
    extra = [] if "--bits" in options else ["--bits", bits]
    run_tool("render", scene, *options, *extra, "-o", exr)
    np.testing.assert_array_equal(exr_rgba(exr), as_float(rendered))


def test_the_points_used_are_the_ones_the_tool_names(shot, scene, tmp_path):
    rendered = shot.render("depth")
    stderr = run_tool("render", scene, "-c", "depth", "-o", tmp_path / "d.png").stderr
    assert rendered.points.source == "auto-range"
    assert stderr.strip() == "lumenrake: " + rendered.points.note
    assert f"black {rendered.points.black:.6g}, white {rendered.points.white:.6g}" in stderr
    asked = shot.render("depth", black=2, white=40).points
    assert (asked.black, asked.white, asked.source, asked.note) == (2, 40, "asked", "")
    colour = shot.render("unclamped").points
    assert (colour.black, colour.white, colour.source) == (0, 1, "as-rendered")
    # None keeps the effect's declared points, which show depth as flat grey.
    kept = shot.render("depth", auto_range=None)
    assert (kept.points.black, kept.points.white, kept.points.source) == (-10000, 10000, "effect")
    assert len(np.unique(kept[..., 0])) <= 2


def test_write_png_gives_the_tools_file(shot, scene, tmp_path):
    for channel, bits in [("depth", 8), ("normals", 8), ("uv", 16), ("object-id", 16)]:
        ours, theirs = tmp_path / "ours.png", tmp_path / "theirs.png"
        lumenrake.write_png(shot.render(channel, bits=bits), ours)
        run_tool("render", scene, "-c", channel, "--bits", bits, "-o", theirs)
        assert ours.read_bytes() == theirs.read_bytes(), (channel, bits)


def test_write_exr_keeps_the_pixels_and_the_files_windows(shot, scene, tmp_path):
    ours, theirs = tmp_path / "ours.exr", tmp_path / "theirs.exr"
    lumenrake.write_exr(shot.render("normals", bits=32, downsample=2), ours)
    run_tool("render", scene, "-c", "normals", "--downsample", "2", "-o", theirs)
    a, b = read_exr(ours), read_exr(theirs)
    for key in ("R", "G", "B", "A"):
        np.testing.assert_array_equal(a[key], b[key])
    assert a["dataWindow"] == b["dataWindow"] == (0, 0, 79, 44)
    assert a["displayWindow"] == b["displayWindow"]
    grey = tmp_path / "grey.exr"
    lumenrake.write_exr(shot.render("depth", bits=32), grey, grey=True)
    run_tool("render", scene, "-c", "depth", "--grey", "-o", theirs)
    assert sorted(k for k in read_exr(grey) if len(k) == 1) == ["Y"]
    np.testing.assert_array_equal(read_exr(grey)["Y"], read_exr(theirs)["Y"])


@pytest.mark.parametrize("keywords,options", [
    ({}, []), ({"id_colours": True}, ["--id-colours"]), ({"auto_range": 1.0}, ["--auto-range=1"]),
])
def test_a_sheet_is_the_tools_sheet(scene, tmp_path, keywords, options):
    sheet = lumenrake.sheet(scene, **keywords)
    out = tmp_path / "sheet.png"
    run_tool("sheet", scene, *options, "-o", out)
    theirs = read_png(out)
    assert sheet.dtype == np.uint8 and sheet.shape[:2] == theirs.shape[:2]
    np.testing.assert_array_equal(png_from_render(sheet), theirs)
    assert (sheet[..., 3] == 255).all()
