# A script as a typed user writes it: mypy --strict finds nothing here.
import io
import os
import pathlib
import pickle
import warnings
from typing import Any

import numpy as np
import numpy.typing as npt

import lobra

ring: lobra.Shape = lobra.generate(type="ring", aspect_rate=0, count=3, depth=32.0, crystallized=False)
wire = lobra.generate(type=3, count="$1F", depth="12,5")
loose = lobra.generate(lenient=True, type=7, count="3.5", depth=float("inf"))
mesh: lobra.Mesh = ring.mesh("double", scale=2.0)
vertices: npt.NDArray[np.floating[Any]] = mesh.vertices
faces: npt.NDArray[np.uint32] = mesh.faces
facts: lobra.Facts = ring.facts_of("float", height=40.0)
sound: bool = facts.sound and facts.check.intersecting_pairs == 0
size: tuple[float, float, float] = facts.size
stl: bytes = ring.to_bytes("stl", scale=20.0, ascii=True)
picture: bytes = ring.to_bytes("png", size=(320, 240))
ring.save(pathlib.Path("ring.3mf"), height=40.0)
ring.save(b"ring.obj", format="obj")
settings = lobra.read_settings(os.path.join("examples", "ring.ini"))
from_file: lobra.Shape = lobra.generate(lenient=True, **settings)
depth: float = settings["depth"]
scalars = lobra.generate(count=np.int64(3), depth=np.float32(2.5), crystallized=np.bool_(False))
scalars.mesh(scale=np.float32(2.0)).facts
scalars.save("scalars.stl", height=np.int32(40))
ran: lobra.Shape = lobra.run_module(pathlib.Path("Lobra.vqp"), b"ring.ini")
again: lobra.Shape = pickle.loads(pickle.dumps(ring))
names = [s.name for s in lobra.SETTINGS] + [f.extension for f in lobra.FORMATS]
# Formats as texts of any kind: a variable, a table's extension, any case.
extension: str = "stl"
as_named: bytes = ring.to_bytes(extension)
upper: bytes = ring.to_bytes("STL") + ring.to_bytes(".obj")
for f in lobra.FORMATS:
    ring.save("ring." + f.extension, format=f.extension)
# numpy's integers wherever integers go.
thumb: bytes = ring.to_bytes("png", size=(np.int64(100), np.int32(50)))
numbered = lobra.generate(type=np.int64(1), aspect_rate=np.int32(2))
# lenient known only when run, and names of choices in either mode.
strict: bool = len(names) > 3
either = lobra.generate(lenient=strict, type="ring", count=np.int64(3))
named = lobra.generate(lenient=True, type="shell", aspect_rate="65x17")
warnings.simplefilter("error", lobra.MeshWarning)
try:
    lobra.generate(count="three")
except (ValueError, lobra.LobraError, lobra.MeshWarning) as error:
    print(error)
# Files objects that take bytes, and errors of the kinds open() raises.
buffer = io.BytesIO()
ring.save(buffer, format="stl")
with open("ring.stl", "wb") as binary:
    ring.save(binary)
floats: npt.NDArray[np.floating[Any]] = ring.mesh("float").vertices
which: str = ring.facts.precision
same: bool = ring == lobra.generate(type="ring") and hash(ring) == hash(ring.mesh())
try:
    lobra.read_settings("missing.ini")
except lobra.LobraFileNotFoundError as missing:
    code: int = missing.errno
except (FileNotFoundError, IsADirectoryError, PermissionError, lobra.LobraValueError) as error:
    print(error)
