"""The add-on as a Blender user meets it, run inside Blender (run.sh): the
zip installed and enabled as a user does, then every type and grid size
checked against the lobra command; Edit Mode, Change and what it keeps,
reports in the status bar, UVs, the ring it opens on, the Blender 4.1+ way
of smoothing and the 4.2+ manifest."""

import ast
import configparser
import contextlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import tomllib
import types
import unittest
import zipfile

import bmesh
import bpy
import numpy as np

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


def refused(**values):
    """The error an operator call ends with (bpy.ops raises what it reports)."""
    try:
        bpy.ops.mesh.lobra_add(**values)
    except RuntimeError as error:
        return str(error).strip()
    raise AssertionError(f"{values} was not refused")


@contextlib.contextmanager
def reports():
    """What operators report while the block runs: in a headless Blender the
    status bar's lines go to standard output ("Warning: ...")."""
    said = []
    with tempfile.TemporaryFile(mode="w+") as capture:
        sys.stdout.flush()
        saved = os.dup(1)
        os.dup2(capture.fileno(), 1)
        try:
            yield said
        finally:
            sys.stdout.flush()
            os.dup2(saved, 1)
            os.close(saved)
            capture.seek(0)
            said.extend(line.rstrip("\n") for line in capture if line.startswith(("Warning: ", "Error: ")))


REMOVED_IN_4_1 = {"use_auto_smooth", "auto_smooth_angle", "calc_normals_split", "create_normals_split",
                  "free_normals_split"}


class Polygons36:
    """A mesh's faces as Blender 3.6 and later have them: a face's corners
    run from its loop_start to the next face's, and loop_total is read-only."""

    def __init__(self, mesh):
        self.mesh = mesh

    def __len__(self):
        return len(self.mesh.polygons)

    def __iter__(self):
        return iter(self.mesh.polygons)

    def __getitem__(self, index):
        return self.mesh.polygons[index]

    def __getattr__(self, name):
        return getattr(self.mesh.polygons, name)

    def foreach_set(self, name, values):
        if name == "loop_total":
            raise AttributeError('bpy_prop_collection.foreach_set(\'loop_total\', ...): '
                                 'property "loop_total" from "MeshPolygon" is read-only')
        self.mesh.polygons.foreach_set(name, values)
        if name == "loop_start":
            starts = np.asarray(values, dtype=np.int64)
            totals = np.diff(np.append(starts, len(self.mesh.loops)))
            self.mesh.polygons.foreach_set("loop_total", totals.astype(np.int32))


class Mesh36:
    """This Blender's mesh as Blender 3.6 has it: its faces are made by their
    first corners alone (Polygons36)."""

    def __init__(self, mesh):
        object.__setattr__(self, "mesh", mesh)

    @property
    def polygons(self):
        return Polygons36(self.mesh)

    def __getattr__(self, name):
        return getattr(self.mesh, name)

    def __setattr__(self, name, value):
        setattr(self.mesh, name, value)


class Mesh41(Mesh36):
    """This Blender's mesh as Blender 4.1 has it: the faces of 3.6, no auto
    smooth, and set_sharp_from_angle, which marks the manifold edges whose
    faces turn by more than the angle. 4.1 reads the mesh's edges as they
    are (an array an edge, faces found through their corners' edges), so the
    faces' edges must be in the mesh when it is called."""

    def __init__(self, mesh):
        super().__init__(mesh)
        object.__setattr__(self, "calls", [])

    def __getattr__(self, name):
        if name in REMOVED_IN_4_1:
            raise AttributeError(f"Blender 4.1's Mesh has no {name}")
        return getattr(self.mesh, name)

    def __setattr__(self, name, value):
        if name in REMOVED_IN_4_1:
            raise AttributeError(f"Blender 4.1's Mesh has no {name}")
        setattr(self.mesh, name, value)

    def set_sharp_from_angle(self, angle):
        mesh = self.mesh
        used = {key for polygon in mesh.polygons for key in polygon.edge_keys}
        missing = used - {edge.key for edge in mesh.edges}
        assert not missing, f"{len(missing)} of the faces' edges are not among the mesh's {len(mesh.edges)} edges"
        sharp = edges_over(mesh, angle)
        for edge in mesh.edges:
            edge.use_edge_sharp = edge.key in sharp
        self.calls.append(angle)


def edges_over(mesh, angle):
    """The keys of the manifold edges whose faces turn by more than angle."""
    bm = bmesh.new()
    bm.from_mesh(mesh)
    keys = {tuple(sorted(v.index for v in e.verts)) for e in bm.edges if e.is_manifold and e.calc_face_angle() > angle}
    bm.free()
    return keys


def change_values(obj):
    """The values "Change lobed solid" opens with for the object."""
    import lobra_blender
    return {"change": True, **lobra_blender.change_properties(obj)}


