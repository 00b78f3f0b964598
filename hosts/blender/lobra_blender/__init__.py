"""Lobed solids in Blender: Add > Mesh > Lobed solid.

The operator builds the shape with the lobra package (the one this add-on
carries, whose compiled module is for one Python, in Blender 3.x to 4.1, or
the wheel that its manifest names in 4.2 and later), so the mesh is the one
the ``lobra`` command writes in its float formats. Its redo panel is the
customizer; the values are kept on every object that shows the mesh, and
"Change lobed solid" in the object's context menu opens them again. What the
library finds wrong with a mesh, and what Change cannot keep, is said in the
status bar.
"""

import importlib.machinery
import math
import os
import re
import sys
import warnings

import bpy
import numpy as np
from bpy.props import BoolProperty, EnumProperty, FloatProperty, FloatVectorProperty, IntProperty, PointerProperty
from bpy_extras import object_utils

bl_info = {
    "name": "Lobed solid (Lobra)",
    "author": "The Lobra developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Add > Mesh > Lobed solid",
    "description": "Lobed solids of revolution: solid, ring, shell and wire, from the Lobra generator",
    "category": "Add Mesh",
}


def _package():
    """The lobra package of this version: the wheel that Blender installed for
    the extension, or the copy inside the add-on."""
    try:
        import lobra as installed
    except ImportError:
        installed = None
    if installed is not None and getattr(installed, "__version__", None) == ".".join(map(str, bl_info["version"])):
        return installed
    _check_carried_extension()
    from . import lobra as carried
    return carried


# The Blenders that run each Python the carried extension can be built for.
_BLENDERS = {"3.11": "Blender 4.1 to 5.0, or Debian 12's Blender 3.4"}


class PythonMismatch(ImportError):
    """The compiled module inside the add-on is for another Python than
    this Blender's."""


def _check_carried_extension():
    """Raises PythonMismatch, naming the Python it needs, when this Python
    finds no module of its own among the compiled ones the add-on carries
    (official Blender 3.x and 4.0 builds run Python 3.10): enabling then
    fails with that sentence rather than a module that is not found."""
    folder = os.path.join(os.path.dirname(__file__), "lobra")
    names = sorted(name for name in (os.listdir(folder) if os.path.isdir(folder) else [])
                   if name.startswith("_lobra."))
    if any(f"_lobra{suffix}" in names for suffix in importlib.machinery.EXTENSION_SUFFIXES):
        return
    built = [(name, f"{m[1]}.{m[2]}", m[3]) for name in names
             if (m := re.fullmatch(r"_lobra\.cpython-(\d)(\d+)-(.+)\.so", name))]
    pythons = " or ".join(f"Python {python}" for _, python, _ in built) or "another Python"
    blenders = "; ".join(_BLENDERS[python] for _, python, _ in built if python in _BLENDERS)
    carried = ", ".join(f"{name}, for Python {python} on {platform}" for name, python, platform in built)
    raise PythonMismatch(
        f"Lobed solid (Lobra) cannot be enabled in this Blender: the compiled module it carries is "
        f"{carried or ', '.join(names) or 'missing'}, and Blender {bpy.app.version_string} runs Python "
        f"{sys.version_info.major}.{sys.version_info.minor}, which loads "
        f"_lobra{importlib.machinery.EXTENSION_SUFFIXES[0]}. It needs a Blender that runs {pythons}"
        + (f": {blenders}" if blenders else ""))


lobra = _package()

from ._mesh_data import (  # noqa: E402 (after the package is chosen)
    _Kept, _crease, _edits, _fill, _from_4_1, _mark_edges_over, _move, _same_faces, _shade_marked_edges_before_4_1)

_SETTINGS = {s.name: s for s in lobra.SETTINGS}
_INT32 = (-(2**31), 2**31 - 1)
# The add-on opens on the ring example, as the page does: three lobes that
# show what the shape is (the module's own defaults look like a plain
# cylinder). examples/ring.ini holds the same values.
_FIRST = dict(type="RING", aspect_rate="0", count=3, depth=32.0, crystallized=False)


def _type_items():
    setting = _SETTINGS["type"]
    return [(name.upper(), label, setting.description, value) for value, (name, label) in enumerate(setting.choices)]


def _aspect_items():
    setting = _SETTINGS["aspect_rate"]
    return [(str(value), label, setting.description, value) for value, (_name, label) in enumerate(setting.choices)]


_TYPE_ITEMS = _type_items()
_ASPECT_ITEMS = _aspect_items()


