"""The example in docs/examples runs as written and flags what it says."""

import os
import subprocess
import sys

import numpy as np

from conftest import REPO, read_png, write_exr

SCRIPT = REPO / "docs" / "examples" / "depth_jumps.py"


def test_depth_jumps_flags_the_frames_whose_range_jumps(tmp_path):
    ramp = np.linspace(0, 1, 20 * 30, dtype=np.float32).reshape(20, 30)
    # Frames 1 to 5 drift slowly; frame 4 is twice as deep.
    for frame, (near, far) in enumerate([(5, 30), (5.2, 30.5), (5.4, 31), (10, 62), (5.8, 32)], 1):
        write_exr(tmp_path / f"shot.{frame:04d}.exr", {"Z": near + (far - near) * ramp})
    done = subprocess.run(
        [sys.executable, str(SCRIPT), str(tmp_path / "shot.####.exr"), "--png-dir",
         str(tmp_path / "flagged")],
        capture_output=True, text=True, timeout=120, env=dict(os.environ))
    assert done.returncode == 1, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "frame 1: depth 5 to 30"
    assert lines[3:5] == ["frame 4: depth 10 to 62", "  jump: 121% of frame 3's range (5.4 to 31)"]
    assert lines[-1] == "2 of 5 frames flagged: 4, 5"
    assert sorted(os.listdir(tmp_path / "flagged")) == ["depth.0004.png", "depth.0005.png"]
    assert read_png(tmp_path / "flagged" / "depth.0004.png").shape == (20, 30, 1)


def test_depth_jumps_passes_a_steady_sequence(tmp_path):
    z = np.linspace(2, 4, 8 * 8, dtype=np.float32).reshape(8, 8)
    for frame in (1, 2, 3):
        write_exr(tmp_path / f"steady.{frame:02d}.exr", {"Z": z + 0.01 * frame})
    done = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path / "steady.##.exr")],
                          capture_output=True, text=True, timeout=120, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "no jumps in 3 frames"
