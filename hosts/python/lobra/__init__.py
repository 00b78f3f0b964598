"""Lobed solids of revolution, from Python.

Lobra makes the shapes of the Lobra plug-in module: a band of rows swept once
around the z axis whose outer radius rises and falls in lobes, with a solid,
ring, shell or wire cross-section. This package stands on the same library
as the ``lobra`` command and the customizer page, so it reads values, builds
meshes and writes files exactly as they do::

    import lobra
    shape = lobra.generate(type="ring", count=3, depth=32.0, crystallized=False)
    shape.grid                  # numpy (rows, points, 3), a view, no copy
    m = shape.mesh()            # m.vertices (n, 3), m.faces (k, 3)
    shape.save("ring.3mf", height=40)

Settings are given by keyword, the settings file's keys in snake case:
``type``, ``aspect_rate``, ``count``, ``depth`` and ``crystallized``
(``SETTINGS`` describes each). Numbers are taken as they are; texts
(``count="$1F"``, ``depth="12,5"``) are trimmed and unquoted as a line of a
settings file is, then read by the module's rules, with the decimal separator
of the user's locale; ``type`` and ``aspect_rate`` also take their choices'
names (``"ring"``), with or without ``lenient``. A value that the module
would not read (a count beyond 32 bits, a depth that is not finite or beyond
the doubles, ``count="three"``, a type it has no shape for) raises
:class:`ValueError` naming the keyword and the reason. With ``lenient=True``
such a value gives the module's default instead, exactly as the same value in
a settings file does.

Paths may be ``str``, ``bytes`` or any ``os.PathLike``, in any encoding the
file system takes.

Errors raise :class:`LobraError`, :class:`ValueError`, :class:`TypeError` or
:class:`OSError` with the one-line message that ``lobra`` prints. A file or
folder that is missing, a folder where a file is wanted and a file that may
not be read raise the :class:`OSError` that ``open`` raises for it
(:class:`FileNotFoundError`, :class:`IsADirectoryError`,
:class:`PermissionError`, :class:`NotADirectoryError`, or an
:class:`OSError` of the system's errno), as lobra's own subclasses of
:class:`LobraOSError`, which are :class:`LobraError` too; a coordinate that a format
cannot hold (a depth or scale too large or too small for 32-bit floats)
raises :class:`LobraValueError`, a :class:`ValueError` and a
:class:`LobraError`. A mesh that
is not sound (one that crosses, overlaps or touches itself, has holes or
faces without area) is given and written all the same, since it is the
grid's true mesh, with a :class:`MeshWarning` that says what is wrong and
where it begins; ``warnings.simplefilter("error", lobra.MeshWarning)`` turns
that into an error, and then nothing is written. A module file that crashes
inside :func:`run_module` takes the Python process with it, as it would take
any host that loads it.

Shapes and meshes are values: two of the same settings (or, from modules,
of the same grid) are equal and hash alike, and so are a shape and its
unpickled or copied self and ``eval(repr(shape))``. Shapes, meshes and facts
pickle (a generated shape by its settings, a module's by its grid), so they
travel to ``multiprocessing`` workers.
"""

from __future__ import annotations

import errno
import io
import os
import stat
import sys
import tempfile
import warnings
from typing import Any, Dict, List, NamedTuple, Optional, Tuple, TypedDict, Union

import numpy as np

from . import _lobra
from ._lobra import LobraError, LobraValueError
from ._values import (_is_bool, _is_utf8, _number, _path_bytes, _picture_size, _precision, _refusal,
                      _settings_file_bytes, _shown, _text_of, _type_name)

__all__ = [
    "FORMATS",
    "SETTINGS",
    "Facts",
    "Format",
    "LobraError",
    "LobraFileNotFoundError",
    "LobraIsADirectoryError",
    "LobraNotADirectoryError",
    "LobraOSError",
    "LobraPermissionError",
    "LobraValueError",
    "Mesh",
    "MeshCheck",
    "MeshWarning",
    "Setting",
    "Settings",
    "Shape",
    "generate",
    "read_settings",
    "run_module",
]

__version__ = "1.0.0"


class LobraOSError(LobraError, OSError):
    """A file or folder that the library cannot read, as the OSError that
    ``open`` raises for it: ``errno`` and ``filename`` set, and the message
    lobra prints. The base of the four below, and itself raised for other
    faults of the system (a loop of symbolic links, a name too long)."""

    def __init__(self, code: int, message: str, filename: Any = None):
        OSError.__init__(self, code, message, filename)

    def __str__(self) -> str:
        return str(self.strerror)


