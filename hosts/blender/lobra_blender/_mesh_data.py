"""The library's mesh in Blender's mesh data: filled anew or moved in place,
smoothed by angle as each Blender version does it, with generated UVs, and
what a Change keeps of the data a user added (materials, vertex groups, UV
maps, marked edges) or names as lost."""

import math

import bpy
import numpy as np

# The lobra package the add-on chose as it loaded (installed or carried).
from . import lobra

def _smooth_before_4_1(data, angle):
    data.use_auto_smooth = True
    data.auto_smooth_angle = angle


def _shade_marked_edges_before_4_1(data):
    """Before 4.1 edges marked sharp shade sharp only with auto smooth on: a
    mesh without it gets it at 180 degrees, which splits at marked edges
    alone, so its smooth and flat faces shade as they did (and edges marked
    sharp in it before shade sharp, as every mesh's do from 4.1)."""
    if not data.use_auto_smooth:
        data.use_auto_smooth = True
        data.auto_smooth_angle = math.pi


def _smooth_from_4_1(data, angle):
    data.set_sharp_from_angle(angle=angle)


def _from_4_1(version=None):
    return (version or bpy.app.version) >= (4, 1, 0)


def _from_3_6(version=None):
    return (version or bpy.app.version) >= (3, 6, 0)


def _crease():
    return math.radians(lobra._lobra.CREASE_DEGREES)


def smooth_by_angle(data, version=None):
    """Smooth across faces that turn by less than the crease angle, sharp at
    the profile's corners (the glTF file's normals), the way this Blender
    does it: auto smooth up to 4.0, sharp edges by angle from 4.1, which
    removed auto smooth."""
    data.polygons.foreach_set("use_smooth", np.ones(len(data.polygons), dtype=bool))
    if _from_4_1(version):
        _smooth_from_4_1(data, _crease())
    else:
        _smooth_before_4_1(data, _crease())


def _mark_edges_over(data, angle):
    """Marks sharp the manifold edges whose faces turn by more than the
    angle (the faces' normals closer than its cosine), as
    set_sharp_from_angle does from 4.1 and auto smooth shades them."""
    corners = _values(data.loops, "edge_index", np.int32)
    faces = np.repeat(np.arange(len(data.polygons)), _values(data.polygons, "loop_total", np.int32))
    normals = _values(data.polygons, "normal", np.float32, 3).reshape(-1, 3)
    counts = np.bincount(corners, minlength=len(data.edges))
    order = np.argsort(corners, kind="stable")
    first = np.concatenate([[0], np.cumsum(counts)[:-1]])
    manifold = np.flatnonzero(counts == 2)
    one, other = faces[order[first[manifold]]], faces[order[first[manifold] + 1]]
    sharp = np.zeros(len(data.edges), dtype=bool)
    sharp[manifold[np.einsum("ij,ij->i", normals[one], normals[other]) < math.cos(angle)]] = True
    data.edges.foreach_set("use_edge_sharp", sharp)


def cylinder_uvs(vertices, faces):
    """UVs of every face corner: u around the z axis (0 to 1 from the +x
    side, counter-clockwise), v up the shape's height; triangles across the
    seam take u past 1, and a corner on the axis takes its triangle's u.
    Worked out in doubles, whatever the vertices' precision."""
    vertices = np.asarray(vertices, dtype=np.float64)
    x, y, z = vertices[:, 0], vertices[:, 1], vertices[:, 2]
    around = np.mod(np.arctan2(y, x) / (2 * math.pi), 1.0)
    low, high = (z.min(), z.max()) if len(z) else (0.0, 1.0)
    up = (z - low) / (high - low) if high > low else np.zeros_like(z)
    u = around[faces]
    across = u.max(axis=1) - u.min(axis=1) > 0.5
    u[across] = np.where(u[across] < 0.5, u[across] + 1.0, u[across])
    radius = np.hypot(x, y)
    on_axis = radius[faces] <= 1e-9 * max(float(radius.max()) if len(radius) else 0.0, 1e-300)
    if on_axis.any():
        mean = np.ma.masked_array(u, on_axis).mean(axis=1).filled(0.0)
        u = np.where(on_axis, mean[:, None], u)
    return np.stack([u, up[faces]], axis=-1)


def _fill(data, mesh, uvs, version=None):
    """Fills an empty Blender mesh with the lobra mesh."""
    vertices, faces = mesh.vertices, mesh.faces
    data.vertices.add(len(vertices))
    data.vertices.foreach_set("co", vertices.astype(np.float32).ravel())
    data.loops.add(faces.size)
    data.loops.foreach_set("vertex_index", faces.astype(np.int32).ravel())
    data.polygons.add(len(faces))
    data.polygons.foreach_set("loop_start", np.arange(0, faces.size, 3, dtype=np.int32))
    if not _from_3_6(version):
        # From 3.6 a face's corners run to the next face's first: the starts
        # alone make the faces, and the count of each is read-only.
        data.polygons.foreach_set("loop_total", np.full(len(faces), 3, dtype=np.int32))
    # The edges before the smoothing: from 4.1 it marks edges of the mesh
    # sharp, and a mesh of faces alone has none yet.
    data.update(calc_edges=True)
    smooth_by_angle(data, version)
    if uvs:
        layer = data.uv_layers.new(name=_GENERATED_UVS)
        layer.data.foreach_set("uv", cylinder_uvs(vertices, faces).astype(np.float32).ravel())
    data.update()


