"""What kind of thing the package gives and raises, as a Python user
catches and compares it: the OSError that open() raises for a missing file,
a ValueError for a value that a format cannot hold, shapes and meshes as
values, float32 vertices of float meshes, file objects for save(), and the
facts saying which mesh they are of."""

import copy
import errno
import io
import os
import pickle
import re
import shutil
import stat
import subprocess
import sys
import warnings

import numpy as np
import pytest

import lobra

CLI = os.environ["LOBRA_CLI"]
MODULE = os.environ["LOBRA_MODULE"]
RING = dict(type=1, aspect_rate=0, count=3, depth=32.0, crystallized=False)


def _ini(folder, text):
    path = folder / "settings.ini"
    path.write_text("[Setup]\n" + text + "\n")
    return str(path)


def _places(tmp_path):
    """A missing file, a folder, and a path through a file, by name."""
    (tmp_path / "file.ini").write_text("[Setup]\n")
    os.symlink(tmp_path / "loop.ini", tmp_path / "loop.ini")
    return {"missing": str(tmp_path / "missing.ini"), "folder": str(tmp_path),
            "through a file": str(tmp_path / "file.ini" / "x.ini"),
            "missing, not UTF-8": os.fsencode(str(tmp_path)) + b"/\xff.ini",
            "a loop of links": str(tmp_path / "loop.ini"), "a name too long": str(tmp_path / ("x" * 300))}


@pytest.mark.parametrize("place", ["missing", "folder", "through a file", "missing, not UTF-8", "a loop of links",
                                   "a name too long"])
@pytest.mark.parametrize("call", ["read_settings", "run_module", "run_module's settings"])
def test_a_file_that_cannot_be_read_raises_the_oserror_open_raises(tmp_path, place, call):
    path = _places(tmp_path)[place]
    with pytest.raises(OSError) as opened:
        open(path, "rb")
    run = {"read_settings": lambda: lobra.read_settings(path),
           "run_module": lambda: lobra.run_module(path),
           "run_module's settings": lambda: lobra.run_module(MODULE, path)}[call]
    with pytest.raises(lobra.LobraError) as error:
        run()
    raised = error.value
    assert isinstance(raised, type(opened.value)), (type(raised).__mro__, type(opened.value))
    assert isinstance(raised, lobra.LobraOSError)
    assert (raised.errno, raised.filename) == (opened.value.errno, path)
    # The message is the one lobra prints, without "[Errno 2]".
    said = str(raised)
    assert said.startswith("cannot load module '" if call == "run_module" else "cannot read settings file '")
    assert "[Errno" not in said
    # It pickles as an OSError does (to a multiprocessing parent).
    again = pickle.loads(pickle.dumps(raised))
    assert (type(again), again.errno, again.filename, str(again)) == (type(raised), raised.errno, path, said)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
@pytest.mark.parametrize("call", ["read_settings", "run_module"])
def test_a_file_this_user_may_not_read_raises_permission_error(tmp_path, call):
    path = _ini(tmp_path, "Count=3")
    os.chmod(path, 0)
    with pytest.raises(lobra.LobraPermissionError) as error:
        lobra.read_settings(path) if call == "read_settings" else lobra.run_module(path)
    assert isinstance(error.value, PermissionError) and error.value.errno == errno.EACCES


def test_what_is_no_fault_of_the_system_stays_a_lobra_error(tmp_path):
    # A file that is there and readable but no module, and a FIFO as a
    # settings file: the library's refusals, no OSError.
    fifo = str(tmp_path / "fifo.ini")
    os.mkfifo(fifo)
    for run, said in ((lambda: lobra.run_module(_ini(tmp_path, "Count=3")), "it is not a module"),
                      (lambda: lobra.read_settings(fifo), "not a regular file")):
        with pytest.raises(lobra.LobraError, match=said) as error:
            run()
        assert not isinstance(error.value, OSError)


VALUE_FAULTS = [
    ("a tiny scale", lambda: lobra.generate(**RING).mesh(scale=1e-300), "too small for the 32-bit floats"),
    ("a huge scale", lambda: lobra.generate(**RING).mesh(scale=1e300), "beyond the 32-bit floats"),
    ("a tiny height", lambda: lobra.generate(**RING).mesh(height=1e-300), "too small for the 32-bit floats"),
    ("a huge depth", lambda: lobra.generate(depth=1e300).mesh(), "beyond the 32-bit floats"),
    ("a huge depth in STL", lambda: lobra.generate(depth=1e300).to_bytes("stl"), "beyond the 32-bit floats"),
    ("a scale beyond STL", lambda: lobra.generate(**RING).to_bytes("stl", scale=1e40), "beyond the 32-bit"),
    ("the facts of a huge depth", lambda: lobra.generate(depth=1e300).facts, "beyond the 32-bit floats"),
]


