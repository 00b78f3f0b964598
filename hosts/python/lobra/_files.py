"""Paths and files as the package reads and writes them: a path of any kind
as the file system's bytes, a settings file that the library cannot be
handed by name, and a file written whole or not at all, refused before
anything is made where lobra refuses it."""

from __future__ import annotations

import errno
import os
import stat
import sys
import tempfile
from typing import Any, Optional, Tuple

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


def _own_descriptor(path: bytes) -> Optional[int]:
    """The descriptor that a path names when it is one of this process's own
    ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"), or None. Writing to such
    a path means writing to that descriptor, where it stands, as lobra does:
    a new file in its place would lose the start of one the shell opened to
    append, and a pipe has no place to put one."""
    text = os.path.normpath(path) if path.startswith(b"/") else b""
    named = {b"/dev/stdin": 0, b"/dev/stdout": 1, b"/dev/stderr": 2}
    if text in named:
        return named[text]
    for prefix in (b"/dev/fd/", b"/proc/self/fd/", b"/proc/%d/fd/" % os.getpid()):
        number = text[len(prefix):]
        if text.startswith(prefix) and number.isdigit() and len(number) < 9:
            return int(number)
    return None


def _may_follow(link: bytes) -> bool:
    """Whether this process may follow the symbolic link `link`: in a folder
    that everyone may write to and that keeps its files to their owners (the
    sticky bit, as /tmp), only a link of this user's or of the folder's
    owner, as the kernel's protected-symlinks rule has it and lobra keeps
    it; a link planted there by someone else could point anywhere."""
    try:
        folder = os.stat(os.path.dirname(link) or b".")
        info = os.lstat(link)
    except OSError:
        return True
    if not (folder.st_mode & stat.S_ISVTX) or not (folder.st_mode & stat.S_IWOTH):
        return True
    return info.st_uid in (os.geteuid(), folder.st_uid)


def _destination(raw: bytes) -> Tuple[bytes, Optional[int]]:
    """Where writing to `raw` leads, as lobra follows it: symbolic links
    followed one by one to their final target (which need not exist yet),
    or a descriptor of this process."""
    path = raw
    for _hop in range(40):
        descriptor = _own_descriptor(path)
        if descriptor is not None:
            return path, descriptor
        try:
            if not stat.S_ISLNK(os.lstat(path).st_mode):
                return os.path.realpath(path), None
        except OSError:
            return os.path.realpath(path), None
        if not _may_follow(path):
            raise OSError(errno.EACCES, f"cannot write '{_shown(raw)}': it is a symbolic link that another user "
                                        f"made in a shared folder")
        link = os.readlink(path)
        path = link if link.startswith(b"/") else os.path.join(os.path.dirname(path), link)
    raise OSError(errno.ELOOP, f"cannot write '{_shown(raw)}': {os.strerror(errno.ELOOP)}")


def _write_to_descriptor(descriptor: int, data: bytes) -> None:
    # What Python's own streams of that descriptor hold goes first.
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None and stream.fileno() == descriptor:
                stream.flush()
        except (AttributeError, OSError, ValueError):
            pass
    view = memoryview(data)
    while view:
        view = view[os.write(descriptor, view):]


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
    real, descriptor = _destination(raw)
    if descriptor is not None:
        return  # written where it stands
    try:
        info = os.stat(real)
    except OSError:
        info = None
    if info is not None and stat.S_ISDIR(info.st_mode):
        raise OSError(errno.EISDIR, f"cannot write '{_shown(raw)}': it is a folder")
    if info is not None and not stat.S_ISREG(info.st_mode):
        return  # a device or a FIFO is written in place
    folder = os.path.dirname(real) or b"."
    if info is not None and not os.access(real, os.W_OK) and not _read_only_disk(real):
        raise OSError(errno.EACCES, f"cannot write '{_shown(raw)}': it is write-protected "
                                    f"(mode {stat.S_IMODE(info.st_mode):04o})")
    effective = os.access in os.supports_effective_ids
    if os.path.isdir(folder) and not os.access(folder, os.W_OK | os.X_OK, effective_ids=effective):
        raise _folder_refusal(raw, real, errno.EROFS if _read_only_disk(folder) else errno.EACCES)


def _keep_ownership(temporary: bytes, real: bytes, info: os.stat_result) -> None:
    """Gives the file that replaces `real` its owner and group where this
    process may, and its extended attributes (ACLs among them), as lobra,
    install and sed -i do; another user's file, or a group this user is not
    in, stays this user's, as after a shell's rm and >."""
    if (info.st_uid, info.st_gid) != (os.geteuid(), os.getegid()):
        for owner in (info.st_uid, os.geteuid()):
            try:
                os.chown(temporary, owner, info.st_gid)
                break
            except OSError:
                pass
    try:
        names = os.listxattr(real)
    except OSError:
        return
    for name in names:
        try:
            os.setxattr(temporary, name, os.getxattr(real, name))
        except OSError:
            pass


def _write_whole(raw: bytes, data: bytes) -> None:
    """Writes `data` to `raw` whole or not at all: into a temporary file
    beside it, which then replaces it; a device, a FIFO or a descriptor of
    this process in place."""
    real, descriptor = _destination(raw)
    if descriptor is not None:
        _write_to_descriptor(descriptor, data)
        return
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
            info = os.stat(real)
            _keep_ownership(temporary, real, info)
            os.chmod(temporary, info.st_mode & 0o7777)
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
