"""The package by a Python user's habits: values refused with ValueError
unless lenient, texts read as a file line, paths of every kind, errors in
lobra's words without the binding's internals, pickling for process pools,
reprs, and warnings about meshes that are not sound."""

import concurrent.futures
import copy
import errno
import os
import pathlib
import pickle
import shutil
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import pytest

import lobra

CLI = os.environ["LOBRA_CLI"]
MODULE = os.environ["LOBRA_MODULE"]
SEPARATOR = chr(lobra._lobra.locale_separator())
RING = dict(type=1, aspect_rate=0, count=3, depth=32.0, crystallized=False)


def bits(array):
    return np.ascontiguousarray(array).tobytes()


def module_grid(tmp_path, lines):
    path = tmp_path / "settings.ini"
    path.write_bytes(("[Setup]\n" + "".join(f"{line}\n" for line in lines)).encode())
    return lobra.run_module(MODULE, path).grid


# Values the module would not read, and what the ValueError says.
REFUSED = [
    (dict(count="three"), "count='three' is not an integer: the module would use its default, 1"),
    (dict(count="5 junk"), "count='5 junk' is not an integer"),
    (dict(count=2**31), "count=2147483648 is beyond the 32-bit integers that the module reads"),
    (dict(count=-(2**31) - 1), "count=-2147483649 is beyond the 32-bit integers"),
    (dict(depth=float("inf")), "depth=inf is not a finite number"),
    (dict(depth=float("nan")), "depth=nan is not a finite number"),
    (dict(depth=np.float64("-inf")), "depth=-inf is not a finite number"),
    (dict(depth="deep"), "depth='deep' is not a number with this locale's decimal separator"),
    (dict(depth=10**400), "depth=1000"),
    (dict(depth="1" * 3000), "is longer than the module reads from a settings file"),
    (dict(crystallized="false"), "crystallized='false' is not an integer"),
    (dict(type=7), "type=7 is none of the module's: 0 (solid), 1 (ring), 2 (shell), 3 (wire)"),
    (dict(type="torus"), "type='torus' is not an integer"),
    (dict(type="rings"), "type='rings' is not an integer, nor one of the names solid, ring, shell, wire: the "
                         "module would use its default, 0"),
    (dict(aspect_rate="65x18"), "aspect_rate='65x18' is not an integer, nor one of the names 33x33, 65x17, 129x9"),
    (dict(type=-1), "type=-1 is none of the module's"),
    (dict(aspect_rate=3), "aspect_rate=3 is none of the module's"),
]


@pytest.mark.parametrize("values, says", REFUSED, ids=lambda v: repr(v)[:40])
def test_a_value_the_module_would_not_read_is_refused_unless_lenient(values, says):
    with pytest.raises(ValueError) as error:
        lobra.generate(**values)
    assert says in str(error.value)
    assert "lenient=True" in str(error.value) or "none of the module's" in str(error.value) \
        or "beyond" in str(error.value) or "finite" in str(error.value)
    # lenient=True gives what the module gives for the same line of a file.
    assert lobra.generate(lenient=True, **values).grid.shape[2] == 3


# Messages about values name them as the user gave them, shortened, and say
# what is wrong with them.
MESSAGES = [
    (lambda: lobra.generate(depth=10**400), ValueError,
     "depth=100000000000... (401 digits) is beyond the doubles: the module would use its default, 20 "
     "(lenient=True allows that)"),
    (lambda: lobra.generate(depth="1e400"), ValueError,
     "depth='1e400' is beyond the doubles: the module would use its default, 20 (lenient=True allows that)"),
    (lambda: lobra.generate(depth=f"-2{SEPARATOR}5e999"), ValueError,
     f"depth='-2{SEPARATOR}5e999' is beyond the doubles: the module would use its default, 20"),
    (lambda: lobra.generate(depth="1" * 3000), ValueError,
     "depth='1111111111111111111111111111111111111...' is longer than the module reads from a settings file"),
    (lambda: lobra.generate().mesh(scale=10**400), ValueError,
     "a scale must be a positive number, got 100000000000... (401 digits), which is beyond the doubles"),
    (lambda: lobra.generate().facts_of(height=-(10**400)), ValueError,
     "a height must be a positive number, got -100000000000... (401 digits), which is beyond the doubles"),
]


