"""Ctrl+C typed on the terminal while a cmd batch file runs lobra.exe's batch
of runs: Wine's console gives every program on it the Ctrl+C, as Windows
does, and lobra.exe removes every temporary file (the staged outputs beside
them and the settings' copy in %TEMP%) before it ends. The terminal's shell
stays, as an interactive shell does; a terminal that hangs up when Wine ends
hangs up and ends lobra.exe as a Unix process, where nothing of a Windows
program runs (docs/windows.md).

Usage: typed_ctrl_c.py WINE_RUN LOBRA_EXE EXAMPLES_DIR
"""
import glob
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

wine_run, lobra, examples = sys.argv[1:4]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    work = tempfile.mkdtemp()
    try:
        return run(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(work):
    os.makedirs(work + "/s")
    os.makedirs(work + "/tmp")
    shutil.copy(examples + "/ring.ini", work)
    # A name of this run's own, to find this lobra.exe among the machine's.
    token = os.path.basename(work).replace(".", "_")
    temp = windows_path(work + "/tmp")
    with open(work + "/run.bat", "w", newline="") as batch:
        batch.write(
            "@echo off\r\nset TEMP=%s\r\nset TMP=%s\r\n%s ring.ini --vary Count=1..3000 -o s\\%s-{Count}.stl -q\r\n"
            % (temp, temp, windows_path(lobra), token)
        )
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(work)
        # The shell stays after Wine ends, as the terminal's shell does.
        os.execv("/bin/bash", ["bash", "-c", '"$0" cmd /c run.bat; sleep 600', wine_run])
    shown = b""

    def read_terminal(seconds):
        nonlocal shown
        ready, _, _ = select.select([terminal], [], [], seconds)
        if ready:
            try:
                shown += os.read(terminal, 65536)
            except OSError:
                pass

    def lobra_running():
        return subprocess.run(["pgrep", "-f", token], capture_output=True).returncode == 0

    try:
        staged = []
        deadline = time.monotonic() + 120
        while len(staged) <= 2 and time.monotonic() < deadline:
            read_terminal(0.1)
            staged = glob.glob(work + "/s/.lobra-*")
        if len(staged) <= 2:
            print("FAIL no temporary files appeared to remove: " + shown.decode(errors="replace")[-300:])
            return 1
        os.write(terminal, b"\x03")
        deadline = time.monotonic() + 60
        while lobra_running() and time.monotonic() < deadline:
            read_terminal(0.1)
        if lobra_running():
            print("FAIL lobra.exe did not end on Ctrl+C")
            return 1
        left = sorted(os.listdir(work + "/s")) + sorted(os.listdir(work + "/tmp"))
        if left:
            print("FAIL Ctrl+C typed after %d temporary files left %d: %s" % (len(staged), len(left), left[:4]))
            return 1
        print("ok   Ctrl+C typed after %d temporary files: none left" % len(staged))
        return 0
    finally:
        # The terminal's process group, this test's own: the shell, its sleep and
        # whatever of Wine is left in it.
        os.killpg(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(terminal)


sys.exit(main())
