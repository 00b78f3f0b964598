"""Lobed solids in Blender: Add > Mesh > Lobed solid.

The operator builds the shape with the lobra package that this add-on
carries, so the mesh is the one the ``lobra`` command writes. Its redo panel
is the customizer; the values are kept on the object, and "Change lobed
solid" in the object's context menu opens them again.
"""

import math

import bpy
import numpy as np
from bpy.props import BoolProperty, EnumProperty, FloatProperty, IntProperty, PointerProperty
from bpy_extras import object_utils

from . import lobra

bl_info = {
    "name": "Lobed solid (Lobra)",
    "author": "Lobra",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Add > Mesh > Lobed solid",
    "description": "Lobed solids of revolution: solid, ring, shell and wire, from the Lobra generator",
    "category": "Add Mesh",
}

_SETTINGS = {s.name: s for s in lobra.SETTINGS}
_INT32 = (-(2**31), 2**31 - 1)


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
        "type": EnumProperty(name="Type", items=_TYPE_ITEMS, default=_TYPE_ITEMS[int(_SETTINGS["type"].default)][0],
                             description=_SETTINGS["type"].description),
        "aspect_rate": EnumProperty(name="Grid", items=_ASPECT_ITEMS,
                                    default=_ASPECT_ITEMS[int(_SETTINGS["aspect_rate"].default)][0],
                                    description=_SETTINGS["aspect_rate"].description),
        "count": IntProperty(name="Count", default=int(count.default), min=_INT32[0], max=_INT32[1],
                             soft_min=int(count.low), soft_max=int(count.high), description=count.description),
        "depth": FloatProperty(name="Depth", default=depth.default, soft_min=depth.low, soft_max=depth.high,
                               step=depth.step * 100, precision=2, description=depth.description),
        "crystallized": BoolProperty(name="Crystallized", default=bool(crystallized.default),
                                     description=crystallized.description),
        "height": FloatProperty(name="Height", default=0.0, min=0.0, unit="LENGTH", subtype="DISTANCE",
                                description="Height of the shape in scene units; 0 keeps the module's size "
                                            "(about 2 units)"),
    }


def _with_properties(cls):
    cls.__annotations__ = {**_setting_properties(), **getattr(cls, "__annotations__", {})}
    return cls


_KEPT = ("type", "aspect_rate", "count", "depth", "crystallized", "height")


@_with_properties
class LobraObjectSettings(bpy.types.PropertyGroup):
    """The values a lobed solid was made with, kept on its object."""

    is_lobed_solid: BoolProperty(default=False, options={"HIDDEN"})


def _build_mesh(name, settings):
    """A Blender mesh of the shape, filled from the package's arrays."""
    shape = lobra.generate(
        type=[item[0] for item in _TYPE_ITEMS].index(settings["type"]),
        aspect_rate=int(settings["aspect_rate"]),
        count=settings["count"],
        depth=settings["depth"],
        crystallized=settings["crystallized"],
    )
    height = settings["height"]
    mesh = shape.mesh("double", height=height if height > 0 else None)
    vertices, faces = mesh.vertices, mesh.faces
    data = bpy.data.meshes.new(name)
    data.vertices.add(len(vertices))
    data.vertices.foreach_set("co", vertices.astype(np.float32).ravel())
    data.loops.add(faces.size)
    data.loops.foreach_set("vertex_index", faces.astype(np.int32).ravel())
    data.polygons.add(len(faces))
    data.polygons.foreach_set("loop_start", np.arange(0, faces.size, 3, dtype=np.int32))
    data.polygons.foreach_set("loop_total", np.full(len(faces), 3, dtype=np.int32))
    # Smooth across faces that turn by less than the crease angle, sharp at
    # the profile's corners: the normals of the glTF file.
    data.polygons.foreach_set("use_smooth", np.ones(len(faces), dtype=bool))
    data.use_auto_smooth = True
    data.auto_smooth_angle = math.radians(lobra._lobra._CREASE_DEGREES)
    data.update(calc_edges=True)
    return data


class MESH_OT_lobra_add(bpy.types.Operator, object_utils.AddObjectHelper):
    """Add a lobed solid of revolution"""

    bl_idname = "mesh.lobra_add"
    bl_label = "Lobed solid"
    bl_description = "Add a lobed solid of revolution: solid, ring, shell or wire"
    bl_options = {"REGISTER", "UNDO", "PRESET"}

    change: BoolProperty(name="Change", default=False, options={"HIDDEN", "SKIP_SAVE"},
                         description="Change the active lobed solid instead of adding one")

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
        obj = context.active_object
        if self.change and obj is not None and obj.type == "MESH" and obj.lobra.is_lobed_solid:
            old = obj.data
            data = _build_mesh(old.name, values)
            for material in old.materials:
                data.materials.append(material)
            obj.data = data
            if old.users == 0:
                bpy.data.meshes.remove(old)
        else:
            data = _build_mesh("Lobed solid", values)
            obj = object_utils.object_data_add(context, data, operator=self)
        obj.lobra.is_lobed_solid = True
        for name, value in values.items():
            setattr(obj.lobra, name, value)
        return {"FINISHED"}


# Added to MESH_OT_lobra_add here, after the "change" flag, in the table's order.
MESH_OT_lobra_add.__annotations__ = {**_setting_properties(), **MESH_OT_lobra_add.__annotations__}


def change_properties(obj):
    """The operator's properties that re-edit `obj`: its kept values."""
    return {name: getattr(obj.lobra, name) for name in _KEPT}


def _add_menu(self, context):
    self.layout.operator(MESH_OT_lobra_add.bl_idname, text="Lobed solid", icon="MESH_TORUS")


def _context_menu(self, context):
    obj = context.active_object
    if obj is None or obj.type != "MESH" or not obj.lobra.is_lobed_solid:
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
