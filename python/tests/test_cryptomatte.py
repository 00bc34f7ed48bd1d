"""A file whose IDs are Cryptomatte layers renders, probes and names its
IDs as the tool does."""

import re

import numpy as np
import pytest

import lumenrake
from conftest import exr_rgba, run_tool


@pytest.fixture(scope="module")
def crypto(tmp_path_factory):
    folder = tmp_path_factory.mktemp("crypto")
    run_tool("demo", "-o", folder / "demo-out", "--size", "160x90",
             "--cryptomatte-exr", folder / "crypto.exr", "--jobs", "2")
    return folder / "crypto.exr"


@pytest.mark.parametrize("bits", [8, 16, 32])
@pytest.mark.parametrize("channel", ["object-id", "material-id"])
def test_cryptomatte_ids_render_as_the_tool_renders_them(crypto, tmp_path, channel, bits):
    shot = lumenrake.open(crypto)
    for colours in ([], ["--id-colours"]):
        out = tmp_path / "tool.exr"
        run_tool("render", crypto, "-c", channel, "--bits", bits, *colours, "-o", out)
        ours = shot.render(channel, bits=bits, id_colours=bool(colours))
        full = {8: 255.0, 16: 32768.0, 32: 1.0}[bits]
        np.testing.assert_array_equal(exr_rgba(out), (ours / full).astype(np.float32))


def test_cryptomatte_probes_equal_the_tools_lines(crypto):
    shot = lumenrake.open(crypto)
    at = [(80, 45), (10, 80), (150, 5)]
    printed = run_tool("probe", crypto, *[a for x, y in at for a in ("--at", f"{x},{y}")],
                       "-c", "all").stdout.splitlines()
    ours = [line for c in lumenrake.CHANNELS for x, y in at for line in shot.probe(x, y, c)]
    assert ours == printed


def test_ids_are_the_names_channels_ids_lists(crypto, scene):
    shot = lumenrake.open(crypto)
    listed = run_tool("channels", crypto, "--ids").stdout
    for channel in ("object-id", "material-id"):
        block = listed.split(f"{channel} IDs from ", 1)[1].split(" IDs from ", 1)[0]
        table = {int(m.group(1)): m.group(2)
                 for m in re.finditer(r"^ +(\d+)  [0-9a-f]{8}  (.+)$", block, re.M)}
        assert shot.ids(channel) == table and table
    assert shot.ids() == shot.ids("object-id")
    assert lumenrake.open(scene).ids() == {}
    with pytest.raises(ValueError, match="channel depth: IDs are object-id's and material-id's"):
        shot.ids("depth")
