"""The Python package's generate() plus mesh() for the 129 x 9 grid, beside
the same work in C++: with the exact check of the mesh, which Python's
mesh() runs before it hands a mesh out (lobra_bench's
BM_LibraryGenerateMeshAndCheck), and without it (BM_LibraryGenerateAndMesh).
The ratio to the C++ that checks too has its aim (at most 1.5). Prints the
date and the machine first.

Usage: /usr/bin/python3 bench/python_bench.py BUILD_DIR
"""

import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import timeit


def main():
    build = sys.argv[1]
    print(f"== {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d}, {os.cpu_count()} cores, {platform.machine()}")
    sys.path.insert(0, os.path.join(build, "python-package"))
    import lobra

    settings = dict(type=2, aspect_rate=2, count=5, depth=24.0, crystallized=False)

    def work():
        lobra.generate(**settings).mesh()

    runs = 2000
    python = statistics.median(timeit.repeat(work, number=runs, repeat=7)) / runs * 1e6
    out = os.path.join(build, "python_bench.json")
    subprocess.run(
        [os.path.join(build, "bin", "lobra_bench"),
         "--benchmark_filter=BM_LibraryGenerate(AndMesh|MeshAndCheck)/type:2/aspect:2",
         "--benchmark_out=" + out, "--benchmark_out_format=json", "--benchmark_repetitions=7",
         "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True)
    with open(out) as f:
        medians = [b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"]
    os.remove(out)

    def microseconds(name):
        (run,) = [b for b in medians if b["run_name"].startswith(name + "/")]
        return run["real_time"] / 1e3 if run["time_unit"] == "ns" else run["real_time"]

    checked = microseconds("BM_LibraryGenerateMeshAndCheck")
    unchecked = microseconds("BM_LibraryGenerateAndMesh")
    print(f"{'generate + mesh, 129 x 9, Python':44} {python:8.1f} us  (mesh() runs the exact check)")
    print(f"{'the same in C++, with the check':44} {checked:8.1f} us")
    print(f"{'the same in C++, without the check':44} {unchecked:8.1f} us")
    print(f"{'Python / C++ with the check':44} {python / checked:8.2f}   (aim <= 1.5)")
    print(f"{'Python / C++ without the check':44} {python / unchecked:8.2f}")


if __name__ == "__main__":
    main()