@pytest.mark.parametrize("name,make,said", VALUE_FAULTS, ids=[row[0] for row in VALUE_FAULTS])
def test_a_value_that_a_format_cannot_hold_is_a_value_error(name, make, said):
    with pytest.raises(ValueError, match=said) as error:
        make()
    # Still a LobraError, as it was before it was a ValueError too.
    assert isinstance(error.value, lobra.LobraError) and isinstance(error.value, lobra.LobraValueError)


def test_a_depth_that_the_doubles_hold_makes_its_grid_and_double_files():
    # The module reads Depth=1e300: its grid, CSV and OBJ hold it.
    shape = lobra.generate(depth=1e300)
    assert np.isfinite(shape.grid).all()
    assert shape.to_bytes("csv")
    with pytest.warns(lobra.MeshWarning, match="the valleys reach across the axis at Depth 1e\\+300"):
        assert shape.to_bytes("obj")


def _module_shape(tmp_path):
    return lobra.run_module(MODULE, _ini(tmp_path, "Type=1\nCount=3\nDepth=32\nCrystallized=0"))


def test_shapes_are_values(tmp_path):
    ring = lobra.generate(**RING)
    same = [lobra.generate(**RING), lobra.generate(**{**RING, "type": "ring"}),
            lobra.generate(**{**RING, "count": "3", "depth": "32"}), pickle.loads(pickle.dumps(ring)),
            eval(repr(ring), {"lobra": lobra}), copy.copy(ring), copy.deepcopy(ring)]
    for other in same:
        assert other == ring and not other != ring and hash(other) == hash(ring), repr(other)
    others = [lobra.generate(**{**RING, "depth": 32.5}), lobra.generate(**{**RING, "count": 4}),
              lobra.generate(**{**RING, "crystallized": True}), _module_shape(tmp_path)]
    for other in others:
        assert other != ring and not other == ring, repr(other)
    # -0.0 and 0.0 are other Depths of the module: other grids.
    assert lobra.generate(depth=0.0) != lobra.generate(depth=-0.0)
    assert len({ring, *same, *others}) == 1 + len(others)
    assert ring != RING and ring != ring.grid.tolist()


def test_shapes_of_modules_are_values_by_their_grid(tmp_path):
    one, two = _module_shape(tmp_path), _module_shape(tmp_path)
    assert one == two and hash(one) == hash(two)
    assert pickle.loads(pickle.dumps(one)) == one and copy.copy(one) == one
    # The same grid from the module without settings is the module's default shape.
    assert lobra.run_module(MODULE) != one and lobra.run_module(MODULE) == lobra.run_module(MODULE)


def test_meshes_are_values():
    ring = lobra.generate(**RING)
    mesh = ring.mesh()
    for other in (ring.mesh(), lobra.generate(**RING).mesh(), copy.copy(mesh), copy.deepcopy(mesh),
                  pickle.loads(pickle.dumps(mesh)), ring.mesh("float", scale=1.0)):
        assert other == mesh and hash(other) == hash(mesh)
    for other in (ring.mesh("double"), ring.mesh(scale=2.0), lobra.generate(**{**RING, "count": 4}).mesh()):
        assert other != mesh
    assert mesh != ring and len({mesh, ring.mesh(), ring.mesh("double")}) == 2


