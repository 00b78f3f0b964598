"""The package as pip users install it, from Debian's tools alone and without
the network: the sdist holds the sources, a wheel built from it (setuptools
driving CMake) installs into a venv and makes the module's grid bit for bit;
pip install and an editable install of the source tree work; the metadata
says the licence and the version everywhere is one."""

import glob
import os
import shutil
import subprocess
import sys
import tarfile
import tomllib

import numpy as np
import pytest

import lobra

SOURCE = os.environ["LOBRA_SOURCE"]
PYTHON = os.environ["LOBRA_PYTHON"]
MODULE = os.environ["LOBRA_MODULE"]
# pip as on a machine it has not run on: no configuration of this one's, and
# no cache that an earlier run filled.
CLEAN = {k: v for k, v in os.environ.items()
         if k not in ("PYTHONPATH", "LOBRA_EXTENSION") and not k.startswith("PIP_")}
CLEAN.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
# A grid of each type and grid size, as the venv's package makes it.
GRIDS = ("import lobra, numpy, sys; numpy.save(sys.argv[1], numpy.stack([lobra.generate(type=t, aspect_rate=0, "
         "count=5, depth=24.5, crystallized=False).grid for t in range(4)])); print(lobra.__file__)")


def run(*args, **kw):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)
    assert done.returncode == 0, f"{args}: {done.stdout}\n{done.stderr}"
    return done


def venv(path):
    run(PYTHON, "-m", "venv", "--system-site-packages", path, env=CLEAN)
    return os.path.join(path, "bin", "python")


def expected_grids():
    return np.stack([lobra.generate(type=t, aspect_rate=0, count=5, depth=24.5, crystallized=False).grid
                     for t in range(4)])


def assert_venv_makes_the_grids(python, tmp_path, inside):
    out = tmp_path / "grids.npy"
    where = run(python, "-c", GRIDS, out, env=CLEAN, cwd=tmp_path).stdout.strip()
    assert where.startswith(str(inside)), f"imported {where}, not the installed package"
    assert np.load(out).tobytes() == np.ascontiguousarray(expected_grids()).tobytes()


def test_the_sdist_holds_the_sources_and_its_wheel_installs(tmp_path, tree):
    # From a copy of the tree as git has it: setuptools writes its egg-info
    # beside the sources and lists in the next sdist what it listed there,
    # so an sdist made in the source tree holds what an earlier run saw.
    run(PYTHON, "-m", "build", "--no-isolation", "--sdist", "--outdir", tmp_path / "dist", tree, env=CLEAN)
    (sdist,) = glob.glob(str(tmp_path / "dist" / "lobra-*.tar.gz"))
    with tarfile.open(sdist) as archive:
        names = {n.split("/", 1)[1] for n in archive.getnames() if "/" in n}
    for needed in ("pyproject.toml", "setup.py", "CMakeLists.txt", "LICENSE", "library/include/lobra/lobra.h",
                   "module/plain/generator_settings.h", "library/src/shape.cpp", "module/generator/surface.cpp",
                   "hosts/python/lobra_module.cpp", "hosts/python/lobra/__init__.py", "hosts/python/lobra/__init__.pyi",
                   "hosts/python/lobra/py.typed", "hosts/python/CMakeLists.txt"):
        assert needed in names, needed
    assert not [n for n in names if n.endswith(".so")], "a build's output in the sdist"
    # The wheel from the sdist alone: CMake builds the extension from its sources.
    run(PYTHON, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps", "--no-cache-dir",
        "-w", tmp_path / "wheels", sdist, env={**CLEAN, "CMAKE_BUILD_PARALLEL_LEVEL": "2"}, cwd=tmp_path)
    (wheel,) = glob.glob(str(tmp_path / "wheels" / "lobra-1.0.0-cp311-*.whl"))
    python = venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", "--no-index", "--no-deps", wheel, env=CLEAN, cwd=tmp_path)
    assert_venv_makes_the_grids(python, tmp_path, tmp_path / "venv")


@pytest.fixture
def tree(tmp_path):
    """A copy of the source tree as git has it, for pip to build in."""
    copy = tmp_path / "tree"
    files = run("git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard").stdout.split("\0")
    for name in filter(None, files):
        source = os.path.join(SOURCE, name)
        if os.path.isfile(source):
            os.makedirs(copy / os.path.dirname(name), exist_ok=True)
            shutil.copy2(source, copy / name)
    return copy


def test_pip_install_and_an_editable_install_of_the_tree(tmp_path, tree):
    # The extension built here stands in for CMake's build of it, which the
    # sdist's test runs.
    env = {**CLEAN, "LOBRA_EXTENSION": lobra._lobra.__file__}
    python = venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps", tree, env=env,
        cwd=tmp_path)
    assert_venv_makes_the_grids(python, tmp_path, tmp_path / "venv")
    metadata = run(python, "-m", "pip", "show", "lobra", env=CLEAN).stdout
    assert "License: MIT" in metadata and "Version: 1.0.0" in metadata

    editable = venv(tmp_path / "editable")
    run(editable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps", "-e", tree, env=env,
        cwd=tmp_path)
    assert_venv_makes_the_grids(editable, tmp_path, tree / "hosts" / "python" / "lobra")
    # Edits to the source are what the editable install imports.
    with open(tree / "hosts" / "python" / "lobra" / "__init__.py", "a") as f:
        f.write("\nEDITED = True\n")
    run(editable, "-c", "import lobra; assert lobra.EDITED", env=CLEAN, cwd=tmp_path)

    # The package folder alone is no project: pip says so instead of
    # installing something that cannot be imported.
    refused = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", tree / "hosts" / "python"],
                             capture_output=True, text=True, env=env)
    assert refused.returncode != 0


def test_one_version_and_the_licence_everywhere():
    with open(os.path.join(SOURCE, "pyproject.toml"), "rb") as f:
        project = tomllib.load(f)["project"]
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        assert f"project(Lobra VERSION {project['version']} " in f.read()
    assert lobra.__version__ == project["version"]
    assert project["license"] == {"text": "MIT"}
    assert "License :: OSI Approved :: MIT License" in project["classifiers"]
    with open(os.path.join(SOURCE, "LICENSE")) as f:
        assert f.readline().strip() == "MIT License"
    with open(os.path.join(SOURCE, "cmake", "copyright")) as f:
        copyright = f.read()
    assert "\nLicense: MIT\n" in copyright and "Permission is hereby granted" in copyright
    with open(os.path.join(SOURCE, "cmake", "LobraConfig.cmake.in")) as f:
        assert "SPDX-License-Identifier: MIT" in f.read()