@pytest.mark.parametrize("call, kind, says", MESSAGES, ids=lambda v: v if isinstance(v, str) else "")
def test_messages_name_the_users_value(call, kind, says):
    with pytest.raises(kind) as error:
        call()
    assert str(error.value).startswith(says), str(error.value)
    assert len(str(error.value)) < 200


# Texts that the module reads once trimmed and unquoted as a file line is,
# and names of choices: each the same grid as the file line on the right.
ACCEPTED = [
    (dict(count=" 5 "), "Count=5"),
    (dict(count='"5"'), "Count=5"),
    (dict(count=" '7' "), "Count=7"),
    (dict(count="\t$1F"), "Count=$1F"),
    (dict(type="ring"), "Type=1"),
    (dict(type=" WIRE "), "Type=3"),
    (dict(type='"shell"'), "Type=2"),
    (dict(depth=f" 12{SEPARATOR}5 "), f"Depth=12{SEPARATOR}5"),
    (dict(crystallized=np.bool_(False)), "Crystallized=0"),
    (dict(count=np.int32(-4)), "Count=-4"),
]


@pytest.mark.parametrize("values, line", ACCEPTED, ids=lambda v: repr(v)[:40])
def test_texts_are_read_as_a_file_line_is(tmp_path, values, line):
    assert bits(lobra.generate(**values).grid) == bits(module_grid(tmp_path, [line]))


def test_keywords_and_lenient_take_only_what_they_mean():
    with pytest.raises(TypeError, match="lenient takes True or False, not 'yes'"):
        lobra.generate(lenient="yes")
    with pytest.raises(TypeError, match="count takes an integer, a bool or a text, not float"):
        lobra.generate(count=3.5)
    with pytest.raises(TypeError, match="depth takes a number or a text, not bytes"):
        lobra.generate(depth=b"12")


# Names of choices mean their numbers whether lenient or not: with
# lenient=True they are not taken for texts that the module would not read.
NAMED = [dict(type="shell"), dict(type=" WIRE "), dict(aspect_rate="129x9"), dict(type="ring", aspect_rate="65x17")]


@pytest.mark.parametrize("values", NAMED, ids=repr)
def test_names_of_choices_are_read_leniently_too(values):
    strict = lobra.generate(**values)
    lenient = lobra.generate(lenient=True, **values)
    assert lenient.settings == strict.settings
    assert strict.settings["type"] != 0 or strict.settings["aspect_rate"] != 0
    assert bits(lenient.grid) == bits(strict.grid)
    assert set(lenient.readings.values()) <= {"read", "none"}


# A shape's repr makes the same shape again, also one that only lenient=True
# makes (values outside the choices, as a settings file may hold them).
REMADE = [
    (dict(type=7), True),
    (dict(aspect_rate=-1), True),
    (dict(type=-5, aspect_rate=3, count="three"), True),
    (dict(type="ring"), False),
    (dict(count=2**31, depth=float("nan")), False),  # read as the defaults, which need no leniency
]


@pytest.mark.parametrize("values, lenient", REMADE, ids=repr)
def test_a_repr_makes_the_shape_again(values, lenient):
    shape = lobra.generate(lenient=True, **values)
    again = eval(repr(shape), {"lobra": lobra})
    assert again.settings == shape.settings
    assert bits(again.grid) == bits(shape.grid)
    assert repr(shape).startswith("lobra.generate(lenient=True, ") == lenient, repr(shape)


# Paths as str, bytes and os.PathLike, and names that are not UTF-8.
def test_paths_of_every_kind(tmp_path):
    ini = b"[Setup]\nType=3\nCount=6\n"
    names = [tmp_path / "plain.ini", os.fsencode(tmp_path / "bytes.ini"), str(tmp_path / "str.ini"),
             os.fsencode(tmp_path) + b"/\xff\xfename.ini"]
    shape = lobra.generate(type=3, count=6)
    for name in names:
        with open(name, "wb") as f:
            f.write(ini)
        assert lobra.read_settings(name)["count"] == 6, name
        ran = lobra.run_module(pathlib.Path(MODULE) if isinstance(name, pathlib.Path) else os.fsencode(MODULE), name)
        assert bits(ran.grid) == bits(shape.grid), name
    stl = shape.to_bytes("stl")
    for name in [tmp_path / "a.stl", os.fsencode(tmp_path / "b.stl"), os.fsencode(tmp_path) + b"/\xff.stl"]:
        shape.save(name)
        with open(name, "rb") as f:
            assert f.read() == stl
    assert sorted(os.listdir(os.fsencode(tmp_path)))[:2] == [b"a.stl", b"b.stl"]