def _setting_properties():
    """The shape's properties, from the settings table: the operator's and
    the object's are the same."""
    count, depth, crystallized = _SETTINGS["count"], _SETTINGS["depth"], _SETTINGS["crystallized"]
    return {
        "type": EnumProperty(name="Type", items=_TYPE_ITEMS, default=_FIRST["type"],
                             description=_SETTINGS["type"].description),
        "aspect_rate": EnumProperty(name="Grid", items=_ASPECT_ITEMS, default=_FIRST["aspect_rate"],
                                    description=_SETTINGS["aspect_rate"].description),
        "count": IntProperty(name="Count", default=_FIRST["count"], min=_INT32[0], max=_INT32[1],
                             soft_min=int(count.low), soft_max=int(count.high), description=count.description),
        "depth": FloatProperty(name="Depth", default=_FIRST["depth"], soft_min=depth.low, soft_max=depth.high,
                               step=depth.step * 100, precision=2, description=depth.description),
        "crystallized": BoolProperty(name="Crystallized", default=_FIRST["crystallized"],
                                     description=crystallized.description),
        "height": FloatProperty(name="Height", default=0.0, min=0.0, unit="LENGTH", subtype="DISTANCE",
                                description="Height of the shape in scene units; 0 keeps the module's size "
                                            "(about 2 units)"),
        "generate_uvs": BoolProperty(name="Generate UVs", default=True,
                                     description="Generate a UV map: around the axis and up the shape, as a "
                                                 "cylinder projection"),
    }


def _with_properties(cls):
    cls.__annotations__ = {**_setting_properties(), **getattr(cls, "__annotations__", {})}
    return cls


_KEPT = ("type", "aspect_rate", "count", "depth", "crystallized", "height", "generate_uvs")


@_with_properties
class LobraObjectSettings(bpy.types.PropertyGroup):
    """The values a lobed solid was made with, kept on its object."""

    is_lobed_solid: BoolProperty(default=False, options={"HIDDEN"})


class _Refused(Exception):
    """A shape that is not made: the message says why, for the status bar."""


def _depth_text(depth):
    """Blender keeps the depth as a 32-bit float: the shortest text of that
    float, which is what the user typed (32.1 rather than 32.099998...),
    with the decimal separator that the module reads in the user's locale
    (a comma in German or French), as a settings file would hold it."""
    text = np.format_float_positional(np.float32(depth), unique=True, trim="-")
    return text.replace(".", chr(lobra._lobra.locale_separator()))


def _shape_mesh(values):
    """The float mesh of the settings (Blender keeps vertices as 32-bit
    floats) and the library's sentences about it. Raises _Refused for values
    the module does not read and for a mesh whose coordinates a float
    cannot hold (the library refuses such a scale)."""
    if math.isnan(values["depth"]):
        # Typed as an expression (nan) or set by a script: the package's words
        # for it speak of texts and of its own options.
        raise _Refused("Nothing was made: Depth is not a number (NaN)")
    caught = []
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", lobra.MeshWarning)
            shape = lobra.generate(
                type=[item[0] for item in _TYPE_ITEMS].index(values["type"]),
                aspect_rate=int(values["aspect_rate"]),
                count=values["count"],
                depth=_depth_text(values["depth"]),
                crystallized=bool(values["crystallized"]),
            )
            height = values["height"]
            mesh = shape.mesh("float", height=height if height > 0 else None)
    except (ValueError, lobra.LobraError) as error:
        raise _Refused(f"Nothing was made: {error}") from None
    sentences = [str(w.message) for w in caught if issubclass(w.category, lobra.MeshWarning)]
    unshaded = _check_shading(shape, mesh, height)
    if unshaded is not None:
        sentences.append(unshaded)
    return mesh, sentences


# Blender works out a triangle's normal and area in 32-bit floats from the
# cross product of two of its edges: the normal is none when the product's
# squared length is at most 1e-35, and the area infinite and the normal none
# once that square passes the largest float. A factor of 4 on either side
# leaves room for Blender's rounding.
_SHADED_SQUARES = (4e-35, float(np.finfo(np.float32).max) / 4)


def _normal_squares(mesh):
    """The squared length of each triangle's edge cross product, from the
    32-bit coordinates that Blender holds."""
    v = mesh.vertices.astype(np.float32).astype(np.float64)
    a, b, c = (v[mesh.faces[:, k]] for k in range(3))
    n = np.cross(a - b, b - c)
    return np.einsum("ij,ij->i", n, n)


def _two_digits(x, up):
    """x to two significant digits, rounded up or down."""
    step = 10.0 ** (math.floor(math.log10(x)) - 1)
    return (math.ceil(x / step) if up else math.floor(x / step)) * step


