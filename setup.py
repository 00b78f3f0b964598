# The Python package's compiled part, lobra._lobra, built by CMake: this
# tree configured with only the library and the extension (no tests, no
# command, no install), for the Python that runs the build, and the one
# target built. LOBRA_EXTENSION names an extension already built (the CMake
# target lobra_wheel gives its own), which is then taken as it is.
import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        prebuilt = os.environ.get("LOBRA_EXTENSION")
        if prebuilt:
            shutil.copyfile(prebuilt, target)
            return
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        configure = [
            "cmake", "-S", HERE, "-B", build,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DLOBRA_BUILD_TESTS=OFF", "-DLOBRA_BUILD_CLI=OFF", "-DLOBRA_INSTALL=OFF",
            "-DLOBRA_BUILD_PYTHON=ON", f"-DLOBRA_PYTHON={sys.executable}",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", build, "--target", "lobra_python", "-j", jobs], check=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = os.path.join(build, "python-package", "lobra", "_lobra" + suffix)
        shutil.copyfile(built, target)


setup(
    ext_modules=[Extension("lobra._lobra", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Out of the way of a CMake build folder named build/.
    options={"build": {"build_base": "build-python"}},
    zip_safe=False,
)