# The UV map that Generate UVs makes: the add-on's own, not the user's.
_GENERATED_UVS = "UVMap"


def _values(collection, name, dtype, width=1):
    """A property of every element of a mesh's collection, as an array."""
    values = np.zeros(len(collection) * width, dtype=dtype)
    collection.foreach_get(name, values)
    return values


def _edge_count(faces):
    """How many edges the triangles make, each once."""
    pairs = np.sort(np.stack([faces, np.roll(faces, -1, axis=1)], axis=-1).reshape(-1, 2), axis=1).astype(np.int64)
    return len(np.unique(pairs[:, 0] * (int(faces.max(initial=0)) + 1) + pairs[:, 1]))


def _same_faces(data, faces, vertices):
    """Whether the Blender mesh is these triangles, in this order, on this
    many vertices, and nothing more (no loose edges): a mesh whose vertices
    alone can change."""
    if len(data.vertices) != vertices or len(data.polygons) != len(faces) or len(data.loops) != faces.size:
        return False
    if not np.array_equal(_values(data.polygons, "loop_start", np.int32), np.arange(0, faces.size, 3)):
        return False
    if not np.array_equal(_values(data.loops, "vertex_index", np.int32), faces.ravel()):
        return False
    return len(data.edges) == _edge_count(faces)


def _edits(data, stored):
    """What was done to the mesh since its stored values made it, for a
    person, or None."""
    if stored is None:
        return None
    vertices, faces = len(stored.vertices), len(stored.faces)
    if (len(data.vertices), len(data.polygons)) != (vertices, faces):
        return (f"The mesh had {len(data.vertices)} vertices and {len(data.polygons)} faces where its settings make "
                f"{vertices} and {faces}: what was joined into it or added is gone")
    if not _same_faces(data, stored.faces, vertices):
        return "The mesh's faces had been edited from those its settings make: the edits are gone"
    moved = _values(data.vertices, "co", np.float32, 3).reshape(-1, 3)
    made = stored.vertices.astype(np.float32)
    if not np.allclose(moved, made, rtol=0, atol=1e-6 * max(float(np.abs(made).max(initial=0.0)), 1e-30)):
        return ("The mesh's vertices had moved from where its settings put them (an edit, Apply Scale or "
                "sculpting): they are where the settings put them now")
    return None


class _SharpMarks:
    """The edges marked sharp, or cleared, by hand. Before Blender 4.1 every
    mark is the user's (auto smooth marks none); from 4.1 those that differ
    from what set_sharp_from_angle gives the mesh, which resets the marks:
    taken only from a mesh that is about to change."""

    def __init__(self, data, version=None):
        marks = _values(data.edges, "use_edge_sharp", bool)
        own = np.zeros_like(marks)
        if _from_4_1(version):
            _smooth_from_4_1(data, _crease())
            own = _values(data.edges, "use_edge_sharp", bool)
        self.added, self.cleared = marks & ~own, own & ~marks

    def any(self):
        return bool(self.added.any() or self.cleared.any())

    def restore(self, data):
        marks = _values(data.edges, "use_edge_sharp", bool)
        data.edges.foreach_set("use_edge_sharp", (marks | self.added) & ~self.cleared)


def _move(data, mesh, uvs, had_uvs, version=None):
    """Gives a Blender mesh that has the new mesh's faces the new vertices:
    everything else it holds stays (materials, UV maps, vertex groups,
    attributes, seams, creases, marked edges). Returns what was lost."""
    sharp = _SharpMarks(data, version)
    data.vertices.foreach_set("co", mesh.vertices.astype(np.float32).ravel())
    data.update()
    if _from_4_1(version):
        # The profile's corners turn otherwise with another Depth: their
        # marks follow them, and the hand-made ones stay.
        _smooth_from_4_1(data, _crease())
        sharp.restore(data)
    lost = _place_uvs(data, mesh, uvs, had_uvs)
    data.update()
    return lost


