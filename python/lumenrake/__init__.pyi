# Types of the lumenrake package (see __init__.py for the documentation).
import os
from typing import Dict, Iterable, List, Mapping, NamedTuple, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
CHANNELS: Tuple[str, ...]

_Path = Union[str, os.PathLike[str]]
_Window = Tuple[int, int, int, int]
_Maps = Mapping[str, Union[str, Iterable[str]]]
_Memory = Union[int, str, None]

class Error(Exception):
    """A file, pass or render the tool refuses, with the tool's message."""

class LumenrakeWarning(UserWarning): ...

class Points(NamedTuple):
    black: float
    white: float
    source: str  # "auto-range", "asked", "as-rendered" or "effect"
    note: str

class Render(np.ndarray):
    """(H, W, 4) RGBA: uint8 at 8 bits, uint16 (full 32768) at 16, float32 at 32."""
    points: Points

class File:
    def __init__(
        self,
        path: _Path,
        layer: Optional[str] = ...,
        view: Optional[str] = ...,
        *,
        maps: Optional[_Maps] = ...,
        max_memory: _Memory = ...,
        module: Optional[_Path] = ...,
    ) -> None: ...
    @property
    def path(self) -> str: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def channels(self) -> Dict[str, Tuple[str, ...]]: ...
    @property
    def unmapped(self) -> List[str]: ...
    @property
    def layers(self) -> List[str]: ...
    @property
    def layer(self) -> Optional[str]: ...
    @property
    def views(self) -> List[str]: ...
    @property
    def view(self) -> str: ...
    @property
    def notes(self) -> List[str]: ...
    @property
    def data_window(self) -> _Window: ...
    @property
    def display_window(self) -> _Window: ...
    def ids(self, channel: str = "object-id") -> Dict[int, str]: ...
    def render(
        self,
        channel: str = "depth",
        bits: int = 8,
        black: Optional[float] = None,
        white: Optional[float] = None,
        auto_range: Optional[float] = 0.1,
        invert: bool = False,
        clamp: bool = True,
        antialias: bool = False,
        downsample: int = 1,
        *,
        id_colours: bool = False,
        full_frame: bool = False,
    ) -> Render: ...
    def probe(
        self,
        x: int,
        y: int,
        channel: str = "depth",
        *,
        window: str = "layer",
        origin: str = "top-left",
        downsample: int = 1,
    ) -> Tuple[str, str]: ...
    def value(self, x: int, y: int, channel: str = "depth") -> Union[float, Tuple[float, ...]]: ...

def open(
    path: _Path,
    layer: Optional[str] = None,
    view: Optional[str] = None,
    *,
    maps: Optional[_Maps] = None,
    max_memory: _Memory = None,
    module: Optional[_Path] = None,
) -> File: ...
def render_arrays(
    passes: Mapping[str, npt.ArrayLike],
    channel: str = "depth",
    bits: int = 8,
    black: Optional[float] = None,
    white: Optional[float] = None,
    auto_range: Optional[float] = 0.1,
    invert: bool = False,
    clamp: bool = True,
    antialias: bool = False,
    downsample: int = 1,
    *,
    id_colours: bool = False,
    max_memory: _Memory = None,
    module: Optional[_Path] = None,
) -> Render: ...
def write_png(pixels: npt.NDArray[Union[np.uint8, np.uint16]], path: _Path) -> None: ...
def write_exr(pixels: npt.NDArray, path: _Path, *, grey: bool = False) -> None: ...
def sheet(
    path: _Path,
    *,
    auto_range: Optional[float] = None,
    id_colours: bool = False,
    layer: Optional[str] = None,
    view: Optional[str] = None,
    maps: Optional[_Maps] = None,
    max_memory: _Memory = None,
    module: Optional[_Path] = None,
) -> npt.NDArray[np.uint8]: ...
