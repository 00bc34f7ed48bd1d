#!/usr/bin/python3
"""Times whole commands side by side: each round runs every command once, in
the order given (tool, floor, tool, floor, ...), so that a machine whose
speed drifts slows all of them alike. Prints one JSON object: for each
command its wall, CPU (user + system) and peak resident memory per run, and
their medians; for each command after the first, the median of the per-round
ratios of the first command's wall time to its own.

  side_by_side.py [--runs N] [--warmup N] [--pause S] [--cpu-of-children]
                  NAME=COMMAND ...

COMMAND is split as a shell splits words (no shell runs it) and its output
is thrown away. --pause S sleeps S seconds before every run, counted or not:
memory the machine took back while the commands were idle has to be touched
afresh, as in a job started after a pause.
"""

import argparse
import json
import os
import resource
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, stdout=null, stderr=null, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return {
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "peak_kib": usage.ru_maxrss,
        "exit": proc.returncode,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--pause", type=float, default=0.0)
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    named = []
    for item in args.commands:
        name, _, command = item.partition("=")
        named.append((name, shlex.split(command)))
    runs = {name: [] for name, _ in named}
    for round_ in range(args.warmup + args.runs):
        for name, argv in named:
            if args.pause:
                time.sleep(args.pause)
            result = run_once(argv)
            if result["exit"] != 0:
                print(f"side_by_side: {name} exited {result['exit']}: {shlex.join(argv)}",
                      file=sys.stderr)
                sys.exit(1)
            if round_ >= args.warmup:
                runs[name].append(result)
    out = {"runs": args.runs, "pause": args.pause, "commands": {}}
    first = named[0][0]
    for name, argv in named:
        r = runs[name]
        entry = {
            "command": shlex.join(argv),
            "wall_ms": statistics.median(x["wall"] for x in r) * 1000,
            "wall_min_ms": min(x["wall"] for x in r) * 1000,
            "wall_max_ms": max(x["wall"] for x in r) * 1000,
            "cpu_ms": statistics.median(x["cpu"] for x in r) * 1000,
            "peak_mib": max(x["peak_kib"] for x in r) / 1024,
        }
        if name != first:
            ratios = [a["wall"] / b["wall"] for a, b in zip(runs[first], r)]
            entry["ratio_of_first"] = statistics.median(ratios)
            entry["ratio_min"] = min(ratios)
            entry["ratio_max"] = max(ratios)
        out["commands"][name] = entry
    json.dump(out, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
