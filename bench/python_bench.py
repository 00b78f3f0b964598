"""The Python package's generate() plus mesh() for the 129 x 9 grid, beside
the same work in C++ (lobra_bench's BM_LibraryGenerateAndMesh), and the
ratio against its aim (at most 1.5).

Usage: /usr/bin/python3 bench/python_bench.py BUILD_DIR
"""

import json
import statistics
import os
import subprocess
import sys
import timeit


def main():
    build = sys.argv[1]
    sys.path.insert(0, os.path.join(build, "python-package"))
    import lobra

    settings = dict(type=2, aspect_rate=2, count=5, depth=24.0, crystallized=False)

    def work():
        lobra.generate(**settings).mesh()

    runs = 2000
    python = statistics.median(timeit.repeat(work, number=runs, repeat=7)) / runs * 1e6
    out = os.path.join(build, "python_bench.json")
    subprocess.run(
        [os.path.join(build, "bin", "lobra_bench"), "--benchmark_filter=BM_LibraryGenerateAndMesh",
         "--benchmark_out=" + out, "--benchmark_out_format=json", "--benchmark_repetitions=7",
         "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True)
    with open(out) as f:
        runs_cpp = [b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"]
    os.remove(out)
    cpp = runs_cpp[0]["real_time"] / 1e3 if runs_cpp[0]["time_unit"] == "ns" else runs_cpp[0]["real_time"]
    print(f"{'generate + mesh, 129 x 9, Python':40} {python:8.1f} us")
    print(f"{'the same in C++':40} {cpp:8.1f} us")
    print(f"{'Python / C++':40} {python / cpp:8.2f}   (aim <= 1.5)")


if __name__ == "__main__":
    main()
