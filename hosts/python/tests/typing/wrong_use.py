# Each line marked "wrong" is a mistake that mypy --strict must report.
import io

import numpy as np

import lobra

ring = lobra.generate(type="ring")
lobra.generate(count=3.5)  # wrong: a count is an integer or a text
lobra.generate(type=7)  # wrong: no such type
lobra.generate(type="torus")  # wrong: no such type's name
lobra.generate(aspect_rate=5)  # wrong: no such grid
lobra.generate(cout=3)  # wrong: no such setting
lobra.generate(lenient="yes")  # wrong: lenient is a bool
lobra.generate(lenient=True, count=3.5)  # wrong: a count is an integer or a text, lenient too
ring.mesh("half")  # wrong: precision is float or double
ring.mesh(scale="2")  # wrong: a scale is a number
ring.facts_of(precision="single")  # wrong: precision is float or double
ring.to_bytes(b"stl")  # wrong: a format is a text
ring.save("ring", format=3)  # wrong: a format is a text
ring.to_bytes("png", size=(1.5, 2))  # wrong: a size is two integers
ring.to_bytes("png", size=(800, 600, 3))  # wrong: a size is two integers
ring.save(3)  # wrong: a path is str, bytes or os.PathLike
ring.save("ring.stl", ascii="no")  # wrong: ascii is a bool
count: str = ring.facts.vertices  # wrong: a count is an int
lobra.run_module("Lobra.vqp", 5)  # wrong: a path is str, bytes or os.PathLike
lobra.generate(**lobra.read_settings("ring.ini"))  # wrong: a file's type may be none of the choices: lenient
lobra.read_settings("ring.ini")["count"] = "3"  # wrong: the module's count is an int
lobra.Mesh(ring, "float", 1.0)  # wrong: a mesh is made by Shape.mesh()
lobra.generate(type=np.float64(1.0))  # wrong: a type is an integer or a name
ring.to_bytes("png", size=(np.float64(100), 50))  # wrong: a size is two integers
lobra.generate(lenient=bool(ring.notes), count=3.5)  # wrong: a count is an integer or a text, either way
lobra.Shape(type=1)  # wrong: a shape is made by generate()
ring.save(io.StringIO(), format="stl")  # wrong: save() writes bytes, not text
digits: int = ring.facts.precision  # wrong: a precision is "float" or "double"
