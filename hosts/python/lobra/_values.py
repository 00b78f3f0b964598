"""The values a user hands the package, checked and made into the texts and
numbers the library takes: settings by keyword (as a line of a settings
file holds them), scales, precisions, picture sizes and paths, with the
reasons in lobra's words when one is refused."""

from __future__ import annotations

import math
import numbers
import operator
import os
import stat
from typing import TYPE_CHECKING, Any, Optional, Tuple

import numpy as np

from . import _lobra

if TYPE_CHECKING:
    from . import Setting

_INT32 = (-(2**31), 2**31 - 1)
_PICTURE_SIDES: Tuple[int, int] = _lobra.PICTURE_SIDES


def _shown(text: bytes) -> str:
    """A path or text as lobra's messages show it."""
    return _lobra.printable(text)


def _type_name(value: Any) -> str:
    return type(value).__name__


def _path_bytes(path: Any, what: str) -> bytes:
    """A path as the file system's bytes (str, bytes or os.PathLike)."""
    try:
        raw = os.fsencode(path)
    except TypeError:
        raise TypeError(f"{what} takes a str, bytes or os.PathLike, not {_type_name(path)}") from None
    if b"\0" in raw:
        raise ValueError(f"{what} '{_shown(raw)}' holds a NUL character, which no file name can")
    if not raw:
        raise ValueError(f"{what} is empty")
    return raw


def _is_utf8(raw: bytes) -> bool:
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def _settings_file_bytes(raw: bytes) -> bytes:
    """The bytes of a settings file whose name the library cannot pass on,
    with its checks and in its words."""
    def cannot(why: str) -> _lobra.LobraError:
        return _lobra.LobraError(f"cannot read settings file '{_shown(raw)}': {why}")

    try:
        mode = os.stat(raw).st_mode
    except OSError:
        raise cannot("no such file") from None
    if not stat.S_ISREG(mode):
        raise cannot("not a regular file")
    try:
        with open(raw, "rb") as f:
            return f.read()
    except OSError as error:
        raise cannot(error.strerror or str(error)) from None


def _is_bool(value: Any) -> bool:
    return isinstance(value, (bool, np.bool_))


def _brief(value: Any) -> str:
    """A value as a message shows it: its repr, a long one shortened."""
    if isinstance(value, numbers.Integral) and not _is_bool(value):
        digits = str(abs(int(value)))
        if len(digits) > 20:
            return f"{'-' if value < 0 else ''}{digits[:12]}... ({len(digits)} digits)"
    if isinstance(value, str) and len(value) > 40:
        return repr(value[:37])[:-1] + "..." + repr(value)[-1]
    return repr(value)


def _beyond_the_doubles(text: bytes, separator: str) -> bool:
    """Whether a text that the module reads as no number is a decimal number
    by its grammar (blanks, a sign, digits with the separator, an exponent)
    too large for any double: the module's parser tells."""
    return bool(_lobra.beyond_the_doubles(text, ord(separator)))


def _text_of(setting: Setting, value: Any, separator: str, lenient: bool) -> bytes:
    """The settings-file text of a keyword value, as bytes."""
    if isinstance(value, str):
        text = _lobra.as_read_from_file(value.encode("utf-8", "surrogatepass"))
        if setting.choices:
            # A choice by its name: "ring" for type 1, lenient or not (a
            # settings file has no names: there "ring" is no number).
            # Names match as a settings file's keys do: ASCII letters in any
            # case, the library's rule.
            for number, (name, _label) in enumerate(setting.choices):
                if _lobra.key_names(text, name.encode()):
                    return str(number).encode()
        return text
    if _is_bool(value):
        return b"1" if value else b"0"
    if isinstance(value, numbers.Integral):
        number = int(value)
        if not lenient and setting.kind != "number" and not _INT32[0] <= number <= _INT32[1]:
            raise ValueError(f"{setting.name}={number} is beyond the 32-bit integers that the module reads "
                             f"({_INT32[0]} to {_INT32[1]})")
        return str(number).encode()
    if setting.kind == "number" and isinstance(value, numbers.Real):
        number = float(value)
        if not lenient and not math.isfinite(number):
            raise ValueError(f"{setting.name}={number!r} is not a finite number, which the module does not read")
        # The shortest text that reads back as the value, as the file would
        # hold it in this locale ("inf" and "nan" do not parse there either).
        return repr(number).replace(".", separator).encode()
    wanted = "a number or a text" if setting.kind == "number" else "an integer, a bool or a text"
    raise TypeError(f"{setting.name} takes {wanted}, not {_type_name(value)}")


def _refusal(setting: Setting, value: Any, text: bytes, reading: str, cut: bool,
             separator: str) -> Optional[str]:
    """Why the module would not read a value as given, or None."""
    if cut:
        return f"{setting.name}={_brief(value)} is longer than the module reads from a settings file"
    if reading == "not an integer" and setting.choices and isinstance(value, str):
        # A name that is none of the choices': they are said too.
        why = f"is not an integer, nor one of the names {', '.join(name for name, _label in setting.choices)}"
    elif reading == "not an integer":
        why = "is not an integer"
    elif reading == "not a number" and _beyond_the_doubles(text, separator):
        why = "is beyond the doubles"
    elif reading == "not a number":
        why = f"is not a number with this locale's decimal separator {separator!r}"
    else:
        return None
    return f"{setting.name}={_brief(value)} {why}: the module would use its default, {setting.default:g}"


def _number(name: str, value: Any) -> Optional[float]:
    if value is None:
        return None
    if _is_bool(value) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} takes a number, not {_type_name(value)}")
    try:
        return float(value)
    except OverflowError:  # an int beyond the doubles: said as the user gave it
        raise ValueError(f"a {name} must be a positive number, got {_brief(value)}, "
                         f"which is beyond the doubles") from None


def _precision(precision: Any) -> str:
    if not isinstance(precision, str):
        raise TypeError(f"precision takes 'float' or 'double', not {_type_name(precision)}")
    if precision not in ("float", "double"):
        raise ValueError(f"precision is 'float' or 'double', not {precision!r}")
    return precision


def _picture_size(size: Any) -> Tuple[int, int]:
    if isinstance(size, (str, bytes)):
        raise TypeError(f"size takes two integers (width, height), not {_type_name(size)}")
    try:
        width, height = size
        sides = (operator.index(width), operator.index(height))
    except (TypeError, ValueError):
        raise TypeError(f"size takes two integers (width, height), not {size!r}") from None
    low, high = _PICTURE_SIDES
    if not all(-(2**31) <= side < 2**31 for side in sides):
        # Beyond what the library takes: said in its words.
        raise ValueError(f"a picture is {low} to {high} pixels a side, not {sides[0]}x{sides[1]}")
    return sides