class LobraFileNotFoundError(LobraOSError, FileNotFoundError):
    """A settings file or module file that is not there, or a file to write
    in a folder that is not."""


class LobraIsADirectoryError(LobraOSError, IsADirectoryError):
    """A folder given as a settings file, a module file or a file to write."""


class LobraNotADirectoryError(LobraOSError, NotADirectoryError):
    """A path that runs through a file as if it were a folder."""


class LobraPermissionError(LobraOSError, PermissionError):
    """A settings file or module file that this user may not read, or a file
    or folder that save() may not write."""


def _os_fault(error: LobraError, raw: bytes, path: Any) -> LobraError:
    """The library's refusal of a file it cannot read as the OSError subclass
    that names the reason, found once the library has refused it; the same
    error when the file is there and readable (not a module, say)."""
    message = str(error)
    try:
        info = os.stat(raw)
    except FileNotFoundError:
        return LobraFileNotFoundError(errno.ENOENT, message, path)
    except NotADirectoryError:
        return LobraNotADirectoryError(errno.ENOTDIR, message, path)
    except PermissionError:
        return LobraPermissionError(errno.EACCES, message, path)
    except OSError as fault:  # a loop of links, a name too long: as the system says
        return LobraOSError(fault.errno, message, path)
    if stat.S_ISDIR(info.st_mode):
        return LobraIsADirectoryError(errno.EISDIR, message, path)
    if not os.access(raw, os.R_OK):
        return LobraPermissionError(errno.EACCES, message, path)
    return error


# The kinds of OSError that open() raises, as lobra's own.
_OS_ERROR_KINDS = {errno.ENOENT: LobraFileNotFoundError, errno.EISDIR: LobraIsADirectoryError,
                   errno.ENOTDIR: LobraNotADirectoryError, errno.EACCES: LobraPermissionError,
                   errno.EPERM: LobraPermissionError}


def _os_error(error: OSError, raw: bytes) -> OSError:
    """An OSError that names the user's path in lobra's words."""
    reason = error.strerror or str(error)
    return OSError(error.errno, f"cannot write '{_shown(raw)}': {reason}")


def _folder_refusal(raw: bytes, real: bytes, code: int) -> OSError:
    """The folder that takes no new file, named, since the file is written as
    a new one there (and an existing one replaced by it)."""
    folder = os.path.dirname(real) or b"."
    if folder == os.path.dirname(os.path.abspath(raw)):
        folder = os.path.dirname(raw) or b"."  # as the user named it
    reason = f"takes no new files ({os.strerror(code)})"
    if os.path.isfile(real):
        return OSError(code, f"cannot write '{_shown(raw)}': it is replaced by a new file made in its folder "
                             f"'{_shown(folder)}', which {reason}")
    return OSError(code, f"cannot write '{_shown(raw)}': its folder '{_shown(folder)}' {reason}")


def _raise_write_fault(fault: Optional[Tuple[int, str, bool, bytes]], raw: bytes) -> None:
    """Raises what the library found that keeps `raw` from being written, as
    the OSError of its code; nothing when it found nothing."""
    if fault is None:
        return
    code, message, folder_refused, target = fault
    if folder_refused:
        raise _folder_refusal(raw, os.path.realpath(target), code)
    raise OSError(code, message)


def _check_writable(raw: bytes) -> None:
    """Refuses, before any bytes are made, what lobra refuses as an output
    (the library's checks): a file that this user may not write, a folder
    that takes no new files, a folder as the file, a link that another user
    made in a shared folder; so that a file that is not written is not
    warned of."""
    _raise_write_fault(_lobra.check_output(raw), raw)


def _write_whole(raw: bytes, data: bytes) -> None:
    """Writes `data` to `raw` whole or not at all, as lobra writes its
    outputs (the library writes it, without the GIL): into a temporary file
    beside it, which then replaces it with its mode, owner and extended
    attributes; a device, a FIFO or a descriptor of this process in place,
    after what Python's own streams hold."""
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None:
                stream.flush()
        except (AttributeError, OSError, ValueError):
            pass
    _raise_write_fault(_lobra.write_output(raw, data), raw)


