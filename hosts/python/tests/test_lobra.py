"""The lobra package as a Python user runs it, against the module and the
lobra command: grids bit for bit, files byte for byte, values read as the
module reads them, views without copies, threads, errors, and the wheel."""

import glob
import os
import shutil
import signal
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import lobra

CLI = os.environ["LOBRA_CLI"]
MODULE = os.environ["LOBRA_MODULE"]
EXAMPLES = os.environ["LOBRA_EXAMPLES"]
KEYS = {s.name: s.key for s in lobra.SETTINGS}
SEPARATOR = chr(lobra._lobra.locale_separator())


def bits(array):
    """The bytes of an array, so that -0.0 and 0.0 differ and NaN equals NaN."""
    return np.ascontiguousarray(array).tobytes()


def module_grid(tmp_path, ini_lines):
    path = tmp_path / "settings.ini"
    path.write_bytes(("[Setup]\n" + "".join(f"{line}\n" for line in ini_lines)).encode())
    return lobra.run_module(MODULE, path).grid


def lobra_command(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True)


SHAPES = [
    dict(type=t, aspect_rate=a, count=c, depth=d, crystallized=x)
    for (t, a, c, d, x) in [
        (0, 0, 1, 20.0, True),
        (1, 0, 3, 32.0, False),
        (2, 1, 5, -12.5, False),
        (3, 2, 7, 0.0, True),
        (1, 2, 2147483647, 126.5, False),
        (2, 0, -4, 300.0, True),
        (0, 1, 0, 1e-7, False),
    ]
]


@pytest.mark.parametrize("settings", SHAPES, ids=lambda s: " ".join(f"{k}={v}" for k, v in s.items()))
def test_grid_is_the_modules_bit_for_bit(tmp_path, settings):
    shape = lobra.generate(**settings)
    lines = []
    for name, value in settings.items():
        text = str(int(value)) if isinstance(value, (bool, int)) else repr(value).replace(".", SEPARATOR)
        lines.append(f"{KEYS[name]}={text}")
    expected = module_grid(tmp_path, lines)
    assert shape.grid.shape == expected.shape
    assert bits(shape.grid) == bits(expected)
    assert shape.closed_profile == (settings["type"] in (1, 2, 3))
    assert shape.settings == {k: (bool(v) if k == "crystallized" else v) for k, v in settings.items()}


# A keyword value and the settings-file line that means the same to the
# module: with lenient=True, values it would not take give its default,
# exactly as there.
VALUES = [
    ("count", 2**31, "Count=2147483648"),
    ("count", -(2**31), "Count=-2147483648"),
    ("count", 10**30, "Count=1000000000000000000000000000000"),
    ("count", np.int64(6), "Count=6"),
    ("count", True, "Count=1"),
    ("count", "$1F", "Count=$1F"),
    ("count", " 5", "Count= 5"),
    ("count", "5 junk", "Count=5 junk"),
    ("type", 7, "Type=7"),
    ("type", "ring", "Type=1"),  # a choice's name, lenient or not; a file has no names
    ("aspect_rate", -1, "Aspect rate=-1"),
    ("depth", float("inf"), "Depth=inf"),
    ("depth", float("nan"), "Depth=nan"),
    ("depth", 1e-310, "Depth=1e-310"),
    ("depth", 1e308, "Depth=1e+308"),
    ("depth", 10**400, "Depth=1" + "0" * 400),
    ("depth", np.float32(2.5), "Depth=2.5"),
    ("depth", "12,5", "Depth=12,5"),
    ("crystallized", 2, "Crystallized=2"),
    ("crystallized", False, "Crystallized=0"),
    ("crystallized", "false", "Crystallized=false"),
]


@pytest.mark.parametrize("name, value, line", VALUES, ids=lambda v: repr(v)[:30])
def test_a_value_behaves_as_the_same_line_in_a_file(tmp_path, name, value, line):
    base = {"type": "Type=1", "count": "Count=3", "crystallized": "Crystallized=0"}
    # A number is written with the decimal separator that the module reads.
    base[name] = line.replace("Depth=2.5", f"Depth=2{SEPARATOR}5")
    shape = lobra.generate(lenient=True, **{"type": 1, "count": 3, "crystallized": False, name: value})
    assert bits(shape.grid) == bits(module_grid(tmp_path, base.values()))


