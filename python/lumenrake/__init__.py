"""The Lumenrake effect from Python, on EXR files and on numpy arrays.

The real effect module runs in this process through the stand-in host, as
the ``lumenrake`` tool runs it, and gives the same pixels and the same
info-panel lines::

    import lumenrake

    shot = lumenrake.open("shot.exr")
    shot.channels                     # {'depth': ('Z',), 'normals': (...), ...}
    depth = shot.render("depth", bits=16)   # (H, W, 4) uint16, RGBA
    depth.points                      # Points(black=3.07..., white=15.39..., ...)
    shot.probe(640, 360, "object-id") # the info panel's two lines
    shot.value(640, 360, "depth")     # the file's own value there
    lumenrake.write_png(depth, "depth.png")

Errors are Python's: FileNotFoundError for a missing file, ValueError for
an option the tool refuses, lumenrake.Error for a file, pass or render it
refuses, each with the tool's message. The effect's own warnings (an option
it greys out, say) are Python warnings of the category LumenrakeWarning.
Decoding and rendering release the GIL: threads rendering different files
run side by side.
"""

from __future__ import annotations

import os
import warnings
from typing import Dict, Iterable, List, Mapping, NamedTuple, Optional, Tuple, Union

import numpy as np

from . import _lumenrake
from ._lumenrake import Error

__all__ = [
    "CHANNELS",
    "Error",
    "File",
    "LumenrakeWarning",
    "Points",
    "Render",
    "open",
    "render_arrays",
    "sheet",
    "write_exr",
    "write_png",
]

__version__: str = _lumenrake.__version__

#: The effect's channel popup, in popup order: the names ``channel=`` takes.
CHANNELS: Tuple[str, ...] = (
    "depth",
    "object-id",
    "uv",
    "normals",
    "coverage",
    "background",
    "unclamped",
    "material-id",
)

Window = Tuple[int, int, int, int]
PathLike = Union[str, "os.PathLike[str]"]


class LumenrakeWarning(UserWarning):
    """A warning of the effect or the tool: an option the effect greys out
    for the channel, a pass without finite values, and the like."""


class _ToolDefault(float):
    """The auto range's default share, 0.1%, applied where the tool applies
    it: to depth when neither point is given."""

    def __repr__(self) -> str:
        return "0.1"


_TOOL_AUTO_RANGE = _ToolDefault(0.1)


class Points(NamedTuple):
    """The black and white points a render used, and where they came from:
    ``"auto-range"`` (the shown pass's range), ``"asked"`` (``black=`` or
    ``white=``), ``"as-rendered"`` (0 to 1, for the unclamped colour) or
    ``"effect"`` (the effect's declared defaults, which play no part for
    most channels). ``note`` is the line the tool prints about points it
    chose ("black 5.02, white 30.98: the auto range of depth (...)"), empty
    when it chose none."""

    black: float
    white: float
    source: str
    note: str


class Render(np.ndarray):
    """What the effect rendered: a (height, width, 4) array of red, green,
    blue and alpha, rows top to bottom; uint8 (full 255) at 8 bits, uint16
    (full 32768, the effect's own scale) at 16 bits, float32 (full 1.0) at
    32 bits. ``points`` tells which black and white points were used.
    A render of a file carries the file's windows and frame attributes,
    which write_exr keeps."""

    points: Points
    _facts: Optional[_lumenrake.Facts]

    def __new__(cls, pixels: np.ndarray, points: Points, facts=None) -> "Render":
        out = np.asarray(pixels).view(cls)
        out.points = points
        out._facts = facts
        return out

    def __array_finalize__(self, obj) -> None:
        if obj is None:
            return
        self.points = getattr(obj, "points", None)
        # A slice or a copy of another shape no longer fits the windows.
        facts = getattr(obj, "_facts", None)
        self._facts = facts if getattr(obj, "shape", None) == self.shape else None

    def __repr__(self) -> str:
        if self.ndim != 3:
            return np.asarray(self).__repr__()
        h, w = self.shape[:2]
        p = self.points
        where = "" if p is None else f", black={p.black:g}, white={p.white:g} ({p.source})"
        return f"<lumenrake.Render {w} x {h} {self.dtype}{where}>"