def offered():
    """What the object context menu offers for the active object: the
    operator, its text and the values it opens with."""
    import lobra_blender

    class Layout:
        def __init__(self):
            self.items = []

        def separator(self):
            pass

        def operator(self, idname, text=""):
            props = types.SimpleNamespace()
            self.items.append((idname, text, props))
            return props

    menu = types.SimpleNamespace(layout=Layout())
    lobra_blender._context_menu(menu, bpy.context)
    return [(idname, text, vars(props)) for idname, text, props in menu.layout.items]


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
                                    height=40.0, generate_uvs=True))
        # Redo with other values changes the same object's mesh and keeps its material.
        add(change=True, **{**kept, "count": 7})
        self.assertEqual(len(bpy.data.objects), 1)
        self.assertNotEqual([v.co.copy() for v in obj.data.vertices], first)
        self.assertEqual(obj.lobra.count, 7)
        self.assertEqual(list(obj.data.materials), [material])
        # Back to the kept values: the first mesh again.
        add(change=True, **kept)
        self.assertEqual([v.co.copy() for v in obj.data.vertices], first)

    def test_it_opens_on_the_ring_example(self):
        obj = add()
        ini = configparser.ConfigParser()
        ini.optionxform = str
        ini.read(os.path.join(os.environ["LOBRA_EXAMPLES"], "ring.ini"))
        setup = ini["Setup"]
        types = ["SOLID", "RING", "SHELL", "WIRE"]
        self.assertEqual((types.index(obj.lobra.type), int(obj.lobra.aspect_rate), obj.lobra.count, obj.lobra.depth,
                          int(obj.lobra.crystallized)),
                         (int(setup["Type"]), int(setup["Aspect rate"]), int(setup["Count"]), float(setup["Depth"]),
                          int(setup["Crystallized"])))
        self.assertEqual(len(obj.data.vertices), 556, "lobra's ring")

    def test_edit_mode_joins_as_blenders_add_mesh_operators_do(self):
        bpy.ops.mesh.primitive_cube_add()
        cube = bpy.context.active_object
        bpy.ops.object.mode_set(mode="EDIT")
        with reports() as said:
            add(type="WIRE", count=2)
        self.assertEqual(said, [])
        self.assertIs(bpy.context.active_object, cube)
        self.assertEqual(cube.mode, "EDIT")
        bpy.ops.object.mode_set(mode="OBJECT")
        wire = lobra_summary(3, 0, count=2, depth=32.0, crystallized=False)
        self.assertEqual(len(cube.data.vertices), 8 + wire[0])
        self.assertEqual(len(bpy.data.objects), 1, "an object was left behind")
        self.assertFalse(cube.lobra.is_lobed_solid, "the edited mesh was taken for a lobed solid")
        # What is not a mesh cannot take the new geometry: the lobed solid is
        # an object of its own, and Change finds it one.
        clear()
        for make in (bpy.ops.curve.primitive_bezier_curve_add, bpy.ops.object.text_add, bpy.ops.object.armature_add):
            with self.subTest(edited=make.idname()):
                make()
                edited = bpy.context.active_object
                bpy.ops.object.mode_set(mode="EDIT")
                solid = add(count=4)
                # Its Edit Mode ends, as Blender's own Add operators end it.
                self.assertEqual((edited.mode, solid.mode, bpy.context.mode), ("OBJECT", "OBJECT", "OBJECT"))
                self.assertEqual(solid.type, "MESH")
                self.assertTrue(solid.lobra.is_lobed_solid, "Change cannot re-edit the new lobed solid")
                self.assertEqual(solid.lobra.count, 4)
                clear()

    def test_joined_in_edit_mode_the_corners_stay_sharp(self):
        # The mesh joined into keeps its own shading settings: before 4.1 the
        # solid's corners go in as edges marked sharp, and auto smooth (at
        # 180 degrees, which splits only there, when it was off) shades them.
        crease = 20 * 3.141592653589793 / 180
        for own_angle, angle in ((None, 3.141592653589793), (0.5, 0.5)):
            with self.subTest(auto_smooth=own_angle):
                bpy.ops.mesh.primitive_cube_add()
                cube = bpy.context.active_object
                if own_angle is not None:
                    cube.data.use_auto_smooth = True
                    cube.data.auto_smooth_angle = own_angle
                bpy.ops.object.mode_set(mode="EDIT")
                add(count=3)
                bpy.ops.object.mode_set(mode="OBJECT")
                self.assertTrue(cube.data.use_auto_smooth)
                self.assertAlmostEqual(cube.data.auto_smooth_angle, angle, places=6)
                marked = {edge.key for edge in cube.data.edges if edge.use_edge_sharp}
                corners = {key for key in edges_over(cube.data, crease) if min(key) >= 8}
                self.assertGreater(len(corners), 0)
                self.assertEqual(marked, corners, "the cube's edges or the solid's corners")
                clear()

    def test_change_is_refused_where_it_cannot_work(self):
        for mode, name in (("EDIT", "Edit Mode"), ("SCULPT", "Sculpt Mode"), ("WEIGHT_PAINT", "Weight Paint Mode"),
                           ("VERTEX_PAINT", "Vertex Paint Mode"), ("TEXTURE_PAINT", "Texture Paint Mode")):
            with self.subTest(mode=mode):
                obj = add()
                bpy.ops.object.mode_set(mode=mode)
                self.assertEqual(refused(change=True, count=5),
                                 f"Error: Change lobed solid works in Object Mode: leave {name} first")
                self.assertEqual(offered(), [], "the context menu offers Change")
                bpy.ops.object.mode_set(mode="OBJECT")
                self.assertEqual(obj.lobra.count, 3)
                clear()
        bpy.ops.mesh.primitive_cube_add()
        self.assertEqual(refused(change=True, count=5), "Error: The active object is not a lobed solid")
        self.assertEqual(len(bpy.context.active_object.data.vertices), 8)
        self.assertEqual(offered(), [])

    def test_change_refuses_a_mesh_with_shape_keys(self):
        # Blender keeps each key's own copy of the vertices: a refilled mesh
        # would show the old shape, or a scrambled one.
        for keys in (["Basis"], ["Basis", "Key 1"]):
            with self.subTest(keys=keys):
                obj = add(count=3)
                for name in keys:
                    obj.shape_key_add(name=name)
                before = [v.co.copy() for v in obj.data.vertices]
                self.assertEqual(refused(change=True, count=4, type="SHELL"),
                                 "Error: Change lobed solid cannot rebuild a mesh with shape keys: delete them first "
                                 "(Shape Keys, in the Object Data properties)")
                self.assertEqual([v.co.copy() for v in obj.data.vertices], before)
                self.assertEqual([len(block.data) for block in obj.data.shape_keys.key_blocks], [556] * len(keys))
                self.assertEqual(obj.lobra.count, 3)
                clear()

    def test_library_data_is_not_changed(self):
        # Blender's editing refuses linked data and overrides; changing them
        # is lost on save, and crashed Blender.
        made = add(type="SHELL", count=5, depth=40.0)
        made.name = "Mine"
        self.assertEqual(offered(), [("mesh.lobra_add", "Change lobed solid", change_values(made))])
        vertices = len(made.data.vertices)
        library = os.path.join(WORK, "library.blend")
        bpy.data.libraries.write(library, {made})
        clear()
        with bpy.data.libraries.load(library, link=True) as (_source, linked):
            linked.objects = ["Mine"]
        mine = linked.objects[0]
        bpy.context.scene.collection.objects.link(mine)
        override = mine.override_create()
        bpy.context.scene.collection.objects.link(override)
        local = bpy.data.objects.new("Local", mine.data)
        bpy.context.scene.collection.objects.link(local)
        for name, value in change_values(mine).items():
            if name != "change":
                setattr(local.lobra, name, value)
        local.lobra.is_lobed_solid = True
        mesh = f"mesh '{mine.data.name}' is linked from library.blend"
        for obj, why in ((mine, "object 'Mine' is linked from library.blend"),
                         (override, f"object '{override.name}' is a library override"), (local, mesh)):
            with self.subTest(object=obj.name):
                bpy.context.view_layer.objects.active = obj
                self.assertEqual(refused(**{**change_values(obj), "count": 2}),
                                 f"Error: Cannot edit library or override data: {why}")
                self.assertEqual(offered(), [], "the context menu offers Change")
                self.assertEqual(len(obj.data.vertices), vertices)
                self.assertEqual(obj.lobra.count, 5)

    def test_change_keeps_what_still_fits_and_says_what_is_lost(self):
        obj = add(count=3, depth=32.0)
        first, second = bpy.data.materials.new("First"), bpy.data.materials.new("Second")
        obj.data.materials.append(first)
        obj.data.materials.append(second)
        for polygon in obj.data.polygons:
            polygon.material_index = polygon.index % 2
        group = obj.vertex_groups.new(name="Top")
        top = [v.index for v in obj.data.vertices if v.co.z > 0.5]
        group.add(top, 0.75, "REPLACE")
        painted = obj.data.uv_layers.new(name="Painted")
        painted.data[0].uv = (0.25, 0.5)
        twin = bpy.data.objects.new("Twin", obj.data)  # a linked duplicate
        bpy.context.collection.objects.link(twin)
        bpy.context.view_layer.objects.active = obj

        # Another Depth with the same faces: everything stays.
        with reports() as said:
            add(change=True, count=3, depth=30.0)
        self.assertEqual(said, [])
        self.assertEqual([p.material_index for p in obj.data.polygons],
                         [p.index % 2 for p in obj.data.polygons])
        self.assertEqual(sorted(v.index for v in obj.data.vertices if v.groups), top)
        self.assertAlmostEqual(obj.data.vertices[top[0]].groups[0].weight, 0.75)
        self.assertEqual(obj.data.uv_layers.keys(), ["UVMap", "Painted"])
        self.assertEqual(tuple(obj.data.uv_layers["Painted"].data[0].uv), (0.25, 0.5))
        self.assertIs(twin.data, obj.data, "the linked duplicate lost its mesh")
        self.assertEqual(obj.lobra.depth, 30.0)

        # Another Count keeps the grid's faces (the lobes move its points).
        add(change=True, count=5, depth=30.0)
        self.assertEqual([p.material_index for p in obj.data.polygons],
                         [p.index % 2 for p in obj.data.polygons])
        # Another type has other faces: the slots stay, and the status bar
        # says what is lost.
        with reports() as said:
            add(change=True, type="SHELL", count=5, depth=30.0)
        self.assertEqual(said, ["Warning: The new mesh has other faces and vertices; lost: the faces' material slots "
                                "(every face now uses the first), UV map 'Painted', the weights of vertex group "
                                "'Top'"])
        self.assertEqual(list(obj.data.materials), [first, second])
        self.assertEqual(obj.vertex_groups.keys(), ["Top"])

    def test_change_keeps_what_the_mesh_holds_or_names_it(self):
        # What a user gives the mesh: kept by another Depth (the same faces),
        # named in the one report by another type (other faces).
        def attribute(name, kind, domain, value):
            def give(mesh):
                mesh.attributes.new(name, kind, domain)
                for item in mesh.attributes[name].data:
                    setattr(item, "color" if "COLOR" in kind else "value", value)
            return give, lambda mesh: [tuple(getattr(item, "color" if "COLOR" in kind else "value", ()))
                                       if "COLOR" in kind else item.value for item in mesh.attributes[name].data]

        def per(collection, name, value, every=7):
            def give(mesh):
                for item in list(getattr(mesh, collection))[::every]:
                    setattr(item, name, value)
            return give, lambda mesh: [getattr(item, name) for item in getattr(mesh, collection)]

        def custom_normals():
            def give(mesh):
                mesh.normals_split_custom_set_from_vertices([(0.0, 0.0, 1.0)] * len(mesh.vertices))
            return give, lambda mesh: mesh.has_custom_normals

        cases = [("color attribute 'Col'", attribute("Col", "FLOAT_COLOR", "POINT", (1.0, 0.0, 0.0, 1.0))),
                 ("attribute 'mine'", attribute("mine", "FLOAT", "FACE", 7.0)),
                 ("the faces shaded flat", per("polygons", "use_smooth", False)),
                 ("the UV seams", per("edges", "use_seam", True)),
                 ("the edges marked sharp", per("edges", "use_edge_sharp", True)),
                 ("the edge creases", per("edges", "crease", 0.5)),
                 ("the edges' bevel weights", per("edges", "bevel_weight", 0.25)),
                 ("the vertices' bevel weights", per("vertices", "bevel_weight", 0.25)),
                 ("the custom normals", custom_normals())]
        for words, (give, held) in cases:
            with self.subTest(held=words):
                obj = add(count=3, depth=32.0)
                give(obj.data)
                before = held(obj.data)
                with reports() as said:
                    add(**{**change_values(obj), "depth": 30.0})
                self.assertEqual(said, [])
                self.assertTrue(held(obj.data) == before, "another Depth lost it")  # (no diff of long lists)
                self.assertEqual(obj.lobra.depth, 30.0)
                with reports() as said:
                    add(**{**change_values(obj), "type": "SHELL"})
                self.assertEqual(said, [f"Warning: The new mesh has other faces and vertices; lost: {words}"])
                clear()

    def test_change_says_when_it_replaces_an_edited_mesh(self):
        def join_a_cube(obj):
            bpy.ops.mesh.primitive_cube_add(location=(5, 0, 0))
            obj.select_set(True)
            bpy.context.view_layer.objects.active = obj
            bpy.ops.object.join()

        def apply_scale(obj):
            obj.scale = (2, 2, 2)
            bpy.ops.object.transform_apply(scale=True)

        def flip_normals(obj):
            bpy.ops.object.mode_set(mode="EDIT")
            bpy.ops.mesh.select_all(action="SELECT")
            bpy.ops.mesh.flip_normals()
            bpy.ops.object.mode_set(mode="OBJECT")

        for edit, said_first in (
                (join_a_cube, "The mesh had 564 vertices and 1118 faces where its settings make 556 and 1112: what was "
                              "joined into it or added is gone. The new mesh has other faces and vertices; lost: the "
                              "faces shaded flat"),
                (apply_scale, "The mesh's vertices had moved from where its settings put them (an edit, Apply Scale or "
                              "sculpting): they are where the settings put them now"),
                (flip_normals, "The mesh's faces had been edited from those its settings make: the edits are gone")):
            with self.subTest(edit=edit.__name__):
                obj = add(count=3, depth=32.0)
                edit(obj)
                with reports() as said:
                    add(**{**change_values(obj), "depth": 30.0})
                self.assertEqual(said, [f"Warning: {said_first}"])
                made = lobra_summary(1, 0, count=3, depth=30.0, crystallized=False)
                self.assertEqual(len(obj.data.vertices), made[0])
                bm = bmesh.new()
                bm.from_mesh(obj.data)
                self.assertAlmostEqual(bm.calc_volume(signed=True) / made[2], 1.0, delta=1e-6)
                bm.free()
                # Now the mesh is its settings' again: nothing more to say.
                with reports() as said:
                    add(**change_values(obj))
                self.assertEqual(said, [])
                clear()

    def test_linked_duplicates_keep_one_set_of_values(self):
        obj = add(count=4)
        bpy.ops.object.duplicate(linked=True)  # Alt+D
        twin = bpy.context.active_object
        other = bpy.data.objects.new("Shown", obj.data)  # the mesh given to another object
        bpy.context.collection.objects.link(other)
        self.assertEqual((twin.lobra.count, other.lobra.is_lobed_solid), (4, False))
        add(**{**change_values(twin), "count": 6})
        for user in (obj, twin, other):
            with self.subTest(object=user.name):
                self.assertTrue(user.lobra.is_lobed_solid)
                self.assertEqual(user.lobra.count, 6)
                bpy.context.view_layer.objects.active = user
                self.assertEqual(offered()[0][2]["count"], 6)
        self.assertIs(obj.data, twin.data)

    def test_change_says_everything_in_one_report(self):
        # The status bar shows an operator's last report alone.
        obj = add(count=3)
        for name in ("A", "B"):
            obj.data.materials.append(bpy.data.materials.new(name))
        for polygon in obj.data.polygons:
            polygon.material_index = polygon.index % 2
        with reports() as said:
            add(**{**change_values(obj), "type": "SHELL", "depth": 120.0})
        self.assertEqual(len(said), 1, said)
        self.assertTrue(said[0].startswith("Warning: The new mesh has other faces and vertices; lost: the faces' "
                                           "material slots (every face now uses the first). With Count 3 the "
                                           "shell's inner and outer walls cross at Depth 120"), said)

    def test_what_is_wrong_with_a_mesh_is_said_in_the_status_bar(self):
        with reports() as said:
            add(type="SHELL", count=3, depth=120.0, crystallized=False)
        self.assertEqual(len(said), 1)
        self.assertTrue(said[0].startswith("Warning: With Count 3 the shell's inner and outer walls cross at Depth 120 "
                                           "(sound at 117, not at 117.1)"), said)
        # Coordinates that Blender's floats cannot hold, and values the module
        # does not read: nothing is made, and the status bar says why.
        said = refused(depth=3e38, height=3e38)
        self.assertTrue(said.startswith("Error: Nothing was made: x of point ") and
                        said.endswith("beyond the 32-bit floats that this format stores"), said)
        self.assertEqual(len(bpy.data.objects), 1)
        self.assertEqual(refused(depth=float("nan")), "Error: Nothing was made: Depth is not a number (NaN)")
        self.assertEqual(len(bpy.data.objects), 1)
        # Blender holds an infinite Depth as the largest float: the valleys
        # then reach across the axis, and the status bar says so, with the
        # first fault on the way back: not crystallized, the lobes at the axis
        # (Depth 127) leave slivers of the grid's own.
        with reports() as said:
            add(depth=float("inf"))
        self.assertTrue(said and said[0].startswith("Warning: With Count 3 the lobes meet at the axis"), said)
        # Everything found wrong is one report, which the status bar shows
        # whole, the cause first: it shows only an operator's last report.
        self.assertEqual(len(said), 1, said)
        self.assertIn("faces are too large for Blender's 32-bit normals", said[0])

    def test_a_height_that_blender_cannot_shade_makes_nothing(self):
        # Blender's normals and areas are 32-bit floats of the fourth power
        # of the size: a height can be one that the floats of the vertices
        # hold and those of the normals do not.
        shape = re.compile(r"Error: Nothing was made: at Height (\S+) (\d+) of (\d+) faces are too (\w+) for Blender's "
                           r"32-bit normals and areas; this shape takes a Height from (\S+) to (\S+)")
        for type_name, height, too in (("RING", 3e38, "large"), ("RING", 1e19, "large"), ("SOLID", 1e12, "large"),
                                       ("WIRE", 1e10, "large"), ("RING", 1e-8, "small"), ("WIRE", 1e-9, "small")):
            with self.subTest(type=type_name, height=height):
                said = refused(type=type_name, height=height)
                match = shape.fullmatch(said)
                self.assertTrue(match, said)
                self.assertEqual(match[4], too)
                self.assertEqual(len(bpy.data.objects), 0)
                lowest, highest = float(match[5]), float(match[6])
                self.assertLess(lowest, 1e-5)
                self.assertGreater(highest, 1e8)
                # The heights it names work, and those beyond them do not.
                for edge in (lowest, highest):
                    obj = add(type=type_name, height=edge)
                    normals = np.zeros(3 * len(obj.data.polygons), np.float32)
                    obj.data.polygons.foreach_get("normal", normals)
                    areas = np.zeros(len(obj.data.polygons), np.float32)
                    obj.data.polygons.foreach_get("area", areas)
                    lengths = np.linalg.norm(normals.reshape(-1, 3), axis=1)
                    self.assertTrue(np.allclose(lengths, 1.0, atol=1e-4), f"a face without a normal at Height {edge}")
                    self.assertTrue(np.isfinite(areas).all() and (areas > 0).all(), f"a face's area at Height {edge}")
                    clear()
                for beyond in (lowest / 10, highest * 10):
                    self.assertTrue(shape.fullmatch(refused(type=type_name, height=beyond)), beyond)

    def test_a_depth_that_blender_cannot_shade_at_the_modules_size_is_said(self):
        # At Height 0 (the module's size) a large Depth makes faces whose
        # normals and areas overflow Blender's 32-bit floats: the mesh is the
        # module's, and the status bar says so after what the library finds,
        # with the heights at which Blender shades every face.
        said_shape = re.compile(r"Warning: With Count 3 the lobes meet at the axis .* At Height 0 (\d+) of "
                                r"(\d+) faces are too large for Blender's 32-bit normals and areas; (.+)\.")
        for depth in (1e20, 3e38):
            with self.subTest(depth=depth):
                with reports() as said:
                    obj = add(type="RING", count=3, depth=depth, crystallized=False)
                self.assertEqual(len(said), 1, said)
                match = said_shape.fullmatch(said[0])
                self.assertTrue(match, said)
                areas = np.zeros(len(obj.data.polygons), np.float32)
                obj.data.polygons.foreach_get("area", areas)
                self.assertTrue((~np.isfinite(areas)).any(), "no face that Blender cannot shade")
                clear()
                # Where it names heights, they shade every face with area.
                heights = re.fullmatch(r"this shape takes a Height from (\S+) to (\S+)", match[3])
                if heights is None:
                    self.assertEqual(match[3], "no Height fits them all")
                    continue
                for edge in (float(heights[1]), float(heights[2])):
                    add(type="RING", count=3, depth=depth, crystallized=False, height=edge)
                    clear()
        # A Depth whose faces Blender shades says nothing of them.
        with reports() as said:
            add(type="RING", count=3, depth=1e10, crystallized=False)
        self.assertTrue(said and "Blender's 32-bit normals" not in said[0], said)

    def test_a_depth_is_the_one_typed(self):
        # Blender keeps 32.1 as the float 32.09999847...; the shape is lobra's 32.1.
        obj = add(type="SHELL", depth=32.1, generate_uvs=False)
        stl = lobra_summary(2, 0, count=3, depth=32.1, crystallized=False)[3]
        self.assertEqual(len(obj.data.polygons), len(stl))
        self.assertEqual(obj.data.uv_layers.keys(), [])

    def test_a_fractional_depth_in_a_locale_with_a_decimal_comma(self):
        # A German user's Blender: the module reads "32,5" there, not "32.5".
        # The separator is read once a process, so another Blender runs it.
        locales = os.path.join(WORK, "locales")
        os.makedirs(locales, exist_ok=True)
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                              capture_output=True)
        if made.returncode not in (0, 1) or not os.path.isdir(os.path.join(locales, "de_DE.UTF-8")):
            self.skipTest("localedef cannot build de_DE.UTF-8 here")
        script = ("import bpy\n"
                  "bpy.ops.preferences.addon_enable(module='lobra_blender')\n"
                  "import lobra_blender\n"
                  "print('SEPARATOR', lobra_blender.lobra._lobra.locale_separator())\n"
                  "bpy.ops.mesh.lobra_add(type='SHELL', depth=32.5)\n"
                  "print('VERTICES', [tuple(v.co) for v in bpy.context.active_object.data.vertices])\n")
        env = {k: v for k, v in os.environ.items() if k not in ("LANG", "LC_NUMERIC")}
        env.update(LOCPATH=locales, LC_ALL="de_DE.UTF-8")
        run = subprocess.run([bpy.app.binary_path, "-b", "--factory-startup", "--python-exit-code", "1",
                              "--python-expr", script], capture_output=True, text=True, env=env)
        lines = {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in run.stdout.splitlines()
                 if line.startswith(("SEPARATOR ", "VERTICES "))}
        self.assertEqual(lines.get("SEPARATOR"), str(ord(",")), run.stdout + run.stderr)
        here = add(type="SHELL", depth=32.5)
        self.assertEqual(lines.get("VERTICES"), str([tuple(v.co) for v in here.data.vertices]),
                         run.stdout[-2000:] + run.stderr[-2000:])

    def test_uvs_run_around_the_axis_and_up(self):
        obj = add(type="SOLID", count=4)
        uv = obj.data.uv_layers["UVMap"]
        self.assertEqual(len(uv.data), len(obj.data.loops))
        for polygon in obj.data.polygons:
            us = [uv.data[i].uv[0] for i in polygon.loop_indices]
            vs = [uv.data[i].uv[1] for i in polygon.loop_indices]
            self.assertLess(max(us) - min(us), 0.5, "a face across the seam")
            self.assertTrue(all(-1e-6 <= u <= 1 + 1e-6 for u in us) and all(-1e-6 <= v <= 1 + 1e-6 for v in vs))
        # Turned off in Change, the generated map goes and the user's own
        # stays; turned on again, it comes back.
        painted = obj.data.uv_layers.new(name="Painted")
        painted.data[0].uv = (0.25, 0.5)
        for generate, maps in ((False, ["Painted"]), (True, ["UVMap", "Painted"])):
            with self.subTest(generate_uvs=generate):
                add(change=True, type="SOLID", count=4, generate_uvs=generate)
                self.assertEqual(obj.data.uv_layers.keys(), maps)
                self.assertEqual(tuple(obj.data.uv_layers["Painted"].data[0].uv), (0.25, 0.5))
        # Another Count moves the vertices around the axis: the generated map
        # follows them, as a new solid's.
        shell = add(type="SHELL", count=3)
        add(change=True, type="SHELL", count=5)
        fresh = add(type="SHELL", count=5)
        self.assertEqual([tuple(d.uv) for d in shell.data.uv_layers["UVMap"].data],
                         [tuple(d.uv) for d in fresh.data.uv_layers["UVMap"].data])
        # A map of the user's that has the generated map's name (as Blender
        # names the first unwrap) gives way to it when Generate UVs is turned
        # on, and the status bar says so.
        clear()
        obj = add(type="SOLID", count=4, generate_uvs=False)
        obj.data.uv_layers.new(name="UVMap")
        with reports() as said:
            add(change=True, type="SOLID", count=4, depth=30.0, generate_uvs=True)
        self.assertEqual(said, ["Warning: Lost: UV map 'UVMap', whose name the generated map takes"])
        self.assertEqual(obj.data.uv_layers.keys(), ["UVMap"])

    def test_smoothing_as_each_blender_does_it(self):
        import lobra_blender
        shape = lobra_blender.lobra.generate(type="ring", aspect_rate=0, count=3, depth=32.0, crystallized=False)
        mesh = shape.mesh("float")
        crease = 20 * 3.141592653589793 / 180
        for version in ((3, 4, 0), (3, 6, 0), (4, 1, 0), (5, 0, 0)):
            with self.subTest(version=version):
                data = bpy.data.meshes.new("Smoothed")
                as_of = Mesh41(data) if version >= (4, 1, 0) else Mesh36(data) if version >= (3, 6, 0) else data
                lobra_blender._mesh_data._fill(as_of, mesh, True, version)
                self.assertEqual(len(data.vertices), 556)
                # The library's triangles, corner for corner.
                self.assertEqual([tuple(p.vertices) for p in data.polygons], [tuple(f) for f in mesh.faces.tolist()])
                self.assertTrue(all(p.use_smooth for p in data.polygons))
                sharp = sum(e.use_edge_sharp for e in data.edges)
                if version >= (4, 1, 0):
                    self.assertEqual(len(as_of.calls), 1)
                    self.assertAlmostEqual(as_of.calls[0], crease)
                    self.assertGreater(sharp, 0, "no edge of the profile's corners is sharp")
                else:
                    self.assertTrue(data.use_auto_smooth)
                    self.assertAlmostEqual(data.auto_smooth_angle, crease, places=6)
                    self.assertEqual(sharp, 0)
                bpy.data.meshes.remove(data)
        # The names that 4.1 removed are used by the function for older
        # Blenders and nowhere else.
        removed = REMOVED_IN_4_1
        folder = os.path.dirname(lobra_blender.__file__)
        where = {}
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".py"):
                continue
            with open(os.path.join(folder, name)) as f:
                tree = ast.parse(f.read())
            for function in ast.walk(tree):
                if isinstance(function, ast.FunctionDef):
                    for node in ast.walk(function):
                        if isinstance(node, ast.Attribute) and node.attr in removed:
                            where.setdefault(node.attr, set()).add(function.name)
        before = {"_smooth_before_4_1", "_shade_marked_edges_before_4_1"}
        self.assertEqual(where, {"use_auto_smooth": before, "auto_smooth_angle": before})

    def test_a_preset_keeps_the_shape_not_the_place(self):
        # As Blender's own Add Mesh operators: where the object goes is not
        # saved in a preset nor carried to the next call.
        ours = bpy.ops.mesh.lobra_add.get_rna_type().properties
        blenders = bpy.ops.mesh.primitive_cube_add.get_rna_type().properties
        for name in ("location", "rotation", "align"):
            with self.subTest(name=name):
                self.assertTrue(ours[name].is_skip_save)
                self.assertEqual(ours[name].name, blenders[name].name)
        self.assertEqual([(i.identifier, i.name) for i in ours["align"].enum_items],
                         [(i.identifier, i.name) for i in blenders["align"].enum_items])
        # The shape's values are a preset's.
        self.assertEqual([name for name in ("type", "aspect_rate", "count", "depth", "crystallized", "height",
                                            "generate_uvs") if ours[name].is_skip_save], [])
        obj = add(location=(1.0, 2.0, 3.0), rotation=(0.5, 0.0, 0.0))
        self.assertEqual(tuple(obj.location), (1.0, 2.0, 3.0))
        self.assertAlmostEqual(obj.rotation_euler[0], 0.5, places=6)

    def test_creases_and_bevel_weights_of_blender_4_are_named(self):
        # From 4.0 they are attributes of the mesh, no values of its edges.
        import lobra_blender
        obj = add(count=3)
        for name, domain, words in (("crease_edge", "EDGE", "the edge creases"),
                                    ("bevel_weight_edge", "EDGE", "the edges' bevel weights"),
                                    ("bevel_weight_vert", "POINT", "the vertices' bevel weights"),
                                    ("crease_vert", "POINT", "the vertex creases")):
            with self.subTest(name=name):
                obj.data.attributes.new(name=name, type="FLOAT", domain=domain)
                held = lobra_blender._mesh_data._held(obj.data, (4, 0, 0))
                self.assertIn(words, held)
                self.assertNotIn(f"attribute '{name}'", held)
                obj.data.attributes.remove(obj.data.attributes[name])

    def test_edges_marked_by_hand_stay_when_blender_4_1_marks_the_corners_anew(self):
        # From 4.1 the corners are marked edges: another Depth moves them,
        # and the marks a user made or cleared stay.
        import lobra_blender
        crease = 20 * 3.141592653589793 / 180
        obj = add(count=3, depth=32.0)
        data = Mesh41(obj.data)
        data.set_sharp_from_angle(crease)  # as 4.1 made it
        own = [edge.use_edge_sharp for edge in obj.data.edges]
        smooth, sharp = own.index(False), own.index(True)
        obj.data.edges[smooth].use_edge_sharp = True
        obj.data.edges[sharp].use_edge_sharp = False
        shape = lobra_blender.lobra.generate(type="ring", aspect_rate=0, count=3, depth=12.0, crystallized=False)
        self.assertEqual(lobra_blender._mesh_data._move(data, shape.mesh("float"), True, True, (4, 1, 0)), [])
        corners = edges_over(obj.data, crease)
        self.assertNotEqual(corners, {edge.key for edge, mark in zip(obj.data.edges, own) if mark},
                            "the corners did not move")
        marks = [edge.use_edge_sharp for edge in obj.data.edges]
        self.assertEqual((marks[smooth], marks[sharp]), (True, False))
        self.assertEqual([(edge.key, mark) for edge, mark in zip(obj.data.edges, marks)
                          if edge.index not in (smooth, sharp) and mark != (edge.key in corners)], [])
        # Another type names them as lost; without them there is nothing to say.
        self.assertIn("the edges marked sharp", lobra_blender._mesh_data._held(data, (4, 1, 0)))
        data.set_sharp_from_angle(crease)
        self.assertNotIn("the edges marked sharp", lobra_blender._mesh_data._held(data, (4, 1, 0)))

    def test_a_blender_of_another_python_is_told_which_it_needs(self):
        # Official Blender 3.x and 4.0 builds run Python 3.10: the module the
        # zip carries is for another Python. Here, a zip whose module is for
        # 3.10 is enabled in this Blender's Python 3.11.
        other = os.path.join(WORK, "other-python.zip")
        with zipfile.ZipFile(ZIP) as source, zipfile.ZipFile(other, "w") as target:
            for item in source.infolist():
                target.writestr(re.sub(r"(/lobra/_lobra\.cpython-)\d+", r"\g<1>310", item.filename), source.read(item))
        home = tempfile.mkdtemp(dir=WORK)
        env = {**os.environ, "HOME": home, "BLENDER_USER_CONFIG": os.path.join(home, "config"),
               "BLENDER_USER_SCRIPTS": os.path.join(home, "scripts")}
        script = ("import bpy\n"
                  f"bpy.ops.preferences.addon_install(filepath={other!r})\n"
                  "try:\n"
                  "    bpy.ops.preferences.addon_enable(module='lobra_blender')\n"
                  "except RuntimeError as error:\n"
                  "    print('REFUSED', repr(str(error)))\n"
                  "print('ENABLED', 'lobra_blender' in bpy.context.preferences.addons)\n")
        run = subprocess.run([bpy.app.binary_path, "-b", "--factory-startup", "--python-expr", script],
                             capture_output=True, text=True, env=env)
        lines = {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in run.stdout.splitlines()
                 if line.startswith(("REFUSED ", "ENABLED "))}
        self.assertEqual(lines.get("ENABLED"), "False", run.stdout + run.stderr)
        said = ast.literal_eval(lines["REFUSED"]).strip()
        python = f"{sys.version_info.major}.{sys.version_info.minor}"
        self.assertEqual(said.splitlines()[-1],
                         "lobra_blender.PythonMismatch: Lobed solid (Lobra) cannot be enabled in this Blender: the "
                         "compiled module it carries is _lobra.cpython-310-x86_64-linux-gnu.so, for Python 3.10 on "
                         f"x86_64-linux-gnu, and Blender {bpy.app.version_string} runs Python {python}, which loads "
                         f"_lobra.cpython-{python.replace('.', '')}-x86_64-linux-gnu.so. It needs a Blender that "
                         "runs Python 3.10")
        self.assertNotIn("ModuleNotFoundError", said)

    def test_the_manifest_has_the_documented_keys(self):
        import lobra_blender
        folder = os.path.dirname(lobra_blender.__file__)
        with open(os.path.join(folder, "blender_manifest.toml"), "rb") as f:
            manifest = tomllib.load(f)
        required = {"schema_version": str, "id": str, "version": str, "name": str, "tagline": str, "type": str,
                    "maintainer": str, "license": list, "blender_version_min": str}
        optional = {"blender_version_max": str, "website": str, "copyright": list, "permissions": dict,
                    "tags": list, "platforms": list, "wheels": list, "build": dict}
        for key, kind in required.items():
            self.assertIsInstance(manifest.get(key), kind, key)
        for key, value in manifest.items():
            self.assertIn(key, {**required, **optional}, f"{key} is no key of the manifest")
            self.assertIsInstance(value, {**required, **optional}[key], key)
        self.assertEqual(manifest["id"], "lobra_blender")
        self.assertTrue(manifest["id"].isidentifier())
        version = ".".join(map(str, lobra_blender.bl_info["version"]))
        self.assertEqual(manifest["version"], version)
        self.assertEqual(manifest["type"], "add-on")
        self.assertEqual(manifest["license"], ["SPDX:MIT"])
        self.assertLessEqual(len(manifest["tagline"]), 64)
        self.assertTrue(manifest["tagline"][-1].isalnum(), "a tagline ends without punctuation")
        for key in ("blender_version_min", "blender_version_max"):
            self.assertRegex(manifest[key], r"^\d+\.\d+\.\d+$")
        self.assertEqual(manifest["blender_version_min"], "4.2.0")
        for year_name in manifest["copyright"]:
            self.assertRegex(year_name, r"^\d{4}(-\d{4})? \S")
        self.assertEqual(manifest["platforms"], ["linux-x64"])
        # Each wheel is in the zip, named as wheels are, for the platform and
        # the Python (3.11) of the Blenders the manifest allows.
        for wheel in manifest["wheels"]:
            self.assertTrue(wheel.startswith("./wheels/") and "\\" not in wheel)
            name = os.path.basename(wheel)
            self.assertTrue(os.path.isfile(os.path.join(folder, wheel)), wheel)
            parts = name[:-len(".whl")].split("-")
            self.assertEqual(len(parts), 5, name)
            self.assertEqual(parts[:2], ["lobra", version])
            self.assertEqual(parts[2:], ["cp311", "cp311", "linux_x86_64"])
        # The first Blender it does not install in: 5.0 still runs Python
        # 3.11, and 5.1 runs 3.13.
        self.assertEqual(manifest["blender_version_max"], "5.1.0", "Blender 5.1 runs another Python than the wheel's")

    def test_menus_offer_the_operator(self):
        self.assertIn("lobra_add", dir(bpy.ops.mesh))
        names = [f.__name__ for f in bpy.types.VIEW3D_MT_mesh_add._dyn_ui_initialize()]
        self.assertIn("_add_menu", names)
        names = [f.__name__ for f in bpy.types.VIEW3D_MT_object_context_menu._dyn_ui_initialize()]
        self.assertIn("_context_menu", names)


if __name__ == "__main__":
    # After the zip, the names of tests to run (AddOn.test_...), or all.
    result = unittest.main(argv=[sys.argv[0], *sys.argv[sys.argv.index("--") + 2:]], exit=False,
                           verbosity=2).result
    # Blender ends with status 0 on sys.exit(1) from a script: an exception
    # is what --python-exit-code turns into a failing status.
    if not result.wasSuccessful():
        raise SystemError("the add-on's tests failed")
