"""Lobed solids of revolution, from Python.

Lobra makes the shapes of the Lobra plug-in module: a band of rows swept once
around the z axis whose outer radius rises and falls in lobes, with a solid,
ring, shell or wire cross-section. This package stands on the same library
as the ``lobra`` command and the customizer page, so it reads values, builds
meshes and writes files exactly as they do::

    import lobra
    shape = lobra.generate(type=1, count=3, depth=32.0, crystallized=False)
    shape.grid                  # numpy (rows, points, 3), a view, no copy
    m = shape.mesh()            # m.vertices (n, 3), m.faces (k, 3)
    shape.save("ring.3mf", height=40)

Settings are given by keyword, the settings file's keys in snake case:
``type``, ``aspect_rate``, ``count``, ``depth`` and ``crystallized``
(``SETTINGS`` describes each). A value is read as the module reads the same
value in a settings file: a count beyond 32 bits, a depth that is not finite,
or a text that does not parse gives the module's default, as it would there.
Text values (``count="$1F"``, ``depth="12,5"``) are read by the module's
rules, with the decimal separator of the user's locale.

Errors raise :class:`LobraError` (or :class:`ValueError` for a value out of
range) with the one-line message that ``lobra`` prints. A module file that
crashes inside :func:`run_module` takes the Python process with it, as it
would take any host that loads it.
"""

from __future__ import annotations

import numbers
import os
import tempfile
from typing import NamedTuple, Optional, Tuple, Union

from . import _lobra
from ._lobra import Facts, LobraError, Mesh

__all__ = [
    "FORMATS",
    "SETTINGS",
    "Facts",
    "Format",
    "LobraError",
    "Mesh",
    "Setting",
    "Shape",
    "generate",
    "read_settings",
    "run_module",
]

__version__ = "1.0.0"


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


class Format(NamedTuple):
    """One format of the format table."""

    extension: str  #: "stl"
    label: str  #: "STL"
    description: str
    kind: str  #: "mesh", "picture" or "grid"
    precision: str  #: "float" or "double": what the file stores
    unit: str
    available: bool  #: this build writes it


#: The settings, in the module's order.
SETTINGS: Tuple[Setting, ...] = tuple(Setting(**row) for row in _lobra._SETTINGS)

#: The formats that :meth:`Shape.save` and :meth:`Shape.to_bytes` write.
FORMATS: Tuple[Format, ...] = tuple(Format(**row) for row in _lobra._FORMATS)

_NAMES = tuple(s.name for s in SETTINGS)
_Value = Union[int, float, bool, str]


def _text_of(setting: Setting, value: _Value, separator: str) -> str:
    """The settings-file text of a keyword value."""
    if isinstance(value, str):
        return value
    if isinstance(value, numbers.Integral):  # bool too: True is 1
        return str(int(value))
    if setting.kind == "number" and isinstance(value, numbers.Real):
        # The shortest text that reads back as the value, as the file would
        # hold it in this locale ("inf" and "nan" do not parse there either).
        return repr(float(value)).replace(".", separator)
    wanted = "a number or a text" if setting.kind == "number" else "an integer, a bool or a text"
    raise TypeError(f"{setting.name} takes {wanted}, not {type(value).__name__}")


def _texts_of(values: dict) -> list:
    unknown = [name for name in values if name not in _NAMES]
    if unknown:
        raise TypeError(
            f"unknown setting {unknown[0]!r}; the settings are: {', '.join(_NAMES)}"
        )
    separator = chr(_lobra._locale_separator())
    return [
        "" if values.get(s.name) is None else _text_of(s, values[s.name], separator)
        for s in SETTINGS
    ]


def generate(**settings: _Value) -> "Shape":
    """Generate a shape with the built-in generator.

    Keywords are the settings' names (see :data:`SETTINGS`); a missing or
    ``None`` keyword keeps the module's default. Each value is read as the
    module reads the same value in a settings file. The result's grid is the
    grid the module makes from such a file, bit for bit.

    Raises TypeError for an unknown keyword (naming the valid ones) or a
    value of the wrong type. Runs without the GIL.
    """
    readings: list = []
    core = _lobra._generate_texts(_texts_of(settings), _lobra._locale_separator(), readings)
    return Shape(core, tuple(readings))


def read_settings(path: Union[str, os.PathLike]) -> dict:
    """The settings that the module reads from a settings file.

    Returns a dict by keyword name, ready for ``generate(**...)``. Raises
    LobraError when the file is missing or not a readable regular file.
    """
    settings, _readings, _texts = _lobra._read_settings(os.fsdecode(path))
    return settings


def run_module(
    module_path: Union[str, os.PathLike], settings_path: Optional[Union[str, os.PathLike]] = None
) -> "Shape":
    """Run a module file of the plug-in interface on a settings file.

    The module (``Lobra.vqp`` or any other of the interface) is loaded as a
    host application loads it and runs on ``settings_path`` (None for no
    file, which gives its defaults). Raises LobraError when the module does
    not load, lacks an export, or returns a grid that makes no shape. A module
    that crashes ends the process: it runs inside it.
    """
    settings = "" if settings_path is None else os.fsdecode(settings_path)
    return Shape(_lobra._run_module(os.fsdecode(module_path), settings), None)


