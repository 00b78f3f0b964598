"""The add-on's operator for the largest grid (129 x 9), headless, beside its
aim of 10 ms: the median of 50 calls of bpy.ops.mesh.lobra_add (the whole
call: properties, generation, mesh, object, undo step) and of the operator's
execute alone.

Usage: blender -b --factory-startup --python bench/blender_bench.py -- dist/lobra_blender-*.zip
"""

import statistics
import sys
import time

import bpy

bpy.ops.preferences.addon_install(filepath=sys.argv[sys.argv.index("--") + 1])
bpy.ops.preferences.addon_enable(module="lobra_blender")
import lobra_blender  # noqa: E402  (installed just above)

executes = []
original = lobra_blender.MESH_OT_lobra_add.execute


def timed(self, context):
    start = time.perf_counter()
    result = original(self, context)
    executes.append(time.perf_counter() - start)
    return result


lobra_blender.MESH_OT_lobra_add.execute = timed
calls = []
for n in range(51):
    start = time.perf_counter()
    bpy.ops.mesh.lobra_add(type="SHELL", aspect_rate="2", count=3 + n % 5, depth=32.0)
    calls.append(time.perf_counter() - start)
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
print(f"operator call, 129 x 9:    median {statistics.median(calls[1:]) * 1e3:6.2f} ms (aim <= 10)")
print(f"operator execute, 129 x 9: median {statistics.median(executes[1:]) * 1e3:6.2f} ms (aim <= 10)")