@pytest.mark.parametrize("precision,dtype", [("float", np.float32), ("double", np.float64)])
def test_vertices_are_of_the_meshs_precision(precision, dtype):
    shape = lobra.generate(**RING)
    vertices = shape.mesh(precision).vertices
    assert vertices.dtype == dtype and vertices.shape == (556, 3) and not vertices.flags.writeable
    # The same numbers as the STL (float) or the OBJ (double) holds.
    if precision == "float":
        stl = shape.to_bytes("stl")
        corners = np.frombuffer(stl[84:], dtype=np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")]))
        assert np.array_equal(corners["v"].reshape(-1, 3), vertices[shape.mesh().faces.ravel()])


def test_the_facts_say_which_mesh_they_are_of():
    shape = lobra.generate(**RING)
    assert shape.facts.precision == "float" and shape.mesh().facts.precision == "float"
    double = shape.facts_of("double")
    assert double.precision == "double" and shape.mesh("double").facts == double
    assert "precision='float'" in repr(shape.facts)
    # The two meshes' volumes differ in their last digits, as lobra's summary
    # (the double mesh) and the float files do.
    assert shape.facts.volume != double.volume
    assert shape.facts.volume == pytest.approx(double.volume, rel=1e-7)


def test_save_writes_to_binary_file_objects(tmp_path):
    shape = lobra.generate(**RING)
    stl = shape.to_bytes("stl")
    out = io.BytesIO(b"head")
    out.seek(4)
    assert shape.save(out, format="stl") is None
    assert out.getvalue() == b"head" + stl and not out.closed
    # A file's name tells the format, as a path's does.
    with open(tmp_path / "ring.obj", "wb") as f:
        shape.save(f, scale=2.0)
    assert (tmp_path / "ring.obj").read_bytes() == shape.to_bytes("obj", scale=2.0)
    with pytest.raises(ValueError, match="cannot tell the format of the file object BytesIO: give format="):
        shape.save(io.BytesIO())
    for text in (io.StringIO(), open(tmp_path / "text.stl", "w")):
        with text, pytest.raises(TypeError, match="save\\(\\) writes bytes: give a file opened with 'wb'"):
            shape.save(text, format="stl")
    assert (tmp_path / "text.stl").read_bytes() == b""
    # A file open for reading is refused before anything is made (no
    # warning of a mesh that is not written).
    (tmp_path / "shell.stl").write_bytes(b"old")
    with open(tmp_path / "shell.stl", "rb") as reading, warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(io.UnsupportedOperation, match="the file object BufferedReader is not open for writing"):
            lobra.generate(type=2, count=3, depth=120.0).save(reading, format="stl")
    assert (tmp_path / "shell.stl").read_bytes() == b"old"


def test_a_shape_is_made_by_generate_and_said_so():
    with pytest.raises(TypeError) as error:
        lobra.Shape(type=1)
    assert str(error.value) == ("a lobra.Shape is made by lobra.generate(), from settings by keyword, or by "
                                "lobra.run_module(), from a module file; lobra.generate(type=1) makes the "
                                "shape of these settings")
    for args, kwargs in (((), {}), ((1, 2, 3), {}), ((), {"core": 1})):
        with pytest.raises(TypeError, match="^a lobra.Shape is made by lobra.generate\\(\\), from settings by "
                                            "keyword, or by lobra.run_module\\(\\), from a module file$"):
            lobra.Shape(*args, **kwargs)


@pytest.mark.parametrize("count", [-(2**31), -(2**31) + 1, 2**31 - 1])
def test_every_32_bit_count_is_taken_as_the_module_takes_it(tmp_path, count):
    shape = lobra.generate(count=count)
    assert shape.settings["count"] == count and shape.readings["count"] == "read"
    module = lobra.run_module(MODULE, _ini(tmp_path, f"Count={count}"))
    assert shape.grid.tobytes() == module.grid.tobytes()


@pytest.mark.parametrize("mode", [0o640, 0o600, 0o604, 0o664])
def test_save_over_a_file_keeps_its_mode(tmp_path, mode):
    target = tmp_path / "ring.stl"
    target.write_bytes(b"old")
    os.chmod(target, mode)
    lobra.generate(**RING).save(target)
    assert stat.S_IMODE(os.stat(target).st_mode) == mode
    # As lobra keeps it.
    other = tmp_path / "lobra.stl"
    other.write_bytes(b"old")
    os.chmod(other, mode)
    subprocess.run([CLI, "-q", "--set", "Type=1", "--set", "Count=3", "--set", "Depth=32", "--set",
                    "Crystallized=0", "-o", str(other)], check=True)
    assert stat.S_IMODE(os.stat(other).st_mode) == mode
    assert target.read_bytes() == other.read_bytes()


def _floor(text):
    """The glibc and GLIBCXX versions a text says the module needs."""
    glibc = re.search(r"glibc (\d+\.\d+)", text)
    glibcxx = re.search(r"GLIBCXX_(\d+(?:\.\d+)+)", text)
    return glibc and glibc[1], glibcxx and glibcxx[1]


def test_the_c_librarys_floor_is_the_one_said():
    # What the compiled module asks of the system's C and C++ libraries, the
    # highest version of each, as the manifest and the package's README say.
    import lobra._lobra as compiled
    symbols = subprocess.run(["objdump", "-T", compiled.__file__], capture_output=True, text=True,
                             check=True).stdout

    def highest(name):
        found = {tuple(map(int, v.split("."))) for v in re.findall(rf"\({name}_([0-9.]+)\)", symbols)}
        return ".".join(map(str, max(found)))

    needed = (highest("GLIBC"), highest("GLIBCXX"))
    source = os.environ.get("LOBRA_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
    for said in ("hosts/blender/lobra_blender/blender_manifest.toml", "hosts/python/README.md", "docs/python.md",
                 "docs/blender.md"):
        with open(os.path.join(source, said), encoding="utf-8") as f:
            assert _floor(f.read()) == needed, said


_SAVE_TO = "import lobra, sys; lobra.generate(type=1, count=3, depth=32.0, crystallized=False).save(sys.argv[1], format='stl')"


@pytest.mark.parametrize("name", ["/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"])
@pytest.mark.parametrize("stdout", ["a pipe", "a file opened to append"])
def test_save_to_this_processs_own_stream_writes_where_it_stands(tmp_path, name, stdout):
    # As lobra writes it: to the descriptor, never a new file in its place
    # (a pipe has none, and a file the shell appends to would lose its start).
    stl = lobra.generate(**RING).to_bytes("stl")
    if stdout == "a pipe":
        done = subprocess.run([os.environ["LOBRA_PYTHON"], "-c", _SAVE_TO, name], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=False)
        assert (done.returncode, done.stderr, done.stdout) == (0, b"", stl)
        return
    log = tmp_path / "log.stl"
    log.write_bytes(b"before")
    with open(log, "ab") as out:
        done = subprocess.run([os.environ["LOBRA_PYTHON"], "-c", _SAVE_TO, name], stdout=out,
                              stderr=subprocess.PIPE, check=False)
    assert (done.returncode, done.stderr) == (0, b"")
    assert log.read_bytes() == b"before" + stl


_AS_ROOT = pytest.mark.skipif(os.geteuid() != 0, reason="gives files to another user, which root alone may")


@_AS_ROOT
def test_save_follows_no_link_that_another_user_made_in_a_shared_folder(tmp_path):
    shared = tmp_path / "shared"
    shared.mkdir()
    os.chmod(shared, 0o1777)
    victim = tmp_path / "victim.stl"
    victim.write_bytes(b"keep")
    os.symlink(victim, shared / "ring.stl")
    os.lchown(shared / "ring.stl", 65534, 65534)
    with pytest.raises(PermissionError, match="it is a symbolic link that another user made in a shared folder"):
        lobra.generate(**RING).save(shared / "ring.stl")
    assert victim.read_bytes() == b"keep"
    # One of this user's own is followed, as lobra follows it.
    os.lchown(shared / "ring.stl", os.geteuid(), os.getegid())
    lobra.generate(**RING).save(shared / "ring.stl")
    assert victim.read_bytes() == lobra.generate(**RING).to_bytes("stl")


@_AS_ROOT
def test_save_over_a_file_keeps_its_owner_and_group(tmp_path):
    # A file of a shared group keeps it, as lobra (and install, sed -i) keep it.
    target = tmp_path / "ring.stl"
    target.write_bytes(b"old")
    os.chown(target, 65534, 12345)
    os.chmod(target, 0o660)
    lobra.generate(**RING).save(target)
    info = os.stat(target)
    assert (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) == (65534, 12345, 0o660)
    assert target.read_bytes() == lobra.generate(**RING).to_bytes("stl")


def test_save_through_a_loop_of_links_says_so_as_lobra_does(tmp_path):
    os.symlink("b.stl", tmp_path / "a.stl")
    os.symlink("a.stl", tmp_path / "b.stl")
    with pytest.raises(OSError) as error:
        lobra.generate(**RING).save(tmp_path / "a.stl")
    said = subprocess.run([CLI, "-q", "-o", str(tmp_path / "a.stl")], capture_output=True, text=True, check=False)
    assert error.value.errno == errno.ELOOP
    assert said.stderr == f"lobra: {error.value.strerror}\n"


@pytest.mark.parametrize("place", ["missing folder", "folder", "through a file", "a loop of links", "a name too long"])
def test_a_file_that_cannot_be_written_raises_the_oserror_open_raises(tmp_path, place):
    (tmp_path / "file.stl").write_bytes(b"")
    (tmp_path / "folder.stl").mkdir()
    os.symlink(tmp_path / "loop.stl", tmp_path / "loop.stl")
    path = {"missing folder": tmp_path / "missing" / "x.stl", "folder": tmp_path / "folder.stl",
            "through a file": tmp_path / "file.stl" / "x.stl", "a loop of links": tmp_path / "loop.stl",
            "a name too long": tmp_path / ("x" * 300 + ".stl")}[place]
    with pytest.raises(OSError) as opened:
        open(path, "wb")
    with pytest.raises(OSError) as error:
        lobra.generate(**RING).save(path)
    raised = error.value
    assert isinstance(raised, type(opened.value)) and isinstance(raised, lobra.LobraOSError), type(raised).__mro__
    assert (raised.errno, raised.filename) == (opened.value.errno, path)
    # The message is the one lobra prints.
    said = subprocess.run([CLI, "-q", "-o", str(path)], capture_output=True, text=True, check=False).stderr
    assert said == f"lobra: {raised}\n"
    again = pickle.loads(pickle.dumps(raised))
    assert (type(again), again.errno, again.filename, str(again)) == (type(raised), raised.errno, path, str(raised))


class _ShortWrites(io.RawIOBase):
    """A raw stream that takes at most 1000 bytes a call, as a raw file,
    pipe or socket may: its write returns how many it took."""

    def __init__(self):
        self.taken = bytearray()

    def writable(self):
        return True

    def write(self, b):
        part = bytes(b[:1000])
        self.taken += part
        return len(part)


def test_save_to_a_raw_stream_writes_every_byte():
    shape = lobra.generate(**RING)
    out = _ShortWrites()
    shape.save(out, format="stl")
    assert bytes(out.taken) == shape.to_bytes("stl")


def test_save_over_a_file_keeps_its_extended_attributes(tmp_path):
    # ACLs and labels are extended attributes: the new file takes them, as
    # lobra's does.
    target, other = tmp_path / "ring.stl", tmp_path / "lobra.stl"
    for path in (target, other):
        path.write_bytes(b"old")
        try:
            os.setxattr(path, "user.lobra.note", b"kept")
        except OSError as error:
            pytest.skip(f"this file system keeps no extended attributes ({error.strerror})")
    lobra.generate(**RING).save(target)
    subprocess.run([CLI, "-q", "--set", "Type=1", "--set", "Count=3", "--set", "Depth=32", "--set",
                    "Crystallized=0", "-o", str(other)], check=True)
    assert os.getxattr(other, "user.lobra.note") == b"kept"
    assert os.getxattr(target, "user.lobra.note") == b"kept"
    assert target.read_bytes() == other.read_bytes()


def _what_a_file_has(path):
    info = os.stat(path)
    try:
        attributes = {name: os.getxattr(path, name) for name in os.listxattr(path)}
    except OSError:
        attributes = {}
    return info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode), attributes


def _another_users(path):
    os.chown(path, 65534, 12345)


def _noted(path):
    os.setxattr(path, "user.lobra.note", b"kept")


# Files as a save finds them, each made twice: the one the package writes
# and the one lobra writes must have the same owner, group, mode and
# extended attributes. (what, umask, old mode or None for a new file, what
# else the old file has, whether root alone may make it)
KEPT = [
    ("a new file, narrowed by the umask", 0o027, None, None, False),
    ("a new file under an open umask", 0o000, None, None, False),
    ("a file of mode 600", 0o022, 0o600, None, False),
    ("a file of mode 640 under a wide umask", 0o077, 0o640, None, False),
    ("a file with an extended attribute", 0o022, 0o644, _noted, False),
    ("another user's file of a shared group", 0o022, 0o660, _another_users, True),
]


@pytest.mark.parametrize("what, mask, mode, more, root_alone", KEPT, ids=[c[0] for c in KEPT])
def test_save_gives_a_file_what_lobra_gives_it(tmp_path, what, mask, mode, more, root_alone):
    if root_alone and os.geteuid() != 0:
        pytest.skip("gives files to another user, which root alone may")
    ours, lobras = tmp_path / "ours.stl", tmp_path / "lobras.stl"
    if mode is not None:
        for path in (ours, lobras):
            path.write_bytes(b"old")
            os.chmod(path, mode)
            if more is not None:
                try:
                    more(path)
                except OSError as error:
                    pytest.skip(f"this file system keeps no extended attributes ({error.strerror})")
    before = os.umask(mask)
    try:
        lobra.generate(**RING).save(ours)
        subprocess.run([CLI, "-q", "--set", "Type=1", "--set", "Count=3", "--set", "Depth=32", "--set",
                        "Crystallized=0", "-o", str(lobras)], check=True)
    finally:
        os.umask(before)
    assert _what_a_file_has(ours) == _what_a_file_has(lobras)
    assert ours.read_bytes() == lobras.read_bytes()
    if mode is None:
        assert stat.S_IMODE(os.stat(ours).st_mode) == 0o666 & ~mask
    else:
        assert stat.S_IMODE(os.stat(ours).st_mode) == mode


def _umask_now():
    """The process's umask, read without changing it (Linux 4.7 and later)."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("Umask:"):
                return int(line.split()[1], 8)
    return None


def test_save_leaves_the_umask_that_other_threads_see_alone(tmp_path, monkeypatch):
    # The package may run in a program whose other threads make files
    # while it writes: a umask set to 0 and back, even briefly, would give
    # their files modes the program never asked for.
    if _umask_now() is None:
        pytest.skip("this kernel does not show the umask in /proc/self/status")
    import threading

    def no_umask_change(_mask):
        raise AssertionError("the package changed the process's umask")

    before = os.umask(0o027)
    seen, made, done = set(), set(), threading.Event()

    def watch():
        while not done.is_set():
            seen.add(_umask_now())
            path = tmp_path / f"other-{threading.get_ident()}"
            fd = os.open(path, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o666)
            os.close(fd)
            made.add(stat.S_IMODE(os.stat(path).st_mode))
            os.unlink(path)

    monkeypatch.setattr(os, "umask", no_umask_change)
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        shape = lobra.generate(**RING)
        for k in range(200):
            shape.save(tmp_path / f"ring-{k % 4}.stl")
    finally:
        done.set()
        watcher.join()
        monkeypatch.undo()
        os.umask(before)
    assert seen == {0o027}
    assert made == {0o640}
    assert stat.S_IMODE(os.stat(tmp_path / "ring-0.stl").st_mode) == 0o640


def test_save_to_a_file_named_dash_writes_that_file(tmp_path, monkeypatch):
    # "-" is lobra's standard output; to save() it is a file's name, as to open().
    monkeypatch.chdir(tmp_path)
    shape = lobra.generate(**RING)
    shape.save("-", format="stl")
    assert (tmp_path / "-").read_bytes() == shape.to_bytes("stl")


def test_save_never_replaces_the_interpreter_or_a_library_loaded_into_it(tmp_path):
    # A copy of the interpreter and of the package, so that a save that
    # replaced them harms nothing else: the program the process runs (by its
    # name and as /proc/self/exe) and the extension it loaded are refused,
    # as lobra refuses its own files, and as open() refuses a running
    # program ("Text file busy"); each is left as it was.
    python = tmp_path / "python"
    shutil.copy2(os.path.realpath(sys.executable), python)
    shutil.copytree(os.path.dirname(lobra.__file__), tmp_path / "package" / "lobra")
    code = "\n".join([
        "import sys, lobra",
        "shape = lobra.generate(type=1)",
        "for path in (sys.argv[1], '/proc/self/exe', lobra._lobra.__file__):",
        "    before = open(path, 'rb').read()",
        "    try:",
        "        shape.save(path, format='stl')",
        "    except OSError as error:",
        "        print(type(error).__name__, error)",
        "    else:",
        "        print('written')",
        "    assert open(path, 'rb').read() == before, path",
    ])
    env = {**os.environ, "PYTHONPATH": str(tmp_path / "package")}
    run = subprocess.run([str(python), "-c", code, str(python)], capture_output=True, text=True, env=env,
                         cwd=tmp_path, check=False)
    extension = next((tmp_path / "package" / "lobra").glob("_lobra*.so"))
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        f"LobraOSError cannot write '{python}': it is the program that runs this Python",
        "LobraOSError cannot write '/proc/self/exe': it is the program that runs this Python",
        f"LobraOSError cannot write '{extension}': it is a library loaded into this Python",
    ]
