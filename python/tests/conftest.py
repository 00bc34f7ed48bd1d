"""Fixtures of the package's tests: the built tool beside the package, a
small scene's passes written by the tool, and readers of the tool's PNG and
EXR outputs that share no code with it (pypng, and a scanline EXR reader
here)."""

import os
import pathlib
import shutil
import struct
import subprocess
import zlib

import numpy as np
import png
import pytest

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent


def tool_path() -> str:
    given = os.environ.get("LUMENRAKE_TOOL")
    if given:
        return given
    for preset in ("release", "debug", "asan"):
        candidate = REPO / "build" / preset / "cli" / "lumenrake"
        if candidate.exists():
            return str(candidate)
    pytest.exit("no lumenrake tool: set LUMENRAKE_TOOL", returncode=2)


def run_tool(*args, cwd=None, check=True):
    """The tool's exit code, standard output and standard error."""
    done = subprocess.run(
        [tool_path(), *map(str, args)], cwd=cwd, capture_output=True, text=True,
        timeout=300,
    )
    if check and done.returncode != 0:
        raise AssertionError(f"lumenrake {' '.join(map(str, args))}: {done.stderr}")
    return done


def tool_error(*args, cwd=None) -> str:
    """The one line a refusing tool prints, without its "lumenrake: "."""
    done = run_tool(*args, cwd=cwd, check=False)
    assert done.returncode != 0, done.stdout
    lines = [l for l in done.stderr.splitlines() if l.startswith("lumenrake: ")]
    assert lines, done.stderr
    return lines[-1][len("lumenrake: "):]


@pytest.fixture(scope="session")
def tool() -> str:
    return tool_path()


@pytest.fixture(scope="session")
def scene(tmp_path_factory) -> pathlib.Path:
    """A 160 x 90 demo scene's passes (every channel, and the anti-aliased
    depth), as the tool writes them."""
    folder = tmp_path_factory.mktemp("scene")
    run_tool("demo", "-o", folder / "demo-out", "--size", "160x90",
             "--scene-exr", folder / "shot.exr", "--jobs", "2")
    shutil.rmtree(folder / "demo-out")
    return folder / "shot.exr"


def read_png(path) -> np.ndarray:
    """(H, W, C) of the PNG's own samples (uint8 or uint16)."""
    width, height, rows, info = png.Reader(filename=str(path)).asDirect()
    planes = info["planes"]
    dtype = np.uint16 if info["bitdepth"] > 8 else np.uint8
    data = np.array([np.asarray(r, dtype=dtype) for r in rows], dtype=dtype)
    return data.reshape(height, width, planes)


_HALF, _FLOAT, _UINT = 1, 2, 0