def _write_fault(error: OSError, raw: bytes, path: Any) -> OSError:
    """A file that save() cannot write, as the OSError that open() raises
    for it, naming the path as given and saying what lobra says; a kind of
    its own that Python has for the errno (BrokenPipeError, say) stays."""
    said = str(error.strerror)
    message = said if said.startswith("cannot write '") else str(_os_error(error, raw).strerror)
    kind = _OS_ERROR_KINDS.get(error.errno) if error.errno is not None else None
    if kind is None and type(OSError(error.errno, message)) is not OSError:
        return type(error)(error.errno, message)
    return (kind or LobraOSError)(error.errno, message, path)


class MeshWarning(UserWarning):
    """A mesh that is not sound: it crosses, overlaps or touches itself, has
    holes, faces without area or coordinates that are not finite, and a slicer
    may print it wrong. The message says what is wrong in plain words, and,
    where the settings tell it, the cause and the Depth at which it begins."""


class Setting(NamedTuple):
    """One setting of the settings table."""

    key: str  #: as the settings file writes it: Aspect rate
    name: str  #: the keyword name: "aspect_rate"
    kind: str  #: "integer", "number" or "boolean"
    default: float  #: the module's default
    low: float  #: the range a control should offer (any value is read)
    high: float
    step: float
    description: str
    unit: str  #: "" when none
    choices: Tuple[Tuple[str, str], ...]  #: (name, label) of the values 0, 1, ...


class Settings(TypedDict):
    """The settings of a shape by keyword name, as :func:`read_settings` and
    :attr:`Shape.settings` give them: the values the module reads, which may
    lie outside the choices (a file's ``Type=7``), so that
    ``generate(lenient=True, **settings)`` is the shape the module makes."""

    type: int
    aspect_rate: int
    count: int
    depth: float
    crystallized: bool


class Format(NamedTuple):
    """One format of the format table."""

    extension: str  #: "stl"
    label: str  #: "STL"
    description: str
    kind: str  #: "mesh", "picture" or "grid"
    precision: str  #: "float" or "double": what the file stores
    unit: str
    available: bool  #: this build writes it


class MeshCheck(NamedTuple):
    """What the exact check of a mesh found. A sound mesh is a closed,
    2-manifold, consistently oriented surface whose triangles all have area
    and meet only at the vertices and edges they share; each count is one way
    a mesh falls short of that. No tolerance decides any of them."""

    finite: bool
    open_edges: int
    crowded_edges: int
    misoriented_edges: int
    pinched_vertices: int
    degenerate_triangles: int
    intersecting_pairs: int
    coplanar_pairs: int

    # The verdicts are the library's (lobra::MeshCheck), not repeated here.
    @property
    def closed(self) -> bool:
        """Every edge belongs to exactly two triangles that run it both ways."""
        return bool(_lobra.check_verdict(*self)[0])

    @property
    def sound(self) -> bool:
        """Finite, closed, no pinched vertex, every triangle with area, no two that meet."""
        return bool(_lobra.check_verdict(*self)[1])


class Facts(NamedTuple):
    """What a mesh holds, as a file written from it holds it."""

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
    precision: str

    @property
    def size(self) -> Tuple[float, float, float]:
        """The bounding box's size in x, y, z."""
        return (self.high[0] - self.low[0], self.high[1] - self.low[1], self.high[2] - self.low[2])


def _document(cls: Any, docs: Dict[str, str]) -> None:
    for name, doc in docs.items():
        getattr(cls, name).__doc__ = doc


_document(MeshCheck, {
    "finite": "Every coordinate is a finite number (else no geometric counts)",
    "open_edges": "Edges of one triangle: the rims of holes",
    "crowded_edges": "Edges of more than two triangles",
    "misoriented_edges": "Edges that both their triangles run the same way",
    "pinched_vertices": "Vertices whose triangles form more than one fan",
    "degenerate_triangles": "Triangles whose corners lie on one line (or repeat)",
    "intersecting_pairs": "Pairs of triangles that cross, overlap or touch away from what they share",
    "coplanar_pairs": "Of those, pairs that lie in one plane",
})
_document(Facts, {
    "rows": "Rows of the grid",
    "points": "Points in each row",
    "closed_profile": "Each row's profile is a closed loop",
    "vertices": "Vertices of the welded mesh",
    "triangles": "Triangles of the mesh",
    "volume": "Enclosed volume (may be inf or nan for a degenerate shape)",
    "low": "Smallest x, y, z over finite vertices",
    "high": "Largest x, y, z over finite vertices",
    "closed": "A closed, consistently oriented surface with finite coordinates",
    "flat": "The bounding box has no volume: a line, a plane or a point",
    "scale": "The scale the mesh was built at",
    "precision": "The mesh these facts are of: 'float' (as STL, 3MF and glTF store it) or 'double' (OBJ, PLY)",
    "check": "The exact check of the surface: a MeshCheck",
    "sound": "The check's verdict: a mesh that is not sound may print wrong",
})


