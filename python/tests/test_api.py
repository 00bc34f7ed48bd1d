"""The package's public form: the stub covers what the package exports,
the objects describe themselves, and threads rendering side by side give
what one thread gives."""

import ast
import pathlib
import threading

import numpy as np

import lumenrake

STUB = pathlib.Path(lumenrake.__file__).with_name("__init__.pyi")


def stub_names():
    tree = ast.parse(STUB.read_text())
    top, members = set(), {}
    for node in tree.body:
        name = getattr(node, "name", None) or (
            node.target.id if isinstance(node, ast.AnnAssign) else None)
        if name:
            top.add(name)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {getattr(n, "name", None) or getattr(getattr(n, "target", None), "id", None)
                                  for n in node.body}
    return top, members


def test_the_stub_covers_the_public_api():
    top, members = stub_names()
    assert set(lumenrake.__all__) <= top
    public = {n for n in vars(lumenrake.File) if not n.startswith("_")}
    assert public <= members["File"]
    assert STUB.with_name("py.typed").exists()
    for name in lumenrake.__all__:
        if callable(getattr(lumenrake, name)):
            assert getattr(lumenrake, name).__doc__, name


def test_the_version_is_the_tools(tool):
    from conftest import run_tool
    assert run_tool("--version").stdout.split()[-1] == lumenrake.__version__


def test_reprs_say_what_they_hold(scene):
    shot = lumenrake.open(scene)
    assert repr(shot).startswith(f"<lumenrake.File {str(scene)!r} 160 x 90: depth, object-id")
    assert repr(shot.render("uv", bits=16)) == (
        "<lumenrake.Render 160 x 90 uint16, black=-10000, white=10000 (effect)>")
    assert repr(lumenrake.Error).startswith("<class 'lumenrake.Error'")
    assert shot.data_window == shot.display_window == (0, 0, 159, 89)
    assert shot.layers == [] and shot.views == [] and shot.ids() == {}


def test_threads_side_by_side_give_what_one_thread_gives(scene, tmp_path):
    copy = tmp_path / "copy.exr"
    copy.write_bytes(scene.read_bytes())
    files = [lumenrake.open(scene), lumenrake.open(copy)]
    jobs = [(f, c, b) for f in files for c in ("depth", "normals", "unclamped") for b in (8, 32)]
    alone = [f.render(c, bits=b) for f, c, b in jobs]
    results = [None] * len(jobs)
    errors = []

    def run(i):
        try:
            f, c, b = jobs[i]
            results[i] = f.render(c, bits=b)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads) and not errors
    for a, b in zip(alone, results):
        np.testing.assert_array_equal(a, b)
