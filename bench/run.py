#!/usr/bin/env python3
"""Runs the benchmarks: every workload in halvic (mode E on its object file),
as a Free Pascal twin (fpc -Mtp -O2) and as a CPython twin, alternately and
several times in one sitting; prints the median times with their spread, the
interpreted steps per second, the ratios halvic/fpc and halvic/python and
their geometric means, and the host instructions per interpreted step that
callgrind counts on short runs (the difference of two short runs, so that
start-up and compilation drop out).

Then the corpus (bench/corpus/): ordinary programs, each run in halvic
several times; prints the median time, the spread and the interpreted
steps of each, and checks the output of the sequential ones against their
Free Pascal build. --corpus runs the corpus alone."""

import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# name, the line of the source that sets the size, and the two short sizes
# that callgrind runs.
WORKLOADS = [
    ("SIEVE", "ROUNDS = 80;", (1, 2)),
    ("FIB", "ROUNDS = 360;", (4, 8)),
    ("MATMUL", "ROUNDS = 30000;", (300, 600)),
    ("SERIES", "ROUNDS = 1200;", (10, 20)),
    ("SEMA", "ROUNDS = 40;", (1, 2)),
]
INTEGER = ("SIEVE", "FIB", "MATMUL")
REAL = ("SERIES",)
CONCURRENT = ("SEMA",)


def run(cmd, cwd, stdin=subprocess.DEVNULL):
    return subprocess.run(cmd, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=True)


def program_lines(text):
    """The running program's own output in halvic's standard output."""
    skip = ("Halvic -", "Press <ENTER>")
    return [l.strip() for l in text.splitlines()
            if l.strip() and not l.strip().startswith(skip)]


def timed(cmd, cwd):
    start = time.perf_counter()
    result = run(cmd, cwd)
    return time.perf_counter() - start, result.stdout


def steps_of(tool, name, cwd):
    out = run([tool, name], cwd).stdout.split()
    return int(out[0]), int(out[1])


def instructions(tool, cwd):
    """callgrind's count of guest instructions for a run of tool."""
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + tool,
        cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True, check=True)
    found = re.search(r"Collected : (\d+)", result.stderr)
    if not found:
        sys.exit("no instruction count from callgrind")
    return int(found.group(1))


def per_step(name, marker, sizes, halvic, steps_tool, work):
    """Host instructions per interpreted step from two short runs."""
    short = os.path.join(work, "short")
    os.makedirs(short, exist_ok=True)
    with open(os.path.join(work, name + ".PAS")) as f:
        source = f.read()
    counts = []
    for size in sizes:
        with open(os.path.join(short, name + ".PAS"), "w") as f:
            f.write(source.replace(marker, re.sub(r"\d+", str(size), marker)))
        run([halvic, name, "-c"], short)
        steps, _ = steps_of(steps_tool, name, short)
        counts.append((steps, instructions([steps_tool, name], short)))
    (s1, i1), (s2, i2) = counts
    return (i2 - i1) / (s2 - s1)


