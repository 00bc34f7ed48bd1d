"""`cmake --install` puts the package where a venv's Python finds it, and
the installed package loads the module installed beside the tool."""

import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest

from conftest import run_tool


@pytest.mark.skipif(not os.environ.get("LUMENRAKE_BUILD_DIR"), reason="needs the build tree")
def test_the_installed_package_renders_with_the_installed_module(scene, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", os.environ["LUMENRAKE_BUILD_DIR"], "--prefix",
                    str(prefix)], check=True, capture_output=True, timeout=120)
    site = prefix / sysconfig.get_path("platlib", "posix_prefix", {"base": "", "platbase": ""}).lstrip("/")
    assert (site / "lumenrake" / "__init__.pyi").exists()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    done = subprocess.run(
        [sys.executable, "-c",
         "import lumenrake, sys; print(lumenrake.__file__); "
         "print(lumenrake._lumenrake.module_path()); "
         "print(*lumenrake.open(sys.argv[1]).probe(40, 30, 'normals'), sep='\\n')", str(scene)],
        capture_output=True, text=True, env=env, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    where, module, *lines = done.stdout.splitlines()
    assert pathlib.Path(where).is_relative_to(site)
    assert pathlib.Path(module).resolve() == (prefix / "lib" / "lumenrake" / pathlib.Path(module).name).resolve()
    assert lines == run_tool("probe", scene, "--at", "40,30", "-c", "normals").stdout.splitlines()