@pytest.mark.parametrize("option, size", [("--height", {"height": 40}), ("--fit", {"fit": 40}),
                                          ("--scale", {"scale": 0.37})])
def test_files_are_the_bytes_lobra_writes(tmp_path, option, size):
    settings = dict(type=2, aspect_rate=1, count=5, depth=24.0, crystallized=False)
    shape = lobra.generate(**settings)
    sets = [arg for name, value in settings.items()
            for arg in ("--set", f"{KEYS[name]}={int(value) if isinstance(value, bool) else value}")]
    outputs = {ext: tmp_path / f"native.{ext}" for ext in ("stl", "glb", "3mf", "obj", "ply", "png", "csv")}
    run = lobra_command("-q", *sets, option, str(*size.values()), *[a for o in outputs.values() for a in ("-o", str(o))])
    assert run.returncode == 0, run.stderr
    for ext, path in outputs.items():
        assert shape.to_bytes(ext, **size) == path.read_bytes(), ext
        saved = tmp_path / f"saved.{ext}"
        shape.save(saved, **size)
        assert saved.read_bytes() == path.read_bytes(), ext


def test_views_share_the_shapes_memory():
    shape = lobra.generate(type=3, aspect_rate=2, count=4)
    grid = shape.grid
    assert grid.shape == (129, 9, 3)
    assert grid.strides == (6168, 24, 8), "rows keep the record's stride: a view, not a copy"
    assert not grid.flags.writeable
    assert np.shares_memory(grid, shape.grid)
    first, again = shape.mesh(), shape.mesh()
    assert np.shares_memory(first.faces, again.faces), "the mesh was built twice"
    double, double_again = shape.mesh("double"), shape.mesh("double")
    assert np.shares_memory(double.vertices, double_again.vertices), "the mesh was built twice"
    assert not np.shares_memory(double.faces, first.faces)
    # The float mesh's vertices are float32, as STL holds them: a copy of
    # numbers that are floats already.
    assert first.vertices.dtype == np.float32 and double.vertices.dtype == np.float64
    assert not first.vertices.flags.writeable and not double.vertices.flags.writeable
    assert bits(first.vertices.astype(np.float64)) == bits(shape._core.mesh("float", 1.0)[0])
    assert first.faces.dtype == np.uint32 and first.faces.shape[1] == 3
    assert shape.facts.vertices == len(first.vertices) and shape.facts.triangles == len(first.faces)
    # The views keep the shape alive.
    copy = grid.copy()
    del shape, first, again
    assert bits(grid) == bits(copy)


def test_facts_and_sizes():
    shape = lobra.generate(type=1, count=3, depth=32.0, crystallized=False)
    facts = shape.facts
    assert (facts.rows, facts.points, facts.vertices, facts.triangles) == (33, 33, 556, 1112)
    assert facts.closed and not facts.flat and facts.closed_profile
    tall = shape.facts_of(height=40)
    assert tall.size[2] == pytest.approx(40, rel=1e-12)
    assert shape.mesh(height=40).vertices[:, 2].ptp() == pytest.approx(40, rel=1e-6)
    # Lobes far deeper than the body is wide fold the body over itself: a
    # closed surface that crosses itself, still as tall as the grid (welding
    # keeps each axis's extent).
    folded = lobra.generate(depth=1e100).facts_of("double")
    assert folded.closed and not folded.sound and not folded.flat
    assert folded.check.intersecting_pairs > 0
    assert folded.size[2] == 1.9921875


