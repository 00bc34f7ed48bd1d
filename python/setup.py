"""Builds lumenrake._lumenrake with the project's CMake (the same build as
the presets', the extension's target only) and copies it and the shared
objects it loads (the effect module, the EXR encoder) into the package."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(lumenrake VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release", "-DLUMENRAKE_PYTHON=ON",
            "-DLUMENRAKE_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
        ])
        subprocess.check_call(
            ["cmake", "--build", str(build), "--target", "lumenrake_python", "-j", jobs])
        built = build / "python" / "lumenrake"
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built / target.name, target)
        (target.parent / "effect").mkdir(exist_ok=True)
        for module in (built / "effect").iterdir():
            shutil.copy2(module, target.parent / "effect" / module.name)


setup(
    version=project_version(),
    ext_modules=[Extension("lumenrake._lumenrake", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