def test_a_module_that_does_not_load_is_named_as_given(tmp_path, monkeypatch):
    said = subprocess.run([CLI, "--module", "absent.vqp", "--name"], capture_output=True, text=True,
                          cwd=tmp_path).stderr.strip()
    assert said.startswith("lobra: cannot load module 'absent.vqp': "), said
    monkeypatch.chdir(tmp_path)
    with pytest.raises(lobra.LobraError) as error:
        lobra.run_module("absent.vqp")
    assert "lobra: " + str(error.value) == said


def test_path_errors_name_the_users_path_in_lobras_words(tmp_path):
    shape = lobra.generate(**RING)
    target = tmp_path / "missing" / "ring.stl"
    said = subprocess.run([CLI, "-q", "-o", str(target)], capture_output=True, text=True).stderr.strip()
    with pytest.raises(FileNotFoundError) as error:
        shape.save(target)
    assert said == "lobra: " + error.value.strerror
    assert ".lobra-" not in str(error.value), "names a temporary file"
    folder = tmp_path / "folder.stl"
    folder.mkdir()
    with pytest.raises(IsADirectoryError, match=f"cannot write '{folder}'"):
        shape.save(folder)

    missing = os.fsencode(tmp_path) + b"/\xff.ini"
    with pytest.raises(lobra.LobraError, match=r"cannot read settings file '.*\\xFF.ini': no such file"):
        lobra.read_settings(missing)
    with pytest.raises(lobra.LobraError, match=r"cannot read settings file '.*\\xFF.ini': not a regular file"):
        os.mkdir(missing)
        lobra.run_module(MODULE, missing)
    with pytest.raises(ValueError, match="holds a NUL character"):
        shape.save(str(tmp_path / "a\0b.stl"))
    with pytest.raises(TypeError, match="takes a str, bytes or os.PathLike, not int"):
        lobra.read_settings(3)
    with pytest.raises(ValueError, match="cannot tell the format"):
        shape.save(tmp_path / "noextension")


def _as_another_user(folder, code, *args):
    """Runs Python code (and lobra) as a user that owns nothing here: root
    may write any file, so protections are only seen by another user."""
    package = os.path.dirname(os.path.dirname(lobra.__file__))
    prefix = []
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            pytest.skip("setpriv is not installed")
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    env = {**os.environ, "PYTHONPATH": package}
    python = subprocess.run([*prefix, sys.executable, "-c", code, *args], capture_output=True, text=True,
                            cwd=folder, env=env)
    keys = {s.name: s.key for s in lobra.SETTINGS}
    sets = [a for k, v in RING.items() for a in ("--set", f"{keys[k]}={int(v) if isinstance(v, bool) else v}")]
    cli = subprocess.run([*prefix, CLI, "-q", *sets, "-o", args[0]], capture_output=True, text=True, cwd=folder)
    return python, cli


SAVE_AND_SAY = """
import sys, lobra
try:
    lobra.generate(type=1, count=3).save(sys.argv[1])
    print("saved")
except OSError as error:
    print(type(error).__name__, error.errno, error.strerror, sep=chr(10))
"""

# Files and folders a save must refuse as lobra does, and what it says (as
# lobra's own PermissionError).
UNWRITABLE = [
    ("a write-protected file", "ro.stl", "LobraPermissionError", "cannot write 'ro.stl': it is write-protected (mode 0444)",
     True),
    ("a file in a folder that takes no new files", "wd/x.stl", "LobraPermissionError",
     "cannot write 'wd/x.stl': it is replaced by a new file made in its folder 'wd', which takes no new files "
     "(Permission denied)", False),
    ("a new file there", "wd/new.stl", "LobraPermissionError",
     "cannot write 'wd/new.stl': its folder 'wd' takes no new files (Permission denied)", False),
]