def _facts_of(d: Dict[str, Any], precision: str) -> Facts:
    # The facts asked for here always hold the check.
    return Facts(**{**d, "check": MeshCheck(**d["check"]), "precision": precision})


#: The settings, in the module's order.
SETTINGS: Tuple[Setting, ...] = tuple(Setting(**row) for row in _lobra.SETTINGS)

#: The formats that :meth:`Shape.save` and :meth:`Shape.to_bytes` write.
FORMATS: Tuple[Format, ...] = tuple(Format(**row) for row in _lobra.FORMATS)

_NAMES = tuple(s.name for s in SETTINGS)
# The picture's size when none is given: the library's.
_PICTURE_SIZE: Tuple[int, int] = _lobra.PICTURE_SIZE
_Value = Union[int, float, bool, str]
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


# ---------------------------------------------------------------------------
# Setting values


def _settings_dict(settings: Tuple[int, int, int, float, bool]) -> Settings:
    type_, aspect_rate, count, depth, crystallized = settings
    return Settings(type=type_, aspect_rate=aspect_rate, count=count, depth=depth, crystallized=crystallized)


def generate(*, lenient: bool = False, **settings: Optional[_Value]) -> "Shape":
    """Generate a shape with the built-in generator.

    Keywords are the settings' names (see :data:`SETTINGS`); a missing or
    ``None`` keyword keeps the module's default. Texts are trimmed and
    unquoted as a line of a settings file is, then read by the module's
    rules; ``type`` and ``aspect_rate`` also take their choices' names
    (lenient or not). The result's grid is the grid the module makes from a
    settings file holding the same values, bit for bit.

    Raises ValueError, naming the keyword and the reason, for a value that
    the module would not read (it would use its default) and for a type or
    grid that it has no shape for; with ``lenient=True`` those give what the
    module gives for the same line of a settings file. Raises TypeError for
    an unknown keyword or a value of the wrong type. Runs without the GIL.
    """
    if not _is_bool(lenient):
        raise TypeError(f"lenient takes True or False, not {lenient!r}")
    unknown = [name for name in settings if name not in _NAMES]
    if unknown:
        raise TypeError(f"unknown setting {unknown[0]!r}; the settings are: {', '.join(_NAMES)}")
    separator = chr(_lobra.locale_separator())
    texts = [b"" if settings.get(s.name) is None else _text_of(s, settings[s.name], separator, bool(lenient))
             for s in SETTINGS]
    parsed, readings, cut = _lobra.parse_texts(texts, ord(separator))
    if not lenient:
        for k, setting in enumerate(SETTINGS):
            why = _refusal(setting, settings.get(setting.name), texts[k], readings[k], cut[k], separator)
            if why is not None:
                raise ValueError(why + " (lenient=True allows that)")
            if setting.choices and not 0 <= parsed[k] < len(setting.choices):
                names = ", ".join(f"{n} ({name})" for n, (name, _label) in enumerate(setting.choices))
                raise ValueError(f"{setting.name}={settings.get(setting.name)!r} is none of the module's: {names}")
    return Shape._of(_lobra.generate(parsed), tuple(readings), None)


# ---------------------------------------------------------------------------
# Settings files and modules


def _read_settings_tuple(raw: bytes, path: Any) -> Tuple[Tuple[int, int, int, float, bool], List[str]]:
    # The library reads a name that is not UTF-8 by its bytes.
    try:
        return _lobra.read_settings(raw)
    except LobraError as error:
        raise _os_fault(error, raw, path) from None


def read_settings(path: _Path) -> Settings:
    """The settings that the module reads from a settings file.

    Returns a dict by keyword name (a :class:`Settings`).
    ``generate(lenient=True, **settings)`` gives the shape the module makes
    from the file; without ``lenient`` a value outside the choices (a file's
    ``Type=7``) is refused. Raises FileNotFoundError, IsADirectoryError,
    NotADirectoryError or PermissionError (lobra's subclasses, which are
    LobraError too) when the file is missing, a folder or may not be read,
    and LobraError when it is no regular file (a FIFO, a device).
    """
    settings, _readings = _read_settings_tuple(_path_bytes(path, "a settings file's path"), path)
    return _settings_dict(settings)