def _text_path(path: PathLike) -> str:
    return os.fspath(path)


def _auto_range_text(auto_range) -> Tuple[str, bool]:
    """(the tool's --auto-range text, whether the tool chooses the points)"""
    if auto_range is _TOOL_AUTO_RANGE:
        return "", True
    if auto_range is None:
        return "", False
    if isinstance(auto_range, bool) or not isinstance(auto_range, (int, float)):
        raise ValueError(
            f"auto_range={auto_range!r}: expected the percentage left out at each end, "
            "0 to under 50, or None"
        )
    return repr(float(auto_range)), True


def _memory_text(max_memory) -> Optional[str]:
    if max_memory is None:
        return None
    if isinstance(max_memory, bool):
        raise ValueError(f"max_memory={max_memory!r}: expected bytes or a size such as '2G'")
    if isinstance(max_memory, int):
        return str(max_memory)
    return str(max_memory)


def _maps_list(maps: Optional[Mapping[str, Union[str, Iterable[str]]]]) -> List[str]:
    out = []
    for kind, names in (maps or {}).items():
        if isinstance(names, str):
            names = [names]
        out.append(f"{kind}={','.join(names)}")
    return out


def _warn(lines: Iterable[str], stacklevel: int) -> None:
    for line in lines:
        warnings.warn(line, LumenrakeWarning, stacklevel=stacklevel)


def _render_result(result) -> Render:
    pixels, black, white, source, note, warned, facts = result
    _warn(warned, 4)
    return Render(pixels, Points(black, white, source, note), facts)


