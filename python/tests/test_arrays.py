"""render_arrays runs the effect on passes in memory: the file's own passes
handed over as arrays render as the file does."""

import numpy as np
import pytest

import lumenrake
from conftest import read_exr


@pytest.fixture(scope="module")
def shot(scene):
    return lumenrake.open(scene)


@pytest.fixture(scope="module")
def passes(scene, shot):
    """The scene's passes as the arrays another tool would hand over."""
    planes = read_exr(scene)
    out = {}
    for kind, sources in shot.channels.items():
        stack = [planes[s] for s in sources]
        out[kind] = stack[0] if len(stack) == 1 else np.stack(stack, axis=-1)
    return out


@pytest.mark.parametrize("bits", [8, 16, 32])
@pytest.mark.parametrize("channel", lumenrake.CHANNELS)
def test_arrays_render_as_the_file_does(shot, passes, channel, bits):
    theirs = shot.render(channel, bits=bits)
    ours = lumenrake.render_arrays(passes, channel, bits=bits)
    np.testing.assert_array_equal(ours, theirs)
    assert ours.points[:3] == theirs.points[:3]


def test_only_the_shown_pass_is_needed_and_float64_is_taken(passes, shot):
    z = passes["depth"].astype(np.float64)
    ours = lumenrake.render_arrays({"depth": z}, black=2, white=40, bits=32)
    np.testing.assert_array_equal(ours, shot.render("depth", black=2, white=40, bits=32))
    aa = lumenrake.render_arrays({"depth": z, "dpaa": passes["dpaa"]}, antialias=True)
    np.testing.assert_array_equal(aa, shot.render("depth", antialias=True))


BAD_PASSES = [
    ({"normals": np.zeros((4, 4, 2), np.float32)}, "normals", "3 components, not 2"),
    ({"depth": np.zeros((4, 4), np.float32), "uv": np.zeros((5, 4, 2), np.float32)},
     "depth", "not the size of the others"),
    ({"depht": np.zeros((4, 4), np.float32)}, "depth", "not a channel kind"),
    ({"depth": np.zeros(4, np.float32)}, "depth", "expected \\(height, width\\)"),
    ({"uv": np.zeros((4, 4, 2), np.float32)}, "depth", "no .* pass|no pass|depth"),
    ({}, "depth", "none given"),
]


@pytest.mark.parametrize("given,channel,message", BAD_PASSES)
def test_passes_of_the_wrong_form_are_refused(given, channel, message):
    with pytest.raises((ValueError, lumenrake.Error), match=message):
        lumenrake.render_arrays(given, channel)