# Each count of a check alone, against what it makes of the mesh: only
# coplanar pairs (a part of the intersecting pairs, counted again) leave a
# mesh sound, and only edge faults make it not closed.
@pytest.mark.parametrize("field, value, closed, sound", [
    (None, None, True, True),
    ("finite", False, True, False),
    ("open_edges", 1, False, False),
    ("crowded_edges", 2, False, False),
    ("misoriented_edges", 1, False, False),
    ("pinched_vertices", 1, True, False),
    ("degenerate_triangles", 3, True, False),
    ("intersecting_pairs", 1, True, False),
    ("coplanar_pairs", 1, True, True),
])
def test_a_checks_verdicts_follow_each_count(field, value, closed, sound):
    counts = dict(finite=True, open_edges=0, crowded_edges=0, misoriented_edges=0, pinched_vertices=0,
                  degenerate_triangles=0, intersecting_pairs=0, coplanar_pairs=0)
    if field is not None:
        counts[field] = value
    check = lobra.MeshCheck(**counts)
    assert (check.closed, check.sound) == (closed, sound)


def test_every_public_object_says_what_it_does():
    for name in lobra.__all__:
        assert getattr(lobra, name).__doc__, name
    for name in ("grid", "closed_profile", "mesh", "facts", "facts_of", "save", "to_bytes", "settings", "readings"):
        assert getattr(lobra.Shape, name).__doc__, name
    for name in ("vertices", "faces"):
        assert getattr(lobra.Mesh, name).__doc__, name
    for name in ("volume", "low", "high", "closed", "flat"):
        assert getattr(lobra.Facts, name).__doc__, name
    assert {s.name for s in lobra.SETTINGS} == {"type", "aspect_rate", "count", "depth", "crystallized"}
    assert {f.extension for f in lobra.FORMATS} == {"stl", "obj", "ply", "3mf", "glb", "png", "csv", "json"}


def test_errors_say_what_lobra_says(tmp_path):
    with pytest.raises(TypeError, match="unknown setting 'cout'; the settings are: type, aspect_rate, count"):
        lobra.generate(cout=3)
    with pytest.raises(TypeError, match="count takes an integer"):
        lobra.generate(count=3.5)
    with pytest.raises(TypeError, match="depth takes a number"):
        lobra.generate(depth=[1])
    with pytest.raises(TypeError):
        lobra.generate(1)

    missing = tmp_path / "missing.ini"
    said = lobra_command(str(missing)).stderr.strip().removeprefix("lobra: ")
    with pytest.raises(lobra.LobraError) as error:
        lobra.read_settings(missing)
    assert str(error.value) == said
    with pytest.raises(lobra.LobraError, match="does not export PluginNameQX7"):
        lobra.run_module(os.environ["LOBRA_NOT_A_MODULE"])
    with pytest.raises(lobra.LobraError, match="cannot load module"):
        lobra.run_module(tmp_path / "absent.vqp")

    huge = lobra.generate(depth=1e300)
    target = tmp_path / "huge.stl"
    target.write_bytes(b"the user's file")
    said = lobra_command("-q", "--set", "Depth=1e300", "-o", str(target)).stderr.strip()
    with pytest.raises(lobra.LobraError) as error, warnings.catch_warnings():
        warnings.simplefilter("error")  # a file that is not made is not warned of
        huge.save(target)
    assert said == f"lobra: cannot write '{target}': {error.value}"
    assert target.read_bytes() == b"the user's file", "a failed save changed the file"
    assert os.listdir(tmp_path) == ["huge.stl"], "a failed save left a file behind"

    with pytest.raises(ValueError, match="unknown format 'step'"):
        huge.to_bytes("step")
    with pytest.raises(ValueError, match="scale or height, not both"):
        huge.mesh(scale=2, height=3)
    with pytest.raises(ValueError, match="16 to 8192 pixels"):
        huge.to_bytes("png", size=(8, 8))
    with pytest.raises(ValueError, match="positive number"):
        lobra.generate().to_bytes("stl", scale=-1)
    with pytest.raises(ValueError, match="precision"):
        lobra.generate().mesh("half")


def test_a_crashing_module_takes_the_process_as_documented():
    code = f"import lobra; lobra.run_module({os.environ['LOBRA_FAKE_CRASH']!r})"
    run = subprocess.run([sys.executable, "-c", code], capture_output=True)
    assert run.returncode == -signal.SIGSEGV