def _check_shading(shape, mesh, height):
    """Raises _Refused when at this height Blender's float normals and areas
    fail for triangles that have them at the module's own size (those that
    have none there are the library's to speak of). At the module's own size
    (Height 0), the mesh that the module makes, it says instead which
    triangles are too large for them (as a large Depth makes them): the
    sentence for the status bar, or None. The squares grow with the fourth
    power of the height, which gives the heights that work."""
    low, high = _SHADED_SQUARES
    squares = _normal_squares(mesh)
    if ((squares > low) & (squares < high)).all():
        return None
    if height > 0:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", lobra.MeshWarning)
            own = shape.mesh("float")
        own_squares = _normal_squares(own)
        shaded = (own_squares > low) & (own_squares < high)
        failed = shaded & ~((squares > low) & (squares < high))
    else:
        own, own_squares = mesh, squares
        shaded = own_squares > low
        failed = own_squares >= high
    if not failed.any():
        return None
    size = float(np.ptp(own.vertices[:, 2].astype(np.float64)))
    lowest = _two_digits(size * (low / own_squares[shaded].min()) ** 0.25, up=True)
    highest = _two_digits(size * (high / own_squares[shaded].max()) ** 0.25, up=False)
    too = "large" if (squares[failed] >= high).any() else "small"
    heights = (f"this shape takes a Height from {lowest:.2g} to {highest:.2g}" if lowest <= highest
               else "no Height fits them all")
    said = (f"at Height {height:g} {int(failed.sum())} of {len(squares)} faces are too {too} for Blender's 32-bit "
            f"normals and areas; {heights}")
    if height > 0:
        raise _Refused(f"Nothing was made: {said}")
    return f"{said[0].upper()}{said[1:]}."


def _stored_mesh(obj):
    """The mesh that the object's stored values make, or None."""
    try:
        return _shape_mesh(change_properties(obj))[0]
    except _Refused:
        return None


_ALIGN_ITEMS = (("WORLD", "World", "Align the new object to the world"),
                ("VIEW", "View", "Align the new object to the view"),
                ("CURSOR", "3D Cursor", "Use the 3D cursor orientation for the new object"))


class MESH_OT_lobra_add(bpy.types.Operator, object_utils.AddObjectHelper):
    """Add a lobed solid of revolution"""

    bl_idname = "mesh.lobra_add"
    bl_label = "Lobed solid"
    bl_description = "Add a lobed solid of revolution: solid, ring, shell or wire"
    bl_options = {"REGISTER", "UNDO", "PRESET"}

    change: BoolProperty(name="Change", default=False, options={"HIDDEN", "SKIP_SAVE"},
                         description="Change the active lobed solid instead of adding one")
    # Where the object goes is chosen anew each time, as by Blender's own Add
    # Mesh operators: a preset keeps the shape, not the place of the object
    # it was saved from. Blender's AddObjectHelper has them without SKIP_SAVE.
    align: EnumProperty(name="Align", items=_ALIGN_ITEMS, default="WORLD",
                        update=object_utils.AddObjectHelper.align_update_callback, options={"SKIP_SAVE"})
    location: FloatVectorProperty(name="Location", subtype="TRANSLATION", options={"SKIP_SAVE"})
    rotation: FloatVectorProperty(name="Rotation", subtype="EULER", options={"SKIP_SAVE"})

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        for name in _KEPT:
            layout.prop(self, name)
        if not self.change:
            layout.prop(self, "align")
            layout.prop(self, "location")
            layout.prop(self, "rotation")

    def execute(self, context):
        values = {name: getattr(self, name) for name in _KEPT}
        try:
            if self.change:
                self._change(context, values)
            else:
                self._add(context, values)
        except _Refused as refused:
            self.report({"ERROR"}, str(refused))
            return {"CANCELLED"}
        return {"FINISHED"}

    def _say(self, told, sentences):
        # One report: the status bar shows only an operator's last. What
        # Change did to the mesh comes first, then what the library finds
        # wrong with the new one, whose first sentence names the cause and
        # the Depth.
        text = ". ".join(told)
        if sentences:
            text = " ".join(([text + "."] if text else []) + sentences)
        if text:
            self.report({"WARNING"}, text)

    def _add(self, context, values):
        mesh, sentences = _shape_mesh(values)
        data = bpy.data.meshes.new("Lobed solid")
        _fill(data, mesh, values["generate_uvs"])
        active = context.active_object
        # In a mesh's Edit Mode the new geometry is joined into the mesh being
        # edited, which stays active, as Blender's own Add Mesh operators do.
        editing = active is not None and active.mode == "EDIT" and active.type == "MESH"
        if editing and not _from_4_1():
            # The mesh joined into keeps its own auto smooth: the profile's
            # corners go into it as marked edges, as from 4.1 they are.
            _mark_edges_over(data, _crease())
        elif active is not None and active.mode == "EDIT":
            # A curve, text or armature cannot take the mesh: as Blender's own
            # Add operators do, its Edit Mode ends, and the lobed solid is an
            # object of its own, which Change can re-edit.
            bpy.ops.object.mode_set(mode="OBJECT")
        obj = object_utils.object_data_add(context, data, operator=self)
        if editing:
            if not _from_4_1():
                _shade_marked_edges_before_4_1(active.data)
        else:
            obj.lobra.is_lobed_solid = True
            for name, value in values.items():
                setattr(obj.lobra, name, value)
        self._say([], sentences)

    def _change(self, context, values):
        obj = context.active_object
        if context.mode != "OBJECT":
            raise _Refused(f"Change lobed solid works in Object Mode: leave {_mode_name(obj)} first")
        if obj is None or obj.type != "MESH" or not obj.lobra.is_lobed_solid:
            raise _Refused("The active object is not a lobed solid")
        held = _held_elsewhere(obj)
        if held:
            raise _Refused(f"Cannot edit library or override data: {held}")
        if obj.data.shape_keys is not None:
            # Blender keeps a shape key's own copy of every vertex: a mesh
            # filled anew would show the old shape, or a scrambled one.
            raise _Refused("Change lobed solid cannot rebuild a mesh with shape keys: delete them first "
                           "(Shape Keys, in the Object Data properties)")
        mesh, sentences = _shape_mesh(values)
        data = obj.data
        told = [edited] if (edited := _edits(data, _stored_mesh(obj))) else []
        had_uvs = obj.lobra.generate_uvs
        if _same_faces(data, mesh.faces, len(mesh.vertices)):
            # Another Count or Depth of the same grid: the vertices move, and
            # all else the mesh holds stays.
            lost = _move(data, mesh, values["generate_uvs"], had_uvs)
            if lost:
                told.append("Lost: " + ", ".join(lost))
        else:
            kept = _Kept(obj)
            # The same mesh datablock, filled anew: its materials, name and
            # users (linked duplicates) stay.
            data.clear_geometry()
            _fill(data, mesh, values["generate_uvs"])
            lost = kept.restore(obj)
            if lost:
                told.append("The new mesh has other faces and vertices; lost: " + ", ".join(lost))
        # Every object that shows the mesh (linked duplicates) is now this
        # lobed solid, and keeps the values it was changed to.
        for user in bpy.data.objects:
            if user.data == data:
                user.lobra.is_lobed_solid = True
                for name, value in values.items():
                    setattr(user.lobra, name, value)
        self._say(told, sentences)