def read_exr(path) -> dict:
    """A single-part scanline EXR (no, ZIPS or ZIP compression): its
    channels as float32 (H, W) arrays, and its "dataWindow",
    "displayWindow" and "compression" under those names."""
    data = pathlib.Path(path).read_bytes()
    magic, version = struct.unpack_from("<ii", data, 0)
    assert magic == 20000630 and version & 0x200 == 0, "scanline, single part"
    pos = 8
    attrs = {}
    while data[pos] != 0:
        end = data.index(b"\0", pos)
        name = data[pos:end].decode()
        tend = data.index(b"\0", end + 1)
        kind = data[end + 1:tend].decode()
        (size,) = struct.unpack_from("<i", data, tend + 1)
        attrs[name] = (kind, data[tend + 5:tend + 5 + size])
        pos = tend + 5 + size
    pos += 1
    channels = []
    raw = attrs["channels"][1]
    p = 0
    while raw[p] != 0:
        end = raw.index(b"\0", p)
        ptype, _, _, _ = struct.unpack_from("<iBBBBii", raw, end + 1)[:4]
        channels.append((raw[p:end].decode(), ptype))
        p = end + 1 + 16
    compression = attrs["compression"][1][0]
    box = struct.unpack("<iiii", attrs["dataWindow"][1])
    width, height = box[2] - box[0] + 1, box[3] - box[1] + 1
    lines = {0: 1, 2: 1, 3: 16}[compression]
    blocks = (height + lines - 1) // lines
    offsets = struct.unpack_from(f"<{blocks}Q", data, pos)
    sizes = {_HALF: 2, _FLOAT: 4, _UINT: 4}
    types = {_HALF: "<f2", _FLOAT: "<f4", _UINT: "<u4"}
    out = {name: np.zeros((height, width), np.float32) for name, _ in channels}
    for offset in offsets:
        y, size = struct.unpack_from("<ii", data, offset)
        chunk = data[offset + 8:offset + 8 + size]
        rows = min(lines, box[3] + 1 - y)
        expected = rows * width * sum(sizes[t] for _, t in channels)
        if compression != 0 and size < expected:
            t = np.frombuffer(zlib.decompress(chunk), np.uint8).astype(np.int32)
            # Undo the predictor, then the split into even and odd bytes.
            t = (np.cumsum(np.concatenate([[t[0]], t[1:] - 128])) % 256).astype(np.uint8)
            half = (len(t) + 1) // 2
            chunk = np.empty(len(t), np.uint8)
            chunk[0::2] = t[:half]
            chunk[1::2] = t[half:]
            chunk = chunk.tobytes()
        p = 0
        for r in range(rows):
            for name, ptype in channels:
                n = width * sizes[ptype]
                out[name][y - box[1] + r] = np.frombuffer(chunk[p:p + n], types[ptype])
                p += n
    out["dataWindow"] = box
    out["displayWindow"] = struct.unpack("<iiii", attrs["displayWindow"][1])
    out["compression"] = compression
    return out


def exr_rgba(path) -> np.ndarray:
    planes = read_exr(path)
    return np.stack([planes[c] for c in "RGBA"], axis=-1)


def _attr(name: str, kind: str, payload: bytes) -> bytes:
    return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(payload)) + payload


def write_exr(path, planes: dict, multi_view=None, origin=(0, 0), display=None) -> None:
    """A single-part scanline EXR of float channels, uncompressed: `planes`
    maps channel names to (H, W) arrays; `multi_view` lists the views of
    a multi-view file, the default first; a crop's data window starts at
    `origin` within the `display` window (min_x, min_y, max_x, max_y)."""
    names = sorted(planes)
    height, width = np.asarray(planes[names[0]]).shape
    x0, y0 = origin
    chlist = b"".join(n.encode() + b"\0" + struct.pack("<iBBBBii", _FLOAT, 0, 0, 0, 0, 1, 1)
                      for n in names) + b"\0"
    box = struct.pack("<iiii", x0, y0, x0 + width - 1, y0 + height - 1)
    frame = struct.pack("<iiii", *display) if display else box
    header = [
        _attr("channels", "chlist", chlist),
        _attr("compression", "compression", b"\0"),
        _attr("dataWindow", "box2i", box),
        _attr("displayWindow", "box2i", frame),
        _attr("lineOrder", "lineOrder", b"\0"),
        _attr("pixelAspectRatio", "float", struct.pack("<f", 1.0)),
        _attr("screenWindowCenter", "v2f", struct.pack("<ff", 0, 0)),
        _attr("screenWindowWidth", "float", struct.pack("<f", 1.0)),
    ]
    if multi_view:
        header.append(_attr("multiView", "stringvector", b"".join(
            struct.pack("<i", len(v)) + v.encode() for v in multi_view)))
    head = struct.pack("<ii", 20000630, 2) + b"".join(header) + b"\0"
    rows = []
    for y in range(height):
        data = b"".join(np.asarray(planes[n], "<f4")[y].tobytes() for n in names)
        rows.append(struct.pack("<ii", y0 + y, len(data)) + data)
    offset = len(head) + 8 * height
    offsets = []
    for row in rows:
        offsets.append(offset)
        offset += len(row)
    pathlib.Path(path).write_bytes(head + struct.pack(f"<{height}Q", *offsets) + b"".join(rows))
