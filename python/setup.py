# Packs the lobra package, with its extension already built by CMake, into a
# wheel: pip wheel --no-build-isolation --no-index on the staged folder.
from setuptools import setup
from setuptools.dist import Distribution


class BinaryDistribution(Distribution):
    """The package carries a compiled extension: the wheel is for one platform."""

    def has_ext_modules(self):
        return True


setup(
    name="lobra",
    version="1.0.0",
    description="Lobed solids of revolution: the Lobra generator, meshes and files",
    packages=["lobra"],
    package_data={"lobra": ["_lobra*.so", "_lobra*.pyd", "__init__.pyi", "py.typed"]},
    install_requires=["numpy"],
    python_requires=">=3.11",
    distclass=BinaryDistribution,
    zip_safe=False,
)