def run_module(module_path: _Path, settings_path: Optional[_Path] = None) -> "Shape":
    """Run a module file of the plug-in interface on a settings file.

    The module (``Lobra.vqp`` or any other of the interface) is loaded as a
    host application loads it and runs on ``settings_path`` (None for no
    file, which gives its defaults). A settings file whose name the module
    cannot take (not UTF-8) is given to it as a copy. Raises
    FileNotFoundError, IsADirectoryError, NotADirectoryError or
    PermissionError (lobra's subclasses, which are LobraError too) when the
    module or the settings file is missing, a folder or may not be read, and
    LobraError when the module does not load, lacks an export, or returns a
    grid that makes no shape. A module that crashes ends the process: it
    runs inside it.
    """
    module = _path_bytes(module_path, "a module's path")
    if settings_path is None:
        return Shape._of(_run(module, b"", module_path), None, None)
    raw = _path_bytes(settings_path, "a settings file's path")
    given, _readings = _read_settings_tuple(raw, settings_path)
    if _is_utf8(raw):
        _lobra.check_settings_file(raw)
        return Shape._of(_run(module, raw, module_path), None, given)
    with tempfile.TemporaryDirectory(prefix="lobra-") as folder:
        copy = os.path.join(os.fsencode(folder), b"settings.ini")
        with open(copy, "wb") as f:
            f.write(_settings_file_bytes(raw))
        return Shape._of(_run(module, copy, module_path), None, given)


def _run(module: bytes, settings: bytes, module_path: Any) -> Any:
    try:
        return _lobra.run_module(module, settings)
    except LobraError as error:
        raise _os_fault(error, module, module_path) from None


def _is_binary_file(target: Any) -> bool:
    """Whether save() is given a file object to write bytes to rather than a
    path; a file object that takes text is refused, naming what it takes."""
    if isinstance(target, (str, bytes, os.PathLike)) or not callable(getattr(target, "write", None)):
        return False
    mode = getattr(target, "mode", None)
    if isinstance(target, io.TextIOBase) or (isinstance(mode, str) and "b" not in mode):
        raise TypeError(f"save() writes bytes: give a file opened with 'wb' (or io.BytesIO), "
                        f"not one that takes text ({_type_name(target)})")
    writable = getattr(target, "writable", None)
    if callable(writable) and not writable():
        # Said before the bytes are made, as for a path that cannot be written.
        raise io.UnsupportedOperation(f"save() writes bytes: the file object {_type_name(target)} is not open "
                                      f"for writing (give one opened with 'wb')")
    return True


def _format_of(format: Any) -> Format:
    if not isinstance(format, str):
        raise TypeError(f"format takes a text such as 'stl', not {_type_name(format)}")
    # The library's own rule of extensions (ASCII letters in any case).
    extension = _lobra.find_format(format.removeprefix(".").encode("utf-8", "surrogatepass"))
    for f in FORMATS:
        if f.extension == extension:
            if not f.available:
                raise LobraError(f"{f.label} is not written by this build")
            return f
    raise ValueError(
        f"unknown format {format!r}; the formats are: {', '.join(f.extension for f in FORMATS)}"
    )


# ---------------------------------------------------------------------------
# Shapes and meshes