# Added to MESH_OT_lobra_add here, after the "change" flag, in the table's order.
MESH_OT_lobra_add.__annotations__ = {**_setting_properties(), **MESH_OT_lobra_add.__annotations__}


def _mode_name(obj):
    """The name of the mode the object is in, as Blender's mode menu says it."""
    modes = bpy.types.Object.bl_rna.properties["mode"].enum_items
    if obj is None or obj.mode not in modes.keys():
        return "this mode"
    name = modes[obj.mode].name
    return name if name.endswith("Mode") else f"{name} Mode"


def _held_elsewhere(obj):
    """Why the object's mesh cannot be changed here, or None: it or its mesh
    is linked from a library, or is a library override (whose geometry
    Blender takes from the library again on load), as Blender's own editing
    operators refuse such data."""
    for kind, block in (("object", obj), ("mesh", obj.data)):
        if block.library is not None:
            return f"{kind} '{block.name}' is linked from {block.library.name}"
        if block.override_library is not None:
            return f"{kind} '{block.name}' is a library override"
    return None


def change_properties(obj):
    """The operator's properties that re-edit `obj`: its kept values."""
    return {name: getattr(obj.lobra, name) for name in _KEPT}


def _add_menu(self, context):
    self.layout.operator(MESH_OT_lobra_add.bl_idname, text="Lobed solid", icon="MESH_TORUS")


def _context_menu(self, context):
    obj = context.active_object
    if (obj is None or obj.type != "MESH" or not obj.lobra.is_lobed_solid or context.mode != "OBJECT"
            or _held_elsewhere(obj)):
        return
    self.layout.separator()
    props = self.layout.operator(MESH_OT_lobra_add.bl_idname, text="Change lobed solid")
    props.change = True
    for name, value in change_properties(obj).items():
        setattr(props, name, value)


_CLASSES = (LobraObjectSettings, MESH_OT_lobra_add)


def register():
    for cls in _CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.Object.lobra = PointerProperty(type=LobraObjectSettings)
    bpy.types.VIEW3D_MT_mesh_add.append(_add_menu)
    bpy.types.VIEW3D_MT_object_context_menu.append(_context_menu)


def unregister():
    bpy.types.VIEW3D_MT_object_context_menu.remove(_context_menu)
    bpy.types.VIEW3D_MT_mesh_add.remove(_add_menu)
    del bpy.types.Object.lobra
    for cls in reversed(_CLASSES):
        bpy.utils.unregister_class(cls)