class File:
    """An OpenEXR file opened once: its headers read, its passes mapped to
    the effect's channels as the tool maps them. Pixels are decoded for each
    render, probe or value, only those needed. Calls on one File run one at
    a time; Files in different threads run side by side."""

    def __init__(
        self,
        path: PathLike,
        layer: Optional[str] = None,
        view: Optional[str] = None,
        *,
        maps: Optional[Mapping[str, Union[str, Iterable[str]]]] = None,
        max_memory: Union[int, str, None] = None,
        module: Optional[PathLike] = None,
    ) -> None:
        self._file = _lumenrake.OpenFile(
            _text_path(path),
            layer,
            view,
            _maps_list(maps),
            _memory_text(max_memory),
            _text_path(module) if module is not None else "",
        )

    @property
    def path(self) -> str:
        """The file's path as given."""
        return self._file.path

    @property
    def width(self) -> int:
        """The layer's width: the data window's."""
        return self._file.width

    @property
    def height(self) -> int:
        """The layer's height: the data window's."""
        return self._file.height

    @property
    def channels(self) -> Dict[str, Tuple[str, ...]]:
        """The channel types the file has passes for (the popup's names, and
        ``"dpaa"`` for the anti-aliased depth), each with its source
        channels in component order."""
        return dict(self._file.channels)

    @property
    def unmapped(self) -> List[str]:
        """The file channels no pass uses."""
        return list(self._file.unmapped)

    @property
    def layers(self) -> List[str]:
        """The named view layers of the view used ("<layer>.<pass>.<channel>"),
        in the file's order, as the file spells them."""
        return list(self._file.layers)

    @property
    def layer(self) -> Optional[str]:
        """The view layer the passes found by name come from: ``layer=``, else
        the one that maps the most channel types; None when no pass is found
        by name."""
        return self._file.layer

    @property
    def views(self) -> List[str]:
        """The file's views, the default first; empty for a file of one view."""
        return list(self._file.views)

    @property
    def view(self) -> str:
        """The view whose channels the passes come from: ``view=``, else the
        file's default; empty for a file of one view."""
        return self._file.view

    @property
    def notes(self) -> List[str]:
        """What the mapping chose that was not asked for, as the tool notes
        it: the default view, the layer picked, a map across layers."""
        return list(self._file.notes)

    @property
    def data_window(self) -> Window:
        """(min_x, min_y, max_x, max_y), inclusive: where the layer's pixels
        sit."""
        return self._file.facts.data_window

    @property
    def display_window(self) -> Window:
        """(min_x, min_y, max_x, max_y), inclusive: the frame."""
        return self._file.facts.display_window

    def ids(self, channel: str = "object-id") -> Dict[int, str]:
        """The names of the IDs an object-id or material-id render shows,
        where the pass is a Cryptomatte layer: ID n (1 to N) is the n-th
        name of its manifest, as ``lumenrake channels --ids`` lists them
        (0: no coverage; IDs above N are hashes the manifest lacks). Empty
        when the pass holds the file's own ID numbers, or there is none."""
        return dict(self._file.ids(channel))

    def render(
        self,
        channel: str = "depth",
        bits: int = 8,
        black: Optional[float] = None,
        white: Optional[float] = None,
        auto_range: Optional[float] = _TOOL_AUTO_RANGE,
        invert: bool = False,
        clamp: bool = True,
        antialias: bool = False,
        downsample: int = 1,
        *,
        id_colours: bool = False,
        full_frame: bool = False,
    ) -> Render:
        """The channel through the effect, as ``lumenrake render`` renders
        it: a (H, W, 4) RGBA array of uint8, uint16 (full 32768) or float32
        at 8, 16 or 32 bits.

        Points: ``black`` and ``white`` go to the effect as given; else the
        tool chooses (the auto range for depth, 0 to 1 for the unclamped
        colour). ``auto_range=P`` asks for the auto range with P% left out
        at each end for any channel (the default, 0.1, is the tool's share
        for depth); ``auto_range=None`` keeps the effect's declared points.
        ``downsample=N`` renders at 1/N resolution; ``id_colours`` colours
        object and material IDs as the tool's --id-colours does;
        ``full_frame`` places a crop's render in its display window, the
        effect's output for no channel around it, as --full-frame does."""
        text, tool = _auto_range_text(auto_range)
        return _render_result(
            self._file.render(
                channel, bits, black, white, text, tool, invert, clamp, antialias,
                id_colours, downsample, full_frame,
            )
        )

    def probe(
        self,
        x: int,
        y: int,
        channel: str = "depth",
        *,
        window: str = "layer",
        origin: str = "top-left",
        downsample: int = 1,
    ) -> Tuple[str, str]:
        """The two lines the effect writes to the info panel for a click at
        layer pixel (x, y), as ``lumenrake probe`` prints them. ``window``
        is ``"layer"`` or ``"comp"``; ``origin`` ``"top-left"`` or
        ``"bottom-left"``."""
        if window not in ("layer", "comp"):
            raise ValueError(f"window={window!r}: expected 'layer' or 'comp'")
        if origin not in ("top-left", "bottom-left"):
            raise ValueError(f"origin={origin!r}: expected 'top-left' or 'bottom-left'")
        first, second, warned = self._file.probe(
            x, y, channel, window == "comp", origin == "bottom-left", downsample
        )
        _warn(warned, 3)
        return first, second

    def value(self, x: int, y: int, channel: str = "depth") -> Union[float, Tuple[float, ...]]:
        """The file's own value of the channel's pass at layer pixel (x, y),
        full precision: a float for a one-component pass, else a tuple in
        component order."""
        values = self._file.value(x, y, channel)
        return values[0] if len(values) == 1 else tuple(values)

    def __repr__(self) -> str:
        kinds = ", ".join(self._file.channels)
        return f"<lumenrake.File {self.path!r} {self.width} x {self.height}: {kinds}>"