class Mesh:
    """A welded triangle mesh of a shape, in one precision and at one scale,
    as :meth:`Shape.mesh` gives it (the one way to make one)."""

    __slots__ = ("_vertices", "_faces", "_shape", "_precision", "_scale")

    def __init__(self, *args: Any, **kwargs: Any):
        raise TypeError("a lobra.Mesh is made by Shape.mesh(), which checks its arguments and warns of a mesh "
                        "that is not sound")

    @classmethod
    def _of(cls, shape: "Shape", precision: str, scale: float) -> "Mesh":
        """The mesh of arguments that Shape.mesh has checked."""
        mesh = object.__new__(cls)
        mesh._vertices, mesh._faces = shape._core.mesh(precision, scale)
        if precision == "float":
            # Every coordinate is a float already: the copy is exact.
            mesh._vertices = mesh._vertices.astype(np.float32)
            mesh._vertices.flags.writeable = False
        mesh._shape = shape
        mesh._precision = precision
        mesh._scale = scale
        return mesh

    @property
    def vertices(self) -> np.ndarray:
        """Read-only array (n, 3) of the vertices, scaled and rounded to the
        mesh's precision: float32 for "float" (a copy of its own), float64 for
        "double" (a view onto the shape's memory)"""
        return self._vertices

    @property
    def faces(self) -> np.ndarray:
        """uint32 array (k, 3): three vertex indices a triangle, counter-clockwise
        seen from outside; a read-only view onto the shape's memory"""
        return self._faces

    @property
    def precision(self) -> str:
        """"float" or "double": the numbers the vertices were rounded to"""
        return self._precision

    @property
    def scale(self) -> float:
        """The scale the mesh was built at"""
        return self._scale

    @property
    def facts(self) -> Facts:
        """The facts of this mesh"""
        return _facts_of(self._shape._core.facts(self._precision, self._scale), self._precision)

    def _key(self) -> Tuple[Any, ...]:
        # The same shape, precision and scale give the same mesh, bit for bit.
        return (self._shape, self._precision, _float_key(self._scale))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Mesh):
            return NotImplemented
        return self is other or self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def __reduce__(self) -> Tuple[Any, Tuple[Any, ...]]:
        # By its shape: the same shape gives the same mesh, bit for bit.
        return (_mesh_again, (self._shape, self._precision, self._scale))

    def __copy__(self) -> "Mesh":
        return self

    def __deepcopy__(self, memo: Dict[int, Any]) -> "Mesh":
        return self

    def __repr__(self) -> str:
        return (f"<lobra.Mesh {len(self._vertices)} vertices, {len(self._faces)} triangles "
                f"({self._precision}, scale {self._scale!r})>")


def _float_key(value: float) -> Tuple[float, str]:
    # A number as its value and its bits: -0.0 and 0.0 make other grids.
    return (value, value.hex())


def _mesh_again(shape: "Shape", precision: str, scale: float) -> Mesh:
    return Mesh._of(shape, precision, scale)


def _shape_from_settings(settings: Tuple[int, int, int, float, bool], readings: Optional[tuple]) -> "Shape":
    return Shape._of(_lobra.generate(settings), readings, None)


def _shape_from_grid(grid: np.ndarray, closed_profile: bool, name: bytes, notes: List[str],
                     given: Optional[Tuple[int, int, int, float, bool]]) -> "Shape":
    return Shape._of(_lobra.shape_from_grid(grid, closed_profile, name, notes), None, given)


