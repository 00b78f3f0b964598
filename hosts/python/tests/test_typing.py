"""The stubs as mypy --strict (Debian's) reads them: a typed script passes,
and each mistake of a wrong one is reported on its own line."""

import os
import re
import subprocess
import sys

import pytest

import lobra

HERE = os.path.join(os.path.dirname(__file__), "typing")


def mypy(tmp_path, script):
    package = os.path.dirname(os.path.dirname(lobra.__file__))
    env = {**os.environ, "MYPYPATH": package}
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--hide-error-context",
                           "--cache-dir", str(tmp_path / "cache"), os.path.join(HERE, script)],
                          capture_output=True, text=True, env=env, cwd=tmp_path)


@pytest.fixture(autouse=True)
def needs_mypy():
    if subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True).returncode != 0:
        pytest.fail("mypy is missing (apt-get install python3-mypy)")


def test_a_typed_script_passes(tmp_path):
    run = mypy(tmp_path, "typed_use.py")
    assert run.returncode == 0, run.stdout + run.stderr


def test_each_mistake_is_reported_on_its_line(tmp_path):
    run = mypy(tmp_path, "wrong_use.py")
    assert run.returncode == 1, run.stdout + run.stderr
    with open(os.path.join(HERE, "wrong_use.py")) as f:
        wrong = {n for n, line in enumerate(f, 1) if "# wrong" in line}
    reported = {int(m.group(1)) for m in re.finditer(r"wrong_use\.py:(\d+): error", run.stdout)}
    assert reported == wrong, run.stdout
