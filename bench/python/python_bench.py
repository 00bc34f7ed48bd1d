"""The measurements of bench/python/run.sh (which see): medians of
interleaved runs, in milliseconds."""

import os
import statistics
import subprocess
import sys
import threading
import time

import lumenrake

tool, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.chdir(work)
python = sys.executable
env = dict(os.environ)

PNG_TOOL = [tool, "render", "depth.exr", "-c", "depth", "--black", "0", "--white", "1000",
            "-o", "tool.png"]
EXR_TOOL = [tool, "render", "depth.exr", "-c", "depth", "--black", "0", "--white", "1000",
            "--no-clamp", "-o", "tool.exr"]
PNG_PY = [python, "-c", "import lumenrake; lumenrake.write_png(lumenrake.open('depth.exr')"
          ".render('depth', black=0, white=1000), 'python.png')"]
EXR_PY = [python, "-c", "import lumenrake; lumenrake.write_exr(lumenrake.open('depth.exr')"
          ".render('depth', bits=32, black=0, white=1000, clamp=False), 'python.exr')"]


def timed(run):
    start = time.perf_counter()
    run()
    return 1000 * (time.perf_counter() - start)


def process(command):
    return lambda: subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL)


def medians(named):
    """Each callable's median over `runs`, the runs interleaved (one warm-up
    each first)."""
    for run in named.values():
        run()
    times = {name: [] for name in named}
    for _ in range(runs):
        for name, run in named.items():
            times[name].append(timed(run))
    return {name: statistics.median(t) for name, t in times.items()}


def report(title, pairs, got):
    print(f"== {title}")
    for name, value in got.items():
        print(f"  {name}: median {value:.1f} ms")
    for ours, theirs in pairs:
        print(f"  {ours} / {theirs} = {got[ours] / got[theirs]:.3f}")


got = medians({
    "tool PNG (process)": process(PNG_TOOL),
    "python open + render + write_png": lambda: lumenrake.write_png(
        lumenrake.open("depth.exr").render("depth", black=0, white=1000), "python.png"),
    "python render alone": lambda: lumenrake.open("depth.exr").render(
        "depth", black=0, white=1000),
    "tool EXR (process)": process(EXR_TOOL),
    "python open + render + write_exr": lambda: lumenrake.write_exr(
        lumenrake.open("depth.exr").render("depth", bits=32, black=0, white=1000, clamp=False),
        "python.exr"),
})
report("a 3840 x 2160 depth render, 8-bit PNG and float EXR: the tool against the package "
       "in a running interpreter (imported, module loaded)",
       [("python open + render + write_png", "tool PNG (process)"),
        ("python render alone", "tool PNG (process)"),
        ("python open + render + write_exr", "tool EXR (process)")], got)
with open("tool.png", "rb") as a, open("python.png", "rb") as b:
    print("  PNG files identical:", a.read() == b.read())

got = medians({
    "python import only": process([python, "-c", "import lumenrake"]),
    "tool PNG": process(PNG_TOOL), "python PNG": process(PNG_PY),
    "tool EXR": process(EXR_TOOL), "python EXR": process(EXR_PY),
})
report("the whole job as a process, the interpreter's start and imports included",
       [("python PNG", "tool PNG"), ("python EXR", "tool EXR")], got)

files = [lumenrake.open("depth.exr"), lumenrake.open("depth-b.exr")]


def both():
    threads = [threading.Thread(target=f.render, args=("depth",),
                                kwargs={"black": 0, "white": 1000}) for f in files]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


got = medians({
    "one thread, one file": lambda: files[0].render("depth", black=0, white=1000),
    "one thread, two files in turn": lambda: [f.render("depth", black=0, white=1000)
                                              for f in files],
    "two threads, two files": both,
})
report(f"threads ({os.cpu_count()} cores)",
       [("two threads, two files", "one thread, one file"),
        ("two threads, two files", "one thread, two files in turn")], got)
