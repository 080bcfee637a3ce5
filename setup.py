"""Builds the `_vell` extension with the project's CMake build.

The wheel holds one stable-ABI module (`_vell.abi3.so`) that imports in every
CPython from 3.11 on. Set VELL_BUILD_DIR to reuse an existing CMake build tree
(the test script does, so installing costs no second compile).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("VELL_BUILD_DIR") or Path(self.build_temp) / "cmake").resolve()
        build_dir.mkdir(parents=True, exist_ok=True)
        jobs = os.environ.get("VELL_JOBS") or str(max(1, min(os.cpu_count() or 1, 4)))
        if not (build_dir / "CMakeCache.txt").exists():
            subprocess.run([
                "cmake", "-S", str(ROOT), "-B", str(build_dir),
                "-DCMAKE_BUILD_TYPE=Release",
                f"-DPython3_EXECUTABLE={sys.executable}",
                "-DVELL_PYTHON=ON",
                "-DVELL_TESTS=OFF",
            ], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_vell", "-j", jobs], check=True)
        built = build_dir / "python" / "_vell.abi3.so"
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    ext_modules=[Extension("_vell", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={"bdist_wheel": {"py_limited_api": "cp311"}},
)
