#!/usr/bin/python3
"""Flags the frames of a rendered sequence whose depth range jumps.

A camera cut, a stray object close to the lens, or a frame rendered with the
wrong scene shows as a jump in the depth pass's range. For every frame of
PATTERN (its run of # is the frame number) this renders the depth through
the effect, as `lumenrake render` would, and takes the auto range the tool
chooses (black and white points, 0.1% left out at each end). A frame whose
near or far end moves by more than JUMP times the previous frame's range is
flagged. Exits with 1 when a frame is flagged, so that a publish hook can
stop on it.

    PYTHONPATH=build/release/python docs/examples/depth_jumps.py 'shot.####.exr'
    venv/bin/python docs/examples/depth_jumps.py 'shot.####.exr'   # the package installed in a venv
    PYTHONPATH=build/release/python docs/examples/depth_jumps.py 'shot.####.exr' --jump 0.1 --png-dir flagged
"""

import argparse
import glob
import os
import re
import sys

import lumenrake


def frames(pattern):
    """(frame number, path) of every file the pattern finds, in order."""
    run = re.search(r"#+", pattern)
    if not run:
        return [(0, pattern)]
    found = glob.glob(glob.escape(pattern[:run.start()]) + "[0-9]" * len(run.group())
                      + glob.escape(pattern[run.end():]))
    number = re.compile(re.escape(pattern[:run.start()]) + r"(\d+)" + re.escape(pattern[run.end():]))
    return sorted((int(number.fullmatch(p).group(1)), p) for p in found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pattern", help="frames such as shot.####.exr")
    parser.add_argument("--jump", type=float, default=0.25,
                        help="the share of the previous range an end may move (default 0.25)")
    parser.add_argument("--png-dir", help="also write each flagged frame's depth render here")
    args = parser.parse_args()

    found = frames(args.pattern)
    if not found:
        sys.exit(f"depth_jumps: no frames match {args.pattern}")
    flagged = []
    previous = None
    for number, path in found:
        depth = lumenrake.open(path).render("depth")
        near, far = depth.points.black, depth.points.white
        print(f"frame {number}: depth {near:.4g} to {far:.4g}")
        if previous is not None:
            span = max(previous[2] - previous[1], 1e-6)
            moved = max(abs(near - previous[1]), abs(far - previous[2]))
            if moved > args.jump * span:
                flagged.append(number)
                print(f"  jump: {moved / span:.0%} of frame {previous[0]}'s range "
                      f"({previous[1]:.4g} to {previous[2]:.4g})")
                if args.png_dir:
                    os.makedirs(args.png_dir, exist_ok=True)
                    lumenrake.write_png(depth, os.path.join(args.png_dir, f"depth.{number:04d}.png"))
        previous = (number, near, far)
    if flagged:
        print(f"{len(flagged)} of {len(found)} frames flagged: {', '.join(map(str, flagged))}")
        return 1
    print(f"no jumps in {len(found)} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
