"""Paths and files as the package reads and writes them: a path of any kind
as the file system's bytes, a settings file that the library cannot be
handed by name, and a file written whole or not at all, refused before
anything is made where lobra refuses it."""

from __future__ import annotations

import errno
import os
import stat
import tempfile
from typing import Any

from ._lobra import LobraError
from ._values import _shown, _type_name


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
    def cannot(why: str) -> LobraError:
        return LobraError(f"cannot read settings file '{_shown(raw)}': {why}")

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


def _read_only_disk(path: bytes) -> bool:
    try:
        return bool(os.statvfs(path).f_flag & os.ST_RDONLY)
    except OSError:
        return False


def _check_writable(raw: bytes) -> None:
    """Refuses, as lobra does, a file that this user may not write (replacing
    it needs only its folder, so that would bypass its protection) and a
    folder that takes no new files; before any bytes are made, so that a
    file that is not written is not warned of."""
    real = os.path.realpath(raw)
    try:
        info = os.stat(real)
    except OSError:
        info = None
    if info is not None and not stat.S_ISREG(info.st_mode):
        return  # a device or a FIFO is written in place; a folder is refused when written
    folder = os.path.dirname(real) or b"."
    if info is not None and not os.access(real, os.W_OK) and not _read_only_disk(real):
        raise OSError(errno.EACCES, f"cannot write '{_shown(raw)}': it is write-protected "
                                    f"(mode {stat.S_IMODE(info.st_mode):04o})")
    effective = os.access in os.supports_effective_ids
    if os.path.isdir(folder) and not os.access(folder, os.W_OK | os.X_OK, effective_ids=effective):
        raise _folder_refusal(raw, real, errno.EROFS if _read_only_disk(folder) else errno.EACCES)


def _write_whole(raw: bytes, data: bytes) -> None:
    """Writes `data` to `raw` whole or not at all: into a temporary file
    beside it, which then replaces it; a device or a FIFO in place."""
    real = os.path.realpath(raw)
    if os.path.exists(real) and not os.path.isfile(real):
        with open(real, "wb") as out:
            out.write(data)
        return
    folder = os.path.dirname(real) or b"."
    try:
        descriptor, temporary = tempfile.mkstemp(prefix=b".lobra-", dir=folder)
    except OSError as error:
        if error.errno in (errno.EACCES, errno.EPERM, errno.EROFS):
            raise _folder_refusal(raw, real, error.errno) from None
        raise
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