def spread(times):
    m = statistics.median(times)
    return m, (max(times) - min(times)) / m * 100 if m > 0 else 0.0


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--corpus", action="store_true", help="run the corpus alone")
    args = parser.parse_args()
    if args.corpus:
        corpus(os.path.abspath(args.build), args.runs)
        return

    build = os.path.abspath(args.build)
    halvic = os.path.join(build, "halvic")
    steps_tool = os.path.join(build, "halvic-steps")
    work = os.path.join(build, "bench-work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for f in os.listdir(HERE):
        if f.endswith((".PAS", ".pas", ".py")) and f != "run.py":
            shutil.copy(os.path.join(HERE, f), work)

    # Build every workload and check that the three agree.
    commands = {}
    for name, _, _ in WORKLOADS:
        low = name.lower()
        run([halvic, name, "-c"], work)
        run(["fpc", "-Mtp", "-O2", "-v0", low + ".pas", "-o" + low + ".fpc"], work)
        commands[name] = {
            "halvic": [halvic, name, "-e"],
            "fpc": ["./" + low + ".fpc"],
            "python": [sys.executable, low + ".py"],
        }
        outputs = {}
        for kind, cmd in commands[name].items():
            out = run(cmd, work).stdout
            outputs[kind] = program_lines(out) if kind == "halvic" else [
                l.strip() for l in out.splitlines() if l.strip()]
        if not outputs["halvic"] == outputs["fpc"] == outputs["python"]:
            sys.exit(f"{name}: the results differ: {outputs}")
        print(f"{name:7} {outputs['halvic'][0]}")

    # Time them alternately.
    times = {name: {kind: [] for kind in ("halvic", "fpc", "python")}
             for name, _, _ in WORKLOADS}
    for r in range(args.runs):
        print(f"round {r + 1} of {args.runs}", file=sys.stderr)
        for name, _, _ in WORKLOADS:
            for kind, cmd in commands[name].items():
                times[name][kind].append(timed(cmd, work)[0])

    rows = {}
    for name, marker, sizes in WORKLOADS:
        steps, decisions = steps_of(steps_tool, name, work)
        ipc = None if args.no_callgrind else per_step(
            name, marker, sizes, halvic, steps_tool, work)
        rows[name] = (steps, decisions, ipc)

    print()
    print(f"{'':7} {'halvic s':>14} {'fpc s':>14} {'python s':>14} "
          f"{'Msteps/s':>9} {'h/fpc':>7} {'h/py':>6} {'instr/step':>10}")
    ratios = {}
    for name, _, _ in WORKLOADS:
        h, hs = spread(times[name]["halvic"])
        f, fs = spread(times[name]["fpc"])
        p, ps = spread(times[name]["python"])
        steps, decisions, ipc = rows[name]
        ratios[name] = (h / f, h / p)
        per = "-" if ipc is None else f"{ipc:.2f}"
        print(f"{name:7} {h:7.3f} ±{hs:4.1f}% {f:7.3f} ±{fs:4.1f}% {p:7.3f} ±{ps:4.1f}% "
              f"{steps / h / 1e6:9.0f} {h / f:7.1f} {h / p:6.3f} {per:>10}")
    print()
    for label, names in (("integer (SIEVE FIB MATMUL)", INTEGER),
                         ("all five", [n for n, _, _ in WORKLOADS])):
        print(f"geometric mean, {label}: halvic/fpc {geomean([ratios[n][0] for n in names]):.1f}"
              f", halvic/python {geomean([ratios[n][1] for n in names]):.3f}")

    # The concurrent workload: what a scheduling decision costs. The steps
    # between decisions are charged at the median time per step of the
    # sequential workloads; the rest of the time is the decisions'.
    sequential = statistics.median(
        statistics.median(times[n]["halvic"]) / rows[n][0]
        for n in INTEGER + REAL)
    for name in CONCURRENT:
        steps, decisions, ipc = rows[name]
        h = statistics.median(times[name]["halvic"])
        if decisions:
            upper = h / decisions * 1e9
            estimate = (h - steps * sequential) / decisions * 1e9
            print(f"{name}: {decisions} scheduling decisions in {steps} steps; "
                  f"{upper:.0f} ns per decision with its steps, "
                  f"about {estimate:.0f} ns for the decision alone")

    print()
    corpus(build, args.runs)


def corpus(build, runs):
    """Times every program of the corpus; the sequential ones must print
    what their Free Pascal build prints (the concurrent ones have no twin)."""
    halvic = os.path.join(build, "halvic")
    steps_tool = os.path.join(build, "halvic-steps")
    source = os.path.join(HERE, "corpus")
    work = os.path.join(build, "bench-corpus")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(source, work)
    names = sorted(f[:-4] for f in os.listdir(work) if f.endswith(".PAS"))
    for name in names:
        run([halvic, name, "-c"], work)
        low = name.lower()
        shutil.copy(os.path.join(work, name + ".PAS"), os.path.join(work, low + ".pas"))
        twin = subprocess.run(["fpc", "-Mtp", "-O2", "-v0", low + ".pas", "-o" + low + ".fpc"],
                              cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if twin.returncode == 0:
            ours = program_lines(run([halvic, name, "-e"], work).stdout)
            theirs = [l.strip() for l in run(["./" + low + ".fpc"], work).stdout.splitlines()
                      if l.strip()]
            if ours != theirs:
                sys.exit(f"{name}: the results differ: {ours} {theirs}")
    times = {name: [] for name in names}
    for r in range(runs):
        print(f"corpus round {r + 1} of {runs}", file=sys.stderr)
        for name in names:
            times[name].append(timed([halvic, name, "-e"], work)[0])
    print(f"{'corpus':9} {'halvic s':>14} {'Msteps':>8} {'Msteps/s':>9} {'decisions':>10}")
    for name in names:
        h, hs = spread(times[name])
        steps, decisions = steps_of(steps_tool, name, work)
        print(f"{name:9} {h:7.3f} ±{hs:4.1f}% {steps / 1e6:8.1f} {steps / h / 1e6:9.0f} "
              f"{decisions:10}")
    total = geomean([statistics.median(times[n]) for n in names])
    print(f"geometric mean of the corpus times: {total:.3f} s")


if __name__ == "__main__":
    main()