def _format_of(name: str) -> Format:
    for f in FORMATS:
        if f.extension == name.lower().lstrip("."):
            if not f.available:
                raise LobraError(f"{f.label} is not written by this build")
            return f
    raise ValueError(
        f"unknown format {name!r}; the formats are: {', '.join(f.extension for f in FORMATS)}"
    )


class Shape:
    """A generated shape: its grid, and meshes and files made from it.

    Meshes are built on first use and kept, so asking again costs nothing;
    arrays are read-only views onto the shape's memory and keep it alive.
    """

    __slots__ = ("_core", "_readings")

    def __init__(self, core: "_lobra.Shape", readings: Optional[tuple]):
        self._core = core
        self._readings = readings

    @property
    def grid(self):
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
        """The name string of the module that made the shape."""
        return self._core.name

    @property
    def settings(self) -> Optional[dict]:
        """The settings used, by keyword name; None for a shape from a module file."""
        return self._core.settings

    @property
    def readings(self) -> Optional[dict]:
        """How each keyword's value was read: "read", "none" (the default, as
        no value was given), "not an integer" or "not a number" (the default,
        as the module would use it); None for a shape from a module file."""
        if self._readings is None:
            return None
        return dict(zip(_NAMES, self._readings))

    def _scale(self, scale: Optional[float], height: Optional[float]) -> float:
        if scale is not None and height is not None:
            raise ValueError("give scale or height, not both")
        if height is not None:
            return self._core._scale_for_height(float(height))
        return 1.0 if scale is None else float(scale)

    def mesh(self, precision: str = "float", scale: Optional[float] = None, height: Optional[float] = None) -> Mesh:
        """The welded, closed mesh: ``vertices`` (n, 3) and ``faces`` (k, 3) uint32.

        ``precision`` is "float" (as STL, 3MF and glTF store it) or "double"
        (as OBJ and PLY keep it). ``scale`` multiplies every coordinate;
        ``height`` scales the shape to that height instead. Runs without the
        GIL.
        """
        return self._core._mesh(precision, self._scale(scale, height))

    @property
    def facts(self) -> Facts:
        """Counts, volume, bounding box and closedness of the unscaled float mesh."""
        return self._core._facts("float", 1.0)

    def facts_of(self, precision: str = "float", scale: Optional[float] = None, height: Optional[float] = None) -> Facts:
        """The facts of the mesh that :meth:`mesh` gives for the same arguments."""
        return self._core._facts(precision, self._scale(scale, height))

    def to_bytes(
        self,
        format: str,
        *,
        scale: Optional[float] = None,
        height: Optional[float] = None,
        ascii: bool = False,
        size: Tuple[int, int] = (800, 600),
    ) -> bytes:
        """The shape as a file of ``format`` ("stl", "obj", "ply", "3mf",
        "glb", "png", "csv", "json"), byte for byte what ``lobra`` writes.

        ``scale`` or ``height`` sizes meshes (never the grid formats);
        ``ascii`` writes STL and PLY as text; ``size`` is the PNG's width and
        height. Raises LobraError when the format cannot hold a coordinate.
        Runs without the GIL.
        """
        f = _format_of(format)
        width, tall = size
        return self._core._to_bytes(f.extension, self._scale(scale, height), bool(ascii), int(width), int(tall))

    def save(
        self,
        path: Union[str, os.PathLike],
        *,
        format: Optional[str] = None,
        scale: Optional[float] = None,
        height: Optional[float] = None,
        ascii: bool = False,
        size: Tuple[int, int] = (800, 600),
    ) -> None:
        """Write the shape to ``path``, in the format its extension names
        (or ``format``). The file is written whole or not at all: the bytes go
        to a temporary file beside it, which then replaces it (a device or a
        FIFO is written in place). Other arguments as for :meth:`to_bytes`.
        """
        target = os.fspath(path)
        if format is None:
            format = os.path.splitext(os.fsdecode(target))[1]
            if not format:
                raise ValueError(f"cannot tell the format of {os.fsdecode(target)!r}: give format=")
        data = self.to_bytes(format, scale=scale, height=height, ascii=ascii, size=size)
        real = os.path.realpath(target)
        if os.path.exists(real) and not os.path.isfile(real):
            with open(real, "wb") as out:
                out.write(data)
            return
        folder = os.path.dirname(real) or "."
        descriptor, temporary = tempfile.mkstemp(prefix=".lobra-", dir=folder)
        try:
            with os.fdopen(descriptor, "wb") as out:
                out.write(data)
            if os.path.exists(real):
                os.chmod(temporary, os.stat(real).st_mode & 0o7777)
            else:
                mask = os.umask(0)
                os.umask(mask)
                os.chmod(temporary, 0o666 & ~mask)
            os.replace(temporary, real)
        except BaseException:
            try:
                os.unlink(temporary)
            except FileNotFoundError:
                pass
            raise

    def __repr__(self) -> str:
        g = self.grid
        return f"<lobra.Shape {self.name} {g.shape[0]} x {g.shape[1]} points>"
