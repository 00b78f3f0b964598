"""The add-on as a Blender user meets it, run inside Blender (run.sh): the
zip installed and enabled as a user does, then every type and grid size
checked against the lobra command."""

import os
import struct
import subprocess
import sys
import unittest

import bmesh
import bpy

ZIP = sys.argv[sys.argv.index("--") + 1]
CLI = os.environ["LOBRA_CLI"]
WORK = os.environ["LOBRA_WORK"]
TYPES = ["SOLID", "RING", "SHELL", "WIRE"]
VALUES = dict(count=3, depth=32.0, crystallized=False)


def lobra_summary(type_index, aspect, **values):
    """Vertices, triangles and volume of lobra's mesh, and its binary STL."""
    stl = os.path.join(WORK, "lobra.stl")
    sets = [f"Type={type_index}", f"Aspect rate={aspect}", f"Count={values['count']}",
            f"Depth={values['depth']}", f"Crystallized={int(values['crystallized'])}"]
    run = subprocess.run([CLI, *[a for s in sets for a in ("--set", s)], "-o", stl],
                         capture_output=True, text=True, check=True)
    line = next(l for l in run.stderr.splitlines() if l.startswith("mesh "))
    words = line.split()
    return int(words[1]), int(words[3]), float(words[6]), read_stl(stl)


def read_stl(path):
    """The triangles of a binary STL, as tuples of nine floats."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<I", data, 80)[0]
    return [struct.unpack_from("<9f", data, 84 + 50 * t + 12) for t in range(count)]


def add(**values):
    result = bpy.ops.mesh.lobra_add(**values)
    assert result == {"FINISHED"}, result
    return bpy.context.active_object


def clear():
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)


class AddOn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        bpy.ops.preferences.addon_install(filepath=ZIP)
        bpy.ops.preferences.addon_enable(module="lobra_blender")
        assert "lobra_blender" in bpy.context.preferences.addons

    def setUp(self):
        clear()

    def test_every_type_and_grid_is_lobras_mesh(self):
        for type_index, type_name in enumerate(TYPES):
            for aspect in range(3):
                with self.subTest(type=type_name, aspect=aspect):
                    obj = add(type=type_name, aspect_rate=str(aspect), **VALUES)
                    vertices, triangles, volume, stl = lobra_summary(type_index, aspect, **VALUES)
                    mesh = obj.data
                    self.assertEqual(len(mesh.vertices), vertices)
                    faces = sum(len(p.vertices) - 2 for p in mesh.polygons)  # a quad counts as two
                    self.assertEqual(faces, triangles)
                    bm = bmesh.new()
                    bm.from_mesh(mesh)
                    self.assertTrue(all(e.is_manifold for e in bm.edges), "an edge is not manifold")
                    self.assertFalse(any(e.is_boundary for e in bm.edges), "the surface has a hole")
                    self.assertAlmostEqual(bm.calc_volume(signed=True) / volume, 1.0, delta=1e-6)
                    bm.free()
                    self.assertTrue(mesh.use_auto_smooth)
                    self.assertAlmostEqual(mesh.auto_smooth_angle, 20 * 3.141592653589793 / 180, places=6)
                    self.assert_blender_stl_is(obj, stl)
                    clear()

    def assert_blender_stl_is(self, obj, expected):
        path = os.path.join(WORK, "blender.stl")
        bpy.ops.object.select_all(action="DESELECT")
        obj.select_set(True)
        bpy.ops.export_mesh.stl(filepath=path, use_selection=True, ascii=False)
        got = read_stl(path)
        self.assertEqual(len(got), len(expected))
        # Blender may start a triangle at another corner; the corners and
        # their order around it are lobra's, within float rounding.
        for a, b in zip(got, expected):
            corners_a = [a[0:3], a[3:6], a[6:9]]
            corners_b = [b[0:3], b[3:6], b[6:9]]
            turns = [corners_b[k:] + corners_b[:k] for k in range(3)]
            self.assertTrue(any(all(abs(x - y) <= 1e-6 * max(1.0, abs(y)) for p, q in zip(corners_a, t)
                                    for x, y in zip(p, q)) for t in turns), f"{a} is not {b}")

    def test_redo_and_re_editing(self):
        obj = add(type="RING", aspect_rate="1", count=4, depth=20.0, crystallized=True, height=40.0)
        first = [v.co.copy() for v in obj.data.vertices]
        self.assertAlmostEqual(max(v.z for v in first) - min(v.z for v in first), 40.0, places=4)
        material = bpy.data.materials.new("Kept")
        obj.data.materials.append(material)

        # The stored values reopen in the operator: "Change lobed solid".
        from lobra_blender import change_properties
        kept = change_properties(obj)
        self.assertEqual(kept, dict(type="RING", aspect_rate="1", count=4, depth=20.0, crystallized=True,
                                    height=40.0))
        # Redo with other values changes the same object's mesh and keeps its material.
        add(change=True, **{**kept, "count": 7})
        self.assertEqual(len(bpy.data.objects), 1)
        self.assertNotEqual([v.co.copy() for v in obj.data.vertices], first)
        self.assertEqual(obj.lobra.count, 7)
        self.assertEqual(list(obj.data.materials), [material])
        # Back to the kept values: the first mesh again.
        add(change=True, **kept)
        self.assertEqual([v.co.copy() for v in obj.data.vertices], first)

    def test_menus_offer_the_operator(self):
        self.assertIn("lobra_add", dir(bpy.ops.mesh))
        names = [f.__name__ for f in bpy.types.VIEW3D_MT_mesh_add._dyn_ui_initialize()]
        self.assertIn("_add_menu", names)
        names = [f.__name__ for f in bpy.types.VIEW3D_MT_object_context_menu._dyn_ui_initialize()]
        self.assertIn("_context_menu", names)


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
