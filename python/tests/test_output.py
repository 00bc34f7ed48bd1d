"""write_png and write_exr follow the tool's output rules: a file is
written whole or not at all, through a hidden temporary file renamed over
the target; a symlink is followed; the name's extension is the format's."""

import os

import numpy as np
import pytest

import lumenrake
from conftest import read_png, tool_error


@pytest.fixture(scope="module")
def depth(scene):
    return lumenrake.open(scene).render("depth")


def test_a_missing_folder_is_refused_as_the_tool_refuses_it(depth, scene, tmp_path):
    target = tmp_path / "no" / "depth.png"
    with pytest.raises(lumenrake.Error) as raised:
        lumenrake.write_png(depth, target)
    assert str(raised.value) == tool_error("render", scene, "-o", target)


def test_a_refused_write_leaves_the_old_file_and_no_temporary_one(depth, tmp_path):
    target = tmp_path / "depth.png"
    target.write_bytes(b"old")
    with pytest.raises(ValueError, match=r"depth\.png: PNG holds 8 or 16 bits"):
        lumenrake.write_png(depth.astype(np.float32), target)
    with pytest.raises(ValueError, match=r"pixels of dtype int64"):
        lumenrake.write_png(np.zeros((2, 2, 4), np.int64), target)
    with pytest.raises(ValueError, match=r"pixels of shape \(2, 2\)"):
        lumenrake.write_png(np.zeros((2, 2), np.uint8), target)
    with pytest.raises(ValueError, match=r"depth\.png: the file name must end in \.exr"):
        lumenrake.write_exr(depth, target)
    assert target.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["depth.png"]


def test_a_write_replaces_the_file_a_symlink_names(depth, tmp_path):
    real = tmp_path / "real.png"
    real.write_bytes(b"old")
    os.chmod(real, 0o640)
    link = tmp_path / "link.png"
    link.symlink_to(real)
    lumenrake.write_png(depth, link)
    assert link.is_symlink()
    assert oct(real.stat().st_mode & 0o777) == oct(0o640)
    np.testing.assert_array_equal(read_png(real)[..., 0], depth[..., 0])
    assert sorted(os.listdir(tmp_path)) == ["link.png", "real.png"]


def test_pixels_of_any_source_write_at_their_depth(tmp_path):
    rgb = np.zeros((3, 5, 3), np.uint16)
    rgb[..., 0] = 32768
    rgb[1, 2] = (100, 200, 300)
    lumenrake.write_png(rgb, tmp_path / "a.png")
    back = read_png(tmp_path / "a.png")
    assert back.shape == (3, 5, 3) and back.dtype == np.uint16
    assert tuple(back[0, 0]) == (65535, 0, 0)
    assert tuple(back[1, 2]) == tuple((v * 65535 + 16384) // 32768 for v in (100, 200, 300))
    # Strided arrays are taken as they are.
    lumenrake.write_png(np.zeros((6, 10, 4), np.uint8)[::2, ::2], tmp_path / "b.png")
    assert read_png(tmp_path / "b.png").shape == (3, 5, 1)