def open(
    path: PathLike,
    layer: Optional[str] = None,
    view: Optional[str] = None,
    *,
    maps: Optional[Mapping[str, Union[str, Iterable[str]]]] = None,
    max_memory: Union[int, str, None] = None,
    module: Optional[PathLike] = None,
) -> File:
    """Opens an OpenEXR file: ``layer`` picks a view layer as the tool's
    --layer does, ``view`` a view of a multi-view file as --view does, ``maps`` overrides the pass mapping as --map does
    (``{"depth": "Z2"}``), ``max_memory`` bounds what a render may hold
    (bytes, or a size such as ``"1.5G"``; default: half the machine's
    memory), ``module`` names the effect module (default: the package's)."""
    return File(path, layer, view, maps=maps, max_memory=max_memory, module=module)


def render_arrays(
    passes: Mapping[str, np.ndarray],
    channel: str = "depth",
    bits: int = 8,
    black: Optional[float] = None,
    white: Optional[float] = None,
    auto_range: Optional[float] = _TOOL_AUTO_RANGE,
    invert: bool = False,
    clamp: bool = True,
    antialias: bool = False,
    downsample: int = 1,
    *,
    id_colours: bool = False,
    max_memory: Union[int, str, None] = None,
    module: Optional[PathLike] = None,
) -> Render:
    """The effect on passes already in memory, as File.render renders a
    file's. ``passes`` maps channel types to float arrays (others are
    converted to float32), all of one height and width, rows top to bottom:

    - ``"depth"``, ``"dpaa"`` (anti-aliased depth), ``"coverage"``,
      ``"object-id"``, ``"material-id"``: (H, W);
    - ``"uv"``: (H, W, 2);
    - ``"normals"``, ``"background"`` (0 to 1), ``"unclamped"``: (H, W, 3).

    IDs are rounded and clamped as the tool clamps a file's."""
    text, tool = _auto_range_text(auto_range)
    return _render_result(
        _lumenrake.render_planes(
            dict(passes), channel, bits, black, white, text, tool, invert, clamp,
            antialias, id_colours, downsample, _memory_text(max_memory),
            _text_path(module) if module is not None else "",
        )
    )


def write_png(pixels: np.ndarray, path: PathLike) -> None:
    """Writes a (H, W, 4) or (H, W, 3) array of uint8 or uint16 (full 32768,
    as a 16-bit render holds it) as the tool writes a render: greyscale when
    red, green and blue agree, 16-bit components scaled to 65535, through a
    hidden temporary file renamed over ``path`` when complete."""
    _lumenrake.write_pixels(np.asarray(pixels), _text_path(path), "png", None, False)


def write_exr(pixels: np.ndarray, path: PathLike, *, grey: bool = False) -> None:
    """Writes a (H, W, 4) or (H, W, 3) array as a float RGBA EXR as the tool
    writes a render (uint8 and uint16 divided by their full value, 255 and
    32768), keeping a file render's windows and frame attributes, through a
    hidden temporary file renamed over ``path`` when complete. ``grey``
    writes one Y channel, for a grey render."""
    facts = getattr(pixels, "_facts", None)
    _lumenrake.write_pixels(np.asarray(pixels), _text_path(path), "exr", facts, grey)


def sheet(
    path: PathLike,
    *,
    auto_range: Optional[float] = None,
    id_colours: bool = False,
    layer: Optional[str] = None,
    view: Optional[str] = None,
    maps: Optional[Mapping[str, Union[str, Iterable[str]]]] = None,
    max_memory: Union[int, str, None] = None,
    module: Optional[PathLike] = None,
) -> np.ndarray:
    """The tool's contact sheet of the file (``lumenrake sheet``): every
    channel it holds at 8 bits, labelled, as a (H, W, 4) uint8 array.
    ``auto_range=P`` sets the depth's share left out at each end and
    auto-ranges the unclamped colour too, as --auto-range=P does."""
    text = "" if auto_range is None else _auto_range_text(auto_range)[0]
    return _lumenrake.sheet(
        _text_path(path), text, id_colours, layer, view, _maps_list(maps),
        _memory_text(max_memory), _text_path(module) if module is not None else "",
    )