class Shape:
    """A generated shape: its grid, and meshes and files made from it.

    Made by :func:`generate` and :func:`run_module`. Meshes are built on
    first use and kept, so asking again costs nothing; arrays are read-only
    views onto the shape's memory and keep it alive. A shape never changes.
    """

    __slots__ = ("_core", "_readings", "_given", "_hash")

    def __init__(self, *args: Any, **settings: Any):
        wanted = ", ".join(f"{name}={value!r}" for name, value in settings.items())
        hint = (f"; lobra.generate({wanted}) makes the shape of these settings"
                if settings and all(name in _NAMES or name == "lenient" for name in settings) else "")
        raise TypeError("a lobra.Shape is made by lobra.generate(), from settings by keyword, or by "
                        f"lobra.run_module(), from a module file{hint}")

    @classmethod
    def _of(cls, core: Any, readings: Optional[tuple], given: Optional[tuple]) -> "Shape":
        """The shape of the library's shape `core`."""
        shape = object.__new__(cls)
        shape._core = core
        shape._readings = readings
        # What a module was run with, for what a warning says of its mesh.
        shape._given = given
        shape._hash = None
        return shape

    def _key(self) -> Tuple[Any, ...]:
        # A generated shape is its settings (how a text was read aside, as
        # repr shows it); a module's, its grid bit for bit, its name, notes
        # and the settings it was run with.
        settings = self._core.settings
        if settings is not None:
            return ("settings", *settings[:3], _float_key(settings[3]), settings[4])
        return ("grid", self.grid.shape, self.grid.tobytes(), self.closed_profile, self._core.name,
                tuple(self._core.notes), self._given)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Shape):
            return NotImplemented
        return self is other or self._key() == other._key()

    def __hash__(self) -> int:
        if self._hash is None:
            self._hash = hash(self._key())
        return self._hash

    @property
    def grid(self) -> np.ndarray:
        """float64 array (rows, points, 3): the grid as the module wrote it, z up.

        A read-only view onto the shape's memory; no copy is made.
        """
        return self._core.grid

    @property
    def closed_profile(self) -> bool:
        """True when each row's profile is a closed loop (ring, shell, wire)."""
        return self._core.closed_profile

    @property
    def name(self) -> str:
        """The name string of the module that made the shape, 'Lobra,5' for the built-in generator."""
        return self._core.name.decode("utf-8", "replace")

    @property
    def notes(self) -> Tuple[str, ...]:
        """What is odd about a module's grid (numbers below the normal doubles,
        a band left open at the seam), one line each, as lobra warns of it."""
        return tuple(self._core.notes)

    @property
    def settings(self) -> Optional[Settings]:
        """The settings the generator was given, by keyword name; None for a shape from a module file."""
        settings = self._core.settings
        return None if settings is None else _settings_dict(settings)

    @property
    def readings(self) -> Optional[Dict[str, str]]:
        """How each keyword's value was read: "read", "none" (the default, as
        no value was given), "not an integer" or "not a number" (the default,
        as the module would use it, with lenient=True); None for a shape from
        a module file."""
        if self._readings is None:
            return None
        return dict(zip(_NAMES, self._readings))

    def _scale(self, scale: Any, height: Any, fit: Any = None) -> float:
        scale, height, fit = _number("scale", scale), _number("height", height), _number("fit", fit)
        given = [name for name, value in (("scale", scale), ("height", height), ("fit", fit)) if value is not None]
        if len(given) > 1:
            raise ValueError(f"give {given[0]} or {given[1]}, not both" if len(given) == 2
                             else "give one of scale, height and fit")
        if height is not None:
            return self._core.scale_for_height(height)
        if fit is not None:
            return self._core.scale_for_largest_side(fit)
        return 1.0 if scale is None else scale

    def _warn(self, precision: str, scale: float, stacklevel: int) -> None:
        """Sends a MeshWarning for each thing wrong with the mesh."""
        if self._core.facts(precision, scale)["sound"]:
            return
        for text in self._core.warnings(precision, scale, self._given):
            warnings.warn(MeshWarning(text), stacklevel=stacklevel + 1)

    def mesh(self, precision: str = "float", scale: Optional[float] = None,
             height: Optional[float] = None, fit: Optional[float] = None) -> Mesh:
        """The welded mesh: ``vertices`` (n, 3) and ``faces`` (k, 3) uint32.

        ``precision`` is "float" (as STL, 3MF and glTF store it) or "double"
        (as OBJ and PLY keep it). ``scale`` multiplies every coordinate;
        ``height`` scales the shape to that height instead, and ``fit`` so
        that its largest side is that long (as ``lobra --fit``). Sends a
        MeshWarning when the mesh is not sound. Runs without the GIL.
        """
        precision = _precision(precision)
        scale = self._scale(scale, height, fit)
        mesh = Mesh._of(self, precision, scale)
        self._warn(precision, scale, 2)
        return mesh

    @property
    def facts(self) -> Facts:
        """Counts, volume, bounding box and the exact check of the unscaled
        float mesh (``precision`` says so): the mesh that STL, 3MF and glTF
        files hold. Its volume differs in the last digits from that of the
        double mesh (OBJ, PLY), which ``facts_of("double")`` gives."""
        return _facts_of(self._core.facts("float", 1.0), "float")

    def facts_of(self, precision: str = "float", scale: Optional[float] = None,
                 height: Optional[float] = None, fit: Optional[float] = None) -> Facts:
        """The facts of the mesh that :meth:`mesh` gives for the same arguments."""
        precision = _precision(precision)
        return _facts_of(self._core.facts(precision, self._scale(scale, height, fit)), precision)

    def _bytes(self, format: Any, scale: Any, height: Any, fit: Any, ascii: Any, size: Any, stacklevel: int) -> bytes:
        f = _format_of(format)
        if not _is_bool(ascii):
            raise TypeError(f"ascii takes True or False, not {ascii!r}")
        width, tall = _picture_size(size)
        scale = self._scale(scale, height, fit)
        data = self._core.to_bytes(f.extension, scale, bool(ascii), width, tall)
        # Said once the file is made (a file that cannot be made is an error
        # of its own), and before anything is written.
        if f.kind == "mesh":
            self._warn(f.precision, scale, stacklevel + 1)
        return data

    def to_bytes(
        self,
        format: str,
        *,
        scale: Optional[float] = None,
        height: Optional[float] = None,
        fit: Optional[float] = None,
        ascii: bool = False,
        size: Tuple[int, int] = _PICTURE_SIZE,
    ) -> bytes:
        """The shape as a file of ``format`` ("stl", "obj", "ply", "3mf",
        "glb", "png", "csv", "json"), byte for byte what ``lobra`` writes.

        ``scale``, ``height`` or ``fit`` sizes meshes (never the grid formats);
        ``ascii`` writes STL and PLY as text; ``size`` is the PNG's width and
        height. Raises LobraError when the format cannot hold a coordinate;
        sends a MeshWarning for a mesh that is not sound. Runs without the GIL.
        """
        return self._bytes(format, scale, height, fit, ascii, size, 2)

    def save(
        self,
        path: _Path,
        *,
        format: Optional[str] = None,
        scale: Optional[float] = None,
        height: Optional[float] = None,
        fit: Optional[float] = None,
        ascii: bool = False,
        size: Tuple[int, int] = _PICTURE_SIZE,
    ) -> None:
        """Write the shape to ``path`` (str, bytes or os.PathLike), in the
        format its extension names (or ``format``). The file is written whole
        or not at all: the bytes go to a temporary file beside it, which then
        replaces it (a device or a FIFO is written in place). Raises OSError
        naming ``path`` when it cannot be written, before anything is made:
        PermissionError for a file that is write-protected, as ``lobra``
        refuses it, and for a folder that takes no new files. Other arguments
        as for :meth:`to_bytes`.

        ``path`` may also be a file object open for writing bytes (``open(...,
        "wb")``, ``io.BytesIO``): the file's bytes are written to it at its
        position, and it is left open. Its format is ``format``, or the one
        its ``name`` ends in.
        """
        if _is_binary_file(path):
            self._save_to(path, format, scale, height, fit, ascii, size)
            return
        raw = _path_bytes(path, "a file's path")
        if format is None:
            extension = os.path.splitext(raw)[1].decode("utf-8", "replace")
            if not extension:
                raise ValueError(f"cannot tell the format of '{_shown(raw)}': give format=")
            format = extension
        try:
            _check_writable(raw)
        except OSError as error:
            raise _write_fault(error, raw, path) from None
        data = self._bytes(format, scale, height, fit, ascii, size, 2)
        try:
            _write_whole(raw, data)
        except OSError as error:
            raise _write_fault(error, raw, path) from None

    def _save_to(self, out: Any, format: Optional[str], scale: Any, height: Any, fit: Any, ascii: Any,
                 size: Any) -> None:
        """Writes the file's bytes to a binary file object."""
        if format is None:
            name = getattr(out, "name", None)
            extension = os.path.splitext(os.fsdecode(name))[1] if isinstance(name, (str, bytes)) else ""
            if not extension:
                raise ValueError(f"cannot tell the format of the file object {_type_name(out)}: give format=")
            format = extension
        data = self._bytes(format, scale, height, fit, ascii, size, 3)
        # A raw stream (a file opened with buffering=0, a socket's) may take
        # part of the bytes a call and say how many: the rest follows.
        rest = memoryview(data)
        written = out.write(data)
        while isinstance(written, int) and not _is_bool(written) and 0 <= written < len(rest):
            if written == 0:
                raise OSError(errno.EIO, f"cannot write the file object {_type_name(out)}: it took "
                                         f"{len(data) - len(rest)} of {len(data)} bytes, then none")
            rest = rest[written:]
            written = out.write(rest)

    def __reduce__(self) -> Tuple[Any, Tuple[Any, ...]]:
        # A generated shape travels as its settings, a module's as its grid:
        # either way the same grid, bit for bit.
        settings = self._core.settings
        if settings is not None:
            return (_shape_from_settings, (settings, self._readings))
        return (_shape_from_grid, (np.array(self.grid), self.closed_profile, self._core.name,
                                   list(self._core.notes), self._given))

    def __copy__(self) -> "Shape":
        return self

    def __deepcopy__(self, memo: Dict[int, Any]) -> "Shape":
        return self

    def __repr__(self) -> str:
        settings = self.settings
        if settings is not None:
            values = ", ".join(f"{k}={v!r}" for k, v in settings.items())
            # A value outside the choices (type=7) is made only leniently.
            given: Dict[str, Any] = dict(settings)
            if any(s.choices and not 0 <= given[s.name] < len(s.choices) for s in SETTINGS):
                values = "lenient=True, " + values
            return f"lobra.generate({values})"
        g = self.grid
        return f"<lobra.Shape of module {self.name!r}: {g.shape[0]} x {g.shape[1]} points>"