@pytest.mark.parametrize("what, name, kind, says, as_lobra", UNWRITABLE, ids=[c[0] for c in UNWRITABLE])
def test_a_save_is_refused_where_lobra_refuses_it(what, name, kind, says, as_lobra):
    folder = tempfile.mkdtemp(prefix="lobra-protect-")
    try:
        os.chmod(folder, 0o777)
        (pathlib.Path(folder) / "ro.stl").write_bytes(b"keep")
        os.chmod(os.path.join(folder, "ro.stl"), 0o444)
        os.mkdir(os.path.join(folder, "wd"))
        (pathlib.Path(folder) / "wd" / "x.stl").write_bytes(b"keep")
        os.chmod(os.path.join(folder, "wd", "x.stl"), 0o666)
        os.chmod(os.path.join(folder, "wd"), 0o555)
        before = {p: (p.read_bytes(), p.stat().st_mode) for p in pathlib.Path(folder).rglob("*") if p.is_file()}
        python, cli = _as_another_user(folder, SAVE_AND_SAY, name)
        assert python.returncode == 0, python.stderr
        assert python.stdout.splitlines() == [kind, str(errno.EACCES), says], python.stdout
        if as_lobra:
            assert cli.stderr.strip() == "lobra: " + says
        assert cli.returncode == 1
        after = {p: (p.read_bytes(), p.stat().st_mode) for p in pathlib.Path(folder).rglob("*") if p.is_file()}
        assert after == before, "a refused save changed or left a file"
    finally:
        os.chmod(os.path.join(folder, "wd"), 0o755)
        shutil.rmtree(folder)


# Wrong arguments get Python's and lobra's messages, never the binding's
# signatures.
HOSTILE = [
    (lambda s: s.to_bytes("png", size=(2**40, 10)), ValueError,
     "a picture is 16 to 8192 pixels a side, not 1099511627776x10"),
    (lambda s: s.to_bytes("png", size=(8, 8)), ValueError, "a picture is 16 to 8192 pixels a side, not 8x8"),
    (lambda s: s.to_bytes("png", size=(100.7, 100.2)), TypeError, "size takes two integers"),
    (lambda s: s.to_bytes("png", size="800x600"), TypeError, "size takes two integers"),
    (lambda s: s.to_bytes("png", size=(1, 2, 3)), TypeError, "size takes two integers"),
    (lambda s: s.to_bytes("stl", ascii="no"), TypeError, "ascii takes True or False, not 'no'"),
    (lambda s: s.to_bytes(3), TypeError, "format takes a text"),
    (lambda s: s.to_bytes("step"), ValueError, "unknown format 'step'"),
    (lambda s: s.to_bytes("stl", scale="2"), TypeError, "scale takes a number, not str"),
    (lambda s: s.to_bytes("stl", scale=True), TypeError, "scale takes a number, not bool"),
    (lambda s: s.mesh(height=[1]), TypeError, "height takes a number, not list"),
    (lambda s: s.mesh("half"), ValueError, "precision is 'float' or 'double', not 'half'"),
    (lambda s: s.mesh(3), TypeError, "precision takes 'float' or 'double', not int"),
    (lambda s: s.facts_of(precision=None), TypeError, "precision takes"),
    (lambda s: s.mesh(scale=2, height=3), ValueError, "give scale or height, not both"),
    (lambda s: s.to_bytes("stl", scale=2, fit=3), ValueError, "give scale or fit, not both"),
    (lambda s: s.facts_of(height=2, fit=3), ValueError, "give height or fit, not both"),
    (lambda s: s.save("x.stl", scale=1, height=2, fit=3), ValueError, "give one of scale, height and fit"),
    (lambda s: s.mesh(fit="40"), TypeError, "fit takes a number, not str"),
    (lambda s: s.save(None), TypeError, "takes a str, bytes or os.PathLike, not NoneType"),
    (lambda s: lobra.run_module(None), TypeError, "takes a str, bytes or os.PathLike"),
    (lambda s: lobra.generate(count=[3]), TypeError, "count takes an integer"),
    (lambda s: lobra.generate(type="\ud800"), ValueError, "is not an integer"),
    (lambda s: lobra.generate(cout=3), TypeError, "unknown setting 'cout'"),
    # A mesh is made by Shape.mesh() alone, which checks and warns.
    (lambda s: lobra.Mesh(s, "float", "x"), TypeError, "a lobra.Mesh is made by Shape.mesh()"),
    (lambda s: lobra.Mesh(s, "float", 1.0), TypeError, "a lobra.Mesh is made by Shape.mesh()"),
    (lambda s: lobra.Mesh(), TypeError, "a lobra.Mesh is made by Shape.mesh()"),
]