def test_a_second_copy_of_the_package_imports_beside_the_first(tmp_path):
    # The Blender add-on carries its own copy, which meets an installed lobra
    # of another version in the same Python: both import and work, each with
    # its own LobraError.
    shutil.copytree(os.path.dirname(lobra.__file__), tmp_path / "carrier" / "lobra")
    (tmp_path / "carrier" / "__init__.py").write_text("")
    code = "\n".join([
        "import lobra",
        "from carrier import lobra as carried",
        "assert carried is not lobra",
        "ring = dict(type='ring', count=3)",
        "assert carried.generate(**ring).to_bytes('stl') == lobra.generate(**ring).to_bytes('stl')",
        "for copy in (lobra, carried):",
        "    try:",
        "        copy.run_module('/nonexistent/Lobra.vqp')",
        "    except copy.LobraError as error:",
        "        assert 'cannot load module' in str(error), error",
        "print('both')",
    ])
    package = os.path.dirname(os.path.dirname(lobra.__file__))
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([package, str(tmp_path)])}
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, cwd=tmp_path)
    assert run.stdout == "both\n", run.stderr


def test_eight_threads_at_once():
    cases = [dict(type=k % 4, aspect_rate=k % 3, count=k + 1, depth=10.0 + k, crystallized=k % 2 == 0) for k in range(8)]
    expected = [lobra.generate(**c).to_bytes("stl") for c in cases]
    results = [None] * 8
    start = threading.Barrier(8)

    def work(k):
        start.wait()
        for _ in range(20):
            shape = lobra.generate(**cases[k])
            shape.mesh("double", scale=1.5)
            results[k] = shape.to_bytes("stl")

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected


def test_the_wheel_installs_into_a_venv(tmp_path):
    wheels = glob.glob(os.path.join(os.environ["LOBRA_DIST"], "lobra-*.whl"))
    assert len(wheels) == 1, wheels
    env_dir = tmp_path / "venv"
    # As a user does it, away from this test's own package: Debian's Python
    # makes the venv, the venv's pip installs the wheel.
    clean = {**{k: v for k, v in os.environ.items() if k != "PYTHONPATH" and not k.startswith("PIP_")},
             "PIP_CONFIG_FILE": os.devnull, "PIP_NO_CACHE_DIR": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    made = subprocess.run([os.environ["LOBRA_PYTHON"], "-m", "venv", "--system-site-packages", str(env_dir)],
                          capture_output=True, text=True, env=clean)
    assert made.returncode == 0, made.stderr
    python = env_dir / "bin" / "python"
    install = subprocess.run([str(python), "-m", "pip", "install", "--no-index", "--no-deps", "--quiet", wheels[0]],
                             capture_output=True, text=True, env=clean, cwd=tmp_path)
    assert install.returncode == 0, install.stderr
    check = ("import lobra, os; s = lobra.generate(type=1, count=3, depth=32.0, crystallized=False); "
             "print(os.path.dirname(lobra.__file__)); print(s.facts.triangles)")
    run = subprocess.run([str(python), "-c", check], capture_output=True, text=True, cwd=tmp_path, env=clean)
    assert run.returncode == 0, run.stderr
    where, triangles = run.stdout.split()
    assert where.startswith(str(env_dir)), "imported another lobra than the wheel's"
    assert triangles == "1112"
    assert os.path.exists(os.path.join(where, "py.typed"))
    assert os.path.exists(os.path.join(where, "__init__.pyi"))


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_module_runs_keep_memory_flat(tmp_path):
    # Each run loads the module, runs it and unloads it; the module gives
    # back at unload what its run time took at load, so memory stays put.
    path = tmp_path / "settings.ini"
    path.write_bytes(b"[Setup]\nType=2\nCount=4\nDepth=16\n")
    runs = 20000
    for n in range(runs):
        shape = lobra.run_module(MODULE, path)
        assert shape.grid.shape[:2] == (33, 33)
        del shape
        if n == 200:
            before = resident_bytes()
    grown = resident_bytes() - before
    assert grown < 2 << 20, f"{runs} module runs grew the resident memory by {grown // 1024} KB"
