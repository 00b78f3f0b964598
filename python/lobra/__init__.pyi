# Type stubs of the lobra package.
import os
from typing import NamedTuple, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

class LobraError(RuntimeError): ...

class Facts:
    rows: int
    points: int
    closed_profile: bool
    vertices: int
    triangles: int
    volume: float
    low: Tuple[float, float, float]
    high: Tuple[float, float, float]
    size: Tuple[float, float, float]
    closed: bool
    flat: bool
    scale: float

class Mesh:
    vertices: npt.NDArray[np.float64]
    faces: npt.NDArray[np.uint32]

class Setting(NamedTuple):
    key: str
    name: str
    kind: str
    default: float
    low: float
    high: float
    step: float
    description: str
    unit: str
    choices: Tuple[Tuple[str, str], ...]

class Format(NamedTuple):
    extension: str
    label: str
    description: str
    kind: str
    precision: str
    unit: str
    available: bool

SETTINGS: Tuple[Setting, ...]
FORMATS: Tuple[Format, ...]

_Value = Union[int, float, bool, str]
_Path = Union[str, os.PathLike[str]]

def generate(
    *,
    type: Optional[_Value] = ...,
    aspect_rate: Optional[_Value] = ...,
    count: Optional[_Value] = ...,
    depth: Optional[_Value] = ...,
    crystallized: Optional[_Value] = ...,
) -> Shape: ...
def read_settings(path: _Path) -> dict[str, Union[int, float, bool]]: ...
def run_module(module_path: _Path, settings_path: Optional[_Path] = ...) -> Shape: ...

class Shape:
    @property
    def grid(self) -> npt.NDArray[np.float64]: ...
    @property
    def closed_profile(self) -> bool: ...
    @property
    def name(self) -> str: ...
    @property
    def settings(self) -> Optional[dict[str, Union[int, float, bool]]]: ...
    @property
    def readings(self) -> Optional[dict[str, str]]: ...
    def mesh(self, precision: str = ..., scale: Optional[float] = ..., height: Optional[float] = ...) -> Mesh: ...
    @property
    def facts(self) -> Facts: ...
    def facts_of(self, precision: str = ..., scale: Optional[float] = ..., height: Optional[float] = ...) -> Facts: ...
    def to_bytes(
        self,
        format: str,
        *,
        scale: Optional[float] = ...,
        height: Optional[float] = ...,
        ascii: bool = ...,
        size: Tuple[int, int] = ...,
    ) -> bytes: ...
    def save(
        self,
        path: _Path,
        *,
        format: Optional[str] = ...,
        scale: Optional[float] = ...,
        height: Optional[float] = ...,
        ascii: bool = ...,
        size: Tuple[int, int] = ...,
    ) -> None: ...