@pytest.mark.parametrize("call, kind, says", HOSTILE, ids=lambda v: v if isinstance(v, str) else "")
def test_wrong_arguments_get_python_and_lobra_messages(call, kind, says):
    with pytest.raises(kind) as error:
        call(lobra.generate(**RING))
    text = str(error.value)
    assert says in text
    for internal in ("incompatible function arguments", "Invoked with", "_lobra", "pybind11", "(self:"):
        assert internal not in text


@pytest.mark.filterwarnings("ignore::lobra.MeshWarning")  # the open band's
def test_pickles_travel_to_other_processes(tmp_path):
    ring = lobra.generate(**RING, lenient=True)
    module_shape = lobra.run_module(MODULE, None)
    open_band = lobra.run_module(os.environ["LOBRA_FAKE_OPEN"])
    assert open_band.notes, "the fake module's open band is said"
    for shape in (ring, module_shape, open_band):
        again = pickle.loads(pickle.dumps(shape))
        assert bits(again.grid) == bits(shape.grid)
        assert (again.name, again.notes, again.settings, again.readings, again.closed_profile) == \
            (shape.name, shape.notes, shape.settings, shape.readings, shape.closed_profile)
        assert again.to_bytes("obj") == shape.to_bytes("obj")
        mesh = shape.mesh("double", scale=2.5)
        mesh_again = pickle.loads(pickle.dumps(mesh))
        assert bits(mesh_again.vertices) == bits(mesh.vertices) and bits(mesh_again.faces) == bits(mesh.faces)
        assert (mesh_again.precision, mesh_again.scale) == ("double", 2.5)
        assert pickle.loads(pickle.dumps(shape.facts)) == shape.facts
        assert copy.copy(shape) is shape and copy.deepcopy(shape) is shape
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        facts = list(pool.map(_facts_in_a_worker, [ring, module_shape, open_band]))
    assert facts == [ring.facts, module_shape.facts, open_band.facts]


def _facts_in_a_worker(shape):
    return shape.facts


def test_reprs_say_what_a_thing_is():
    ring = lobra.generate(**RING)
    assert repr(ring) == "lobra.generate(type=1, aspect_rate=0, count=3, depth=32.0, crystallized=False)"
    assert bits(eval(repr(ring), {"lobra": lobra}).grid) == bits(ring.grid)
    assert repr(lobra.run_module(MODULE)) == "<lobra.Shape of module 'Lobra,5': 33 x 33 points>"
    assert repr(ring.mesh("double", scale=2.0)) == "<lobra.Mesh 556 vertices, 1112 triangles (double, scale 2.0)>"
    facts = repr(ring.facts)
    assert facts.startswith("Facts(rows=33, points=33, closed_profile=True, vertices=556, triangles=1112, ")
    assert "check=MeshCheck(finite=True, open_edges=0," in facts and facts.endswith("sound=True, precision='float')")


def test_a_mesh_that_is_not_sound_is_said_in_the_facts_and_a_warning(tmp_path):
    shell = lobra.generate(type=2, count=3, depth=120.0)
    facts = shell.facts
    assert not facts.sound and facts.closed and facts.check.intersecting_pairs == 216
    assert facts.check.closed and not facts.check.sound
    target = tmp_path / "shell.stl"
    said = subprocess.run([CLI, "-q", "--set", "Type=2", "--set", "Count=3", "--set", "Depth=120", "-o",
                           str(target)], capture_output=True, text=True).stderr.strip()
    for make in (lambda: shell.mesh(), lambda: shell.to_bytes("stl"), lambda: shell.save(target),
                 lambda: lobra.run_module(MODULE, _ini(tmp_path, "Type=2\nCount=3\nDepth=120")).mesh()):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            make()
        assert [w.category for w in caught] == [lobra.MeshWarning]
        assert said == f"lobra: warning: '{target}': {caught[0].message}"
        assert caught[0].filename == __file__, "the warning points at the caller's line"
    # No warning for a grid format, a sound mesh, or the facts.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        shell.to_bytes("csv")
        shell.facts_of("double")
        lobra.generate(**RING).save(tmp_path / "ring.stl")
        # As an error, the warning writes nothing.
        warnings.simplefilter("error", lobra.MeshWarning)
        target.write_bytes(b"the user's file")
        with pytest.raises(lobra.MeshWarning, match="walls cross"):
            shell.save(target)
        assert target.read_bytes() == b"the user's file"
    assert issubclass(lobra.MeshWarning, UserWarning)


def _ini(tmp_path, lines):
    path = tmp_path / "given.ini"
    path.write_text(f"[Setup]\n{lines}\n")
    return path