def _place_uvs(data, mesh, uvs, had_uvs):
    """The generated UV map of a mesh whose vertices moved: computed again,
    made first (as a new mesh has it) when Generate UVs is turned on, or
    removed when it is turned off. Returns what was lost."""
    layer = data.uv_layers.get(_GENERATED_UVS)
    generated = cylinder_uvs(mesh.vertices, mesh.faces).astype(np.float32).ravel()
    if uvs and had_uvs and layer is not None:
        layer.data.foreach_set("uv", generated)
        return []
    if not uvs:
        if had_uvs and layer is not None:
            data.uv_layers.remove(layer)
        return []
    # A map of the user's with the generated map's name gives way to it, as
    # in a new mesh.
    lost = [f"UV map '{_GENERATED_UVS}', whose name the generated map takes"] if layer is not None else []
    others = [(other.name, _values(other.data, "uv", np.float32, 2)) for other in data.uv_layers
              if other.name != _GENERATED_UVS]
    active = data.uv_layers.active.name if data.uv_layers.active is not None else None
    render = next((other.name for other in data.uv_layers if other.active_render), None)
    while len(data.uv_layers):
        data.uv_layers.remove(data.uv_layers[0])
    data.uv_layers.new(name=_GENERATED_UVS).data.foreach_set("uv", generated)
    for name, uv in others:
        data.uv_layers.new(name=name).data.foreach_set("uv", uv)
    if active in data.uv_layers.keys():
        data.uv_layers.active = data.uv_layers[active]
    if render in data.uv_layers.keys():
        data.uv_layers[render].active_render = True
    return lost


# Attributes that are the mesh's geometry and shading, or that Change names
# by what they hold (seams, marked edges, custom normals).
_OWN_ATTRIBUTES = {"position", "material_index", "sharp_face", "sharp_edge", "uv_seam", "custom_normal"}

# From 4.0 creases and bevel weights are attributes of these names (before,
# values of the edges and vertices themselves): named by what they hold.
_WEIGHT_ATTRIBUTES = {"crease_edge": "the edge creases", "bevel_weight_edge": "the edges' bevel weights",
                      "bevel_weight_vert": "the vertices' bevel weights", "crease_vert": "the vertex creases"}


def _held(data, version=None):
    """What a mesh holds that a mesh of other faces cannot take, for a
    person (UV maps and vertex groups aside)."""
    held = []
    uv_maps, colors = set(data.uv_layers.keys()), set(data.color_attributes.keys())
    for attribute in data.attributes:
        name = attribute.name
        if name in _WEIGHT_ATTRIBUTES:
            held.append(_WEIGHT_ATTRIBUTES[name])
        elif not name.startswith(".") and name not in uv_maps and name not in _OWN_ATTRIBUTES:
            held.append(f"color attribute '{name}'" if name in colors else f"attribute '{name}'")
    if not _values(data.polygons, "use_smooth", bool).all():
        held.append("the faces shaded flat")
    if _values(data.edges, "use_seam", bool).any():
        held.append("the UV seams")
    if _SharpMarks(data, version).any():
        held.append("the edges marked sharp")
    # Edges' and vertices' own values up to Blender 3.6; attributes from 4.0.
    for kind, collection, name, words in (("MeshEdge", data.edges, "crease", "the edge creases"),
                                          ("MeshEdge", data.edges, "bevel_weight", "the edges' bevel weights"),
                                          ("MeshVertex", data.vertices, "bevel_weight", "the vertices' bevel weights")):
        if name in getattr(bpy.types, kind).bl_rna.properties and _values(collection, name, np.float32).any():
            held.append(words)
    if any(_values(layer.data, "value", np.float32).any() for layer in getattr(data, "vertex_creases", ())):
        held.append("the vertex creases")
    if data.has_custom_normals:
        held.append("the custom normals")
    return held


class _Kept:
    """What a mesh holds beyond its geometry, taken before Change gives it
    other faces: one material of every face, and the vertex groups' names
    and locks, are given back; the rest is named as lost."""

    def __init__(self, obj, version=None):
        data = obj.data
        self.materials = _values(data.polygons, "material_index", np.int32)
        # The map that Generate UVs made is the add-on's, not the user's.
        self.generated_uvs = obj.lobra.generate_uvs
        self.uv_maps = data.uv_layers.keys()
        # The mesh holds its vertex groups' names (Blender 3.0 and later) and
        # weights: clearing its geometry clears both.
        self.groups = [(group.name, group.lock_weight) for group in obj.vertex_groups]
        self.weighted = {g.group for vertex in data.vertices for g in vertex.groups}
        self.held = _held(data, version)

    def restore(self, obj):
        """Gives back what fits; returns what was lost, for a person."""
        data = obj.data
        lost = []
        if len(self.materials) and (self.materials == self.materials[0]).all():
            data.polygons.foreach_set("material_index", np.full(len(data.polygons), self.materials[0], np.int32))
        elif len(self.materials):
            lost.append("the faces' material slots (every face now uses the first)")
        lost += [f"UV map '{name}'" for name in self.uv_maps if not (name == _GENERATED_UVS and self.generated_uvs)]
        for index, (name, locked) in enumerate(self.groups):
            group = obj.vertex_groups.get(name) or obj.vertex_groups.new(name=name)
            if index in self.weighted:
                lost.append(f"the weights of vertex group '{name}'")
            group.lock_weight = locked
        return lost + self.held
