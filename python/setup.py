"""The wheel's build step (pyproject.toml has the rest): libpairrip built
with CMake from this checkout, then put beside the module with the
module's _version.py, so that the wheel is the module and its own library
(see _library_candidates in pairrip/__init__.py).  The version is the
project's, project() of the top CMakeLists.txt.  PAIRRIP_CMAKE_BUILD_DIR
names the CMake build folder (default: build/wheel of the checkout)."""

import os
import pathlib
import re
import shutil
import subprocess
from typing import List, Tuple

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel

TOP = pathlib.Path(__file__).resolve().parent.parent


def project_version() -> str:
    text = (TOP / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(pairrip VERSION ([0-9.]+)", text, re.MULTILINE)
    if not found:
        raise RuntimeError(f"no project version in {TOP / 'CMakeLists.txt'}")
    return found.group(1)


class build_with_library(build_py):
    """build_py, and libpairrip built by CMake into the package."""

    def run(self) -> None:
        super().run()
        build = pathlib.Path(os.environ.get("PAIRRIP_CMAKE_BUILD_DIR", TOP / "build" / "wheel"))
        configure: List[str] = ["cmake", "-S", str(TOP), "-B", str(build),
                                "-DCMAKE_BUILD_TYPE=Release", "-DPAIRRIP_BUILD_TESTS=OFF"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "libpairrip"], check=True)
        # The library as the module loads it, and __version__.
        built = build / "python" / "pairrip"
        target = pathlib.Path(self.build_lib) / "pairrip"
        for file in built.iterdir():
            if file.name.startswith(("libpairrip.", "pairrip.dll")) or file.name == "_version.py":
                shutil.copy2(file, target / file.name)


class with_library(Distribution):
    """The package holds a compiled library: its files go into the
    platform's folder, as an extension's do."""

    def has_ext_modules(self) -> bool:
        return True


class platform_wheel(bdist_wheel):
    """A wheel for this platform (it holds a shared library), for any
    Python 3: the module calls the library through ctypes alone."""

    def get_tag(self) -> Tuple[str, str, str]:
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(version=project_version(), distclass=with_library,
      cmdclass={"build_py": build_with_library, "bdist_wheel": platform_wheel})