# One rule for a scale, a height and a picture size: every Python function
# that takes one refuses what the library's Write refuses (to_bytes of a
# format in that precision), with the same exception and the same words as
# C++ and C give.
BAD_SCALES = [0.0, -0.0, -1.0, float("nan"), float("inf"), -float("inf"), 1e-45, 1e300, 10**400]
BAD_HEIGHTS = [0.0, -40.0, float("nan"), float("inf"), -0.0]
BAD_SIZES = [(15, 600), (800, 8193), (-1, 10), (0, 0), (2**31, 16)]
SAID = {0.0: "a scale must be a positive number, got 0", -1.0: "a scale must be a positive number, got -1",
        float("inf"): "a scale must be a positive number, got inf"}


def _refusal(call):
    try:
        call()
    except (ValueError, lobra.LobraError) as error:
        return type(error), str(error)
    return None


@pytest.mark.parametrize("precision, extension", [("float", "stl"), ("double", "obj")])
def test_every_function_refuses_what_write_refuses(tmp_path, precision, extension):
    shape = lobra.generate(**RING)
    for scale in BAD_SCALES:
        written = _refusal(lambda: shape.to_bytes(extension, scale=scale))
        if written is None:
            assert precision == "double" and scale in (1e300, 1e-45), "only doubles hold the ring there"
            continue
        if scale in SAID and repr(scale) != "-0.0":
            assert written == (ValueError, SAID[scale])
        calls = {
            "mesh": lambda: shape.mesh(precision, scale=scale),
            "facts_of": lambda: shape.facts_of(precision, scale=scale),
            "save": lambda: shape.save(tmp_path / f"bad.{extension}", scale=scale),
        }
        for name, call in calls.items():
            assert _refusal(call) == written, (name, scale)
    for keyword, said in (("height", "a height"), ("fit", "a side")):
        for length in BAD_HEIGHTS:
            size = {keyword: length}
            written = _refusal(lambda: shape.to_bytes(extension, **size))
            assert written is not None and written[0] is ValueError
            assert written[1].startswith(f"{said} must be a positive number, got "), written
            for call in (lambda: shape.mesh(precision, **size), lambda: shape.facts_of(precision, **size),
                         lambda: shape.save(tmp_path / f"bad.{extension}", **size)):
                assert _refusal(call) == written, size
    for size in BAD_SIZES:
        written = _refusal(lambda: shape.to_bytes("png", size=size))
        assert written == (ValueError, f"a picture is 16 to 8192 pixels a side, not {size[0]}x{size[1]}")
        assert _refusal(lambda: shape.save(tmp_path / "bad.png", size=size)) == written
    assert os.listdir(tmp_path) == [], "a refused call wrote something"


# A picture and the grid formats never scale, yet refuse what no format
# takes, with the words a mesh format says it in.
@pytest.mark.parametrize("extension", ["png", "csv", "json"])
def test_formats_that_never_scale_refuse_a_scale_that_no_format_takes(tmp_path, extension):
    shape = lobra.generate(**RING)
    for scale in [0.0, -0.0, -1.0, float("nan"), float("inf"), -float("inf"), 10**400]:
        said = _refusal(lambda: shape.to_bytes("stl", scale=scale))
        assert said is not None and said[0] is ValueError, scale
        assert _refusal(lambda: shape.to_bytes(extension, scale=scale)) == said, scale
        assert _refusal(lambda: shape.save(tmp_path / f"bad.{extension}", scale=scale)) == said, scale
    assert os.listdir(tmp_path) == [], "a refused call wrote something"
    # Any other scale is taken, and changes nothing.
    assert shape.to_bytes(extension, scale=1e300) == shape.to_bytes(extension)


def _rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.filterwarnings("error::lobra.MeshWarning")
def test_memory_stays_flat_over_ten_thousand_scales():
    # A height slider, or a script that saves a part at every height.
    shape = lobra.generate(type=0, count=3, depth=20.0)
    first = shape.mesh()
    copy = np.array(first.vertices)
    for n in range(10_000):
        height = 10.0 + n * 1e-3
        shape.mesh(height=height)
        shape.to_bytes("stl", height=height)
        if n == 100:
            held = _rss()
    assert _rss() < held + 8 * 2**20, "memory grew with the heights asked for"
    assert bits(first.vertices) == bits(copy), "a mesh handed out changed under its user"
