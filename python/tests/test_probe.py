"""File.probe gives the info panel's two lines as `lumenrake probe` prints
them, and File.value the file's own values as its --raw line does."""

import numpy as np
import pytest

import lumenrake
from conftest import run_tool

POINTS = [(0, 0), (80, 45), (159, 89), (37, 61)]


@pytest.fixture(scope="module")
def shot(scene):
    return lumenrake.open(scene)


# (keywords of File.probe, the tool's options)
PROBE_CASES = [
    ({}, []),
    ({"origin": "bottom-left"}, ["--origin", "bottom-left"]),
    ({"window": "comp"}, ["--window", "comp"]),
    ({"downsample": 4}, ["--downsample", "4"]),
]


@pytest.mark.parametrize("keywords,options", PROBE_CASES,
                         ids=[" ".join(o) or "plain" for _, o in PROBE_CASES])
def test_probes_equal_the_tools_lines(shot, scene, keywords, options):
    at = [a for x, y in POINTS for a in ("--at", f"{x},{y}")]
    printed = run_tool("probe", scene, *at, "-c", "all", *options).stdout.splitlines()
    ours = []
    for channel in lumenrake.CHANNELS:
        for x, y in POINTS:
            ours.extend(shot.probe(x, y, channel, **keywords))
    assert ours == printed


def test_values_equal_the_raw_line(shot, scene):
    for channel in lumenrake.CHANNELS:
        printed = run_tool("probe", scene, "--at", "37,61", "-c", channel, "--raw").stdout
        raw = printed.splitlines()[2]
        assert raw.startswith("raw ")
        numbers = [float(part.rsplit(" ", 1)[1]) for part in raw[4:].split(", ")]
        value = shot.value(37, 61, channel)
        # %.9g gives a float32 back exactly.
        ours = np.float32(list(value) if isinstance(value, tuple) else [value])
        np.testing.assert_array_equal(ours, np.float32(numbers), err_msg=channel)
    assert isinstance(shot.value(1, 1, "depth"), float)
    assert len(shot.value(1, 1, "normals")) == 3


@pytest.mark.parametrize("x,y", [(-1, 0), (160, 0), (0, 90)])
def test_a_point_outside_the_layer_is_a_value_error(shot, x, y):
    with pytest.raises(ValueError, match="outside the 160 x 90 layer of .*shot.exr"):
        shot.probe(x, y)
    with pytest.raises(ValueError, match="outside the 160 x 90 layer"):
        shot.value(x, y)
