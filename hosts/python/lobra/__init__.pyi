# Type stubs of the lobra package: each keyword with the values it takes.
import os
from typing import Any, Dict, Literal, NamedTuple, NoReturn, Optional, Protocol, Tuple, TypedDict, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

class LobraError(RuntimeError): ...
class LobraValueError(LobraError, ValueError): ...
class LobraOSError(LobraError, OSError): ...
class LobraFileNotFoundError(LobraOSError, FileNotFoundError): ...
class LobraIsADirectoryError(LobraOSError, IsADirectoryError): ...
class LobraNotADirectoryError(LobraOSError, NotADirectoryError): ...
class LobraPermissionError(LobraOSError, PermissionError): ...
class MeshWarning(UserWarning): ...

class MeshCheck(NamedTuple):
    finite: bool
    open_edges: int
    crowded_edges: int
    misoriented_edges: int
    pinched_vertices: int
    degenerate_triangles: int
    intersecting_pairs: int
    coplanar_pairs: int
    @property
    def closed(self) -> bool: ...
    @property
    def sound(self) -> bool: ...

class Facts(NamedTuple):
    rows: int
    points: int
    closed_profile: bool
    vertices: int
    triangles: int
    volume: float
    low: Tuple[float, float, float]
    high: Tuple[float, float, float]
    closed: bool
    flat: bool
    scale: float
    check: MeshCheck
    sound: bool
    precision: Literal["float", "double"]
    @property
    def size(self) -> Tuple[float, float, float]: ...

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

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

# A file object that save() writes the bytes to (open(..., "wb"), BytesIO).
class _WritesBytes(Protocol):
    def write(self, __data: bytes) -> Any: ...
_Precision = Literal["float", "double"]
# A format by its extension, in any case, with or without the dot: any text
# (a variable, Format.extension), since a name is checked when it is used
# (ValueError for one that lobra does not write).
_FormatName = str
# numpy's scalars are taken as Python's numbers are (np.float64 is a float).
# mypy takes a bool wherever it takes an int (bool is an int to it), so a
# bool given as a scale or height passes here and is refused when run.
_Integer = Union[int, np.integer[Any]]
_Number = Union[float, np.floating[Any], np.integer[Any]]
# A type or grid by number (a numpy integer too: checked when run) or by the
# name of its choice.
_Type = Union[Literal[0, 1, 2, 3, "solid", "ring", "shell", "wire"], np.integer[Any]]
_AspectRate = Union[Literal[0, 1, 2, "33x33", "65x17", "129x9"], np.integer[Any]]
_Size = Tuple[_Integer, _Integer]
_Count = Union[_Integer, str]
_Depth = Union[_Number, str]
_Crystallized = Union[bool, np.bool_, _Integer, str]
# With lenient=True any text is read as the same line of a settings file is.
_Lenient = Union[_Integer, np.bool_, str]

class Settings(TypedDict):
    type: int
    aspect_rate: int
    count: int
    depth: float
    crystallized: bool

@overload
def generate(
    *,
    lenient: Literal[False] = ...,
    type: Optional[_Type] = ...,
    aspect_rate: Optional[_AspectRate] = ...,
    count: Optional[_Count] = ...,
    depth: Optional[_Depth] = ...,
    crystallized: Optional[_Crystallized] = ...,
) -> Shape: ...
@overload
def generate(
    *,
    lenient: Literal[True],
    type: Optional[_Lenient] = ...,
    aspect_rate: Optional[_Lenient] = ...,
    count: Optional[_Lenient] = ...,
    depth: Optional[_Depth] = ...,
    crystallized: Optional[_Lenient] = ...,
) -> Shape: ...
# lenient given as a bool that is known only when run: the values it would
# take either way.
@overload
def generate(
    *,
    lenient: bool,
    type: Optional[_Type] = ...,
    aspect_rate: Optional[_AspectRate] = ...,
    count: Optional[_Count] = ...,
    depth: Optional[_Depth] = ...,
    crystallized: Optional[_Crystallized] = ...,
) -> Shape: ...
def read_settings(path: _Path) -> Settings: ...
def run_module(module_path: _Path, settings_path: Optional[_Path] = ...) -> Shape: ...

class Mesh:
    # Made by Shape.mesh() alone: no arguments make one.
    def __init__(self, __made_by_shape_mesh: NoReturn) -> None: ...
    # float32 for a float mesh, float64 for a double one.
    @property
    def vertices(self) -> npt.NDArray[np.floating[Any]]: ...
    @property
    def faces(self) -> npt.NDArray[np.uint32]: ...
    @property
    def precision(self) -> _Precision: ...
    @property
    def scale(self) -> float: ...
    @property
    def facts(self) -> Facts: ...

class Shape:
    # Made by generate() and run_module() alone: no arguments make one.
    def __init__(self, __made_by_generate: NoReturn) -> None: ...
    @property
    def grid(self) -> npt.NDArray[np.float64]: ...
    @property
    def closed_profile(self) -> bool: ...
    @property
    def name(self) -> str: ...
    @property
    def notes(self) -> Tuple[str, ...]: ...
    @property
    def settings(self) -> Optional[Settings]: ...
    @property
    def readings(self) -> Optional[Dict[str, str]]: ...
    def mesh(
        self,
        precision: _Precision = ...,
        scale: Optional[_Number] = ...,
        height: Optional[_Number] = ...,
        fit: Optional[_Number] = ...,
    ) -> Mesh: ...
    @property
    def facts(self) -> Facts: ...
    def facts_of(
        self,
        precision: _Precision = ...,
        scale: Optional[_Number] = ...,
        height: Optional[_Number] = ...,
        fit: Optional[_Number] = ...,
    ) -> Facts: ...
    def to_bytes(
        self,
        format: _FormatName,
        *,
        scale: Optional[_Number] = ...,
        height: Optional[_Number] = ...,
        fit: Optional[_Number] = ...,
        ascii: bool = ...,
        size: _Size = ...,
    ) -> bytes: ...
    def save(
        self,
        path: Union[_Path, _WritesBytes],
        *,
        format: Optional[_FormatName] = ...,
        scale: Optional[_Number] = ...,
        height: Optional[_Number] = ...,
        fit: Optional[_Number] = ...,
        ascii: bool = ...,
        size: _Size = ...,
    ) -> None: ...
    def __copy__(self) -> Shape: ...
    def __deepcopy__(self, memo: Dict[int, Any]) -> Shape: ...
