#!/usr/bin/env python3
"""The schedule search beside the model checker spin on the same problems.

For each problem, spin generates its verifier pan from the Promela model
beside this file, cc compiles it, and pan runs with spin's default search
(depth first, partial-order reduction, stopping at the first error), with a
full search (safety only, every error counted, no stop) and, where there is
a deadlock, breadth first for the shortest trail. Halvic compiles the same
problem and runs `halvic NAME --explore` on its object file. One table shows
both sides: states stored, transitions, deepest path, the tool's own time and
the wall time of its run (fastest of --runs), memory, bytes per stored state
and the length of the trail or schedule to the error found.

The models interleave freely between Promela statements (one for each Pascal
statement), while halvic's scheduler runs a chosen process for 2 to 9
instructions before another may run, so that not every interleaving of its
instructions can happen: both sides search the same programs, not the same
state graphs."""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(ROOT, "examples")

# name, Halvic source, the (old, new) texts that size it, Promela model,
# spin's preprocessor flags, and whether spin should look for the shortest
# trail breadth first.
PROBLEMS = [
    ("PHILDEAD", os.path.join(EXAMPLES, "PHILDEAD.PAS"), [],
     "philosophers.pml", [], True),
    ("PHILSAFE", os.path.join(EXAMPLES, "PHILSAFE.PAS"),
     [("MEALS = 10;", "MEALS = 2;")], "philosophers.pml",
     ["-DDOORKEEPER", "-DMEALS=2"], False),
    ("BOUNDED", os.path.join(HERE, "BOUNDED.PAS"), [], "bounded.pml", [],
     False),
    ("COUNTER", os.path.join(EXAMPLES, "COUNTER.PAS"),
     [("FOR I := 1 TO 100 DO", "FOR I := 1 TO 5 DO"),
      ("(300 IF", "(15 IF")], "adders.pml", [], False),
]

# The searches asked of pan: label, cc flags, pan flags.
DEFAULT = ("default", [], [])
FULL = ("full", ["-DSAFETY"], ["-c0", "-m100000"])
SHORTEST = ("bfs", ["-DSAFETY", "-DBFS"], [])

COLUMNS = ["states", "transitions", "depth", "time", "wall", "memory",
           "perstate", "trail"]


class Failed(Exception):
    """A problem that could not be set up: its model or program did not
    build."""


Ran = collections.namedtuple("Ran", "out wall rc late")


def run(cmd, cwd, timeout):
    """Runs cmd; returns its standard output and error together, the wall
    time it took, its exit code and whether it overran. A command still
    running after timeout seconds is interrupted as by Ctrl-C (so that a
    search can still say what it covered), then terminated, then killed."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors="replace")
    late = False
    for stop in (None, signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
        if stop is not None:
            late = True
            proc.send_signal(stop)
        try:
            out, _ = proc.communicate(timeout=timeout if stop is None else 10)
            break
        except subprocess.TimeoutExpired:
            continue
    return Ran(out, time.perf_counter() - start, proc.returncode, late)


COUNTS = {"thousand": 1e3, "k": 1e3, "million": 1e6, "m": 1e6,
          "billion": 1e9, "g": 1e9}


def number(text):
    """The first number in text (digits with optional thousands separators,
    a fraction, an exponent, a word or letter for thousands or millions),
    or None."""
    value = scaled(text, COUNTS)
    if value is None:
        return None
    return int(value) if float(value).is_integer() else value


def scaled(text, units):
    """The first number in text times the factor of the unit after it."""
    found = re.search(r"(\d[\d,_']*(?:\.\d+)?(?:[eE][+-]?\d+)?)\s*([A-Za-z]*)",
                      text)
    if not found:
        return None
    value = float(re.sub(r"[,_']", "", found.group(1)))
    return value * units.get(found.group(2).lower(), 1.0)


SECONDS = {"ms": 1e-3, "us": 1e-6, "s": 1.0, "sec": 1.0, "seconds": 1.0,
           "min": 60.0}
MEGABYTES = {"b": 1 / 2**20, "bytes": 1 / 2**20, "kb": 1 / 1024,
             "kib": 1 / 1024, "k": 1 / 1024, "mb": 1.0, "mib": 1.0, "m": 1.0,
             "gb": 1024.0, "gib": 1024.0, "g": 1024.0}


# spin's side.

def parse_pan(text):
    """pan's figures: states, transitions, depth, time (s), memory (MB),
    bytes per stored state, and what it found."""
    def grab(pattern, conv=float):
        found = re.search(pattern, text, re.M)
        return conv(found.group(1)) if found else None

    row = {
        "states": grab(r"^\s*(\S+) states, stored", lambda s: int(float(s))),
        "transitions": grab(r"^\s*(\S+) transitions \(= stored\+matched\)",
                            lambda s: int(float(s))),
        "depth": grab(r"depth reached (\d+)", int),
        "time": grab(r"pan: elapsed time (\S+) seconds"),
        "memory": grab(r"^\s*(\S+)\s+total actual memory usage"),
    }
    for_states = grab(r"^\s*(\S+)\s+actual memory usage for states")
    if for_states is not None and row["states"]:
        row["perstate"] = for_states * 2**20 / row["states"]
    errors = grab(r"errors: (\d+)", int) or 0
    first = re.search(r"^pan:\d+: (.+?) \(at depth \d+\)", text, re.M)
    kind = first.group(1) if first else ""
    if "invalid end state" in kind:
        kind = "deadlock"
    if "-DMEMLIM bound" in text or "out of memory" in text:
        result = "out of memory"
    elif "max search depth too small" in text:
        result = "depth limit"
    elif errors == 0:
        result = "none"
    elif errors == 1:
        result = kind
    else:
        result = f"{errors} errors"
    complete = "Search not completed" not in text and result not in (
        "out of memory", "depth limit")
    return row, result, complete


def keep_fastest(best, row, wall):
    """Keeps in best the lowest of the tool's own time and the wall time."""
    for key, value in (("time", row.get("time")), ("wall", wall)):
        if value is not None and (best.get(key) is None or value < best[key]):
            best[key] = value


def trail_steps(path):
    """The steps of a pan trail file (its lines with a step number)."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return sum(1 for line in f if re.match(r"\d+:", line))


def spin_side(name, model, flags, searches, work, args):
    rows = []
    shutil.copy(os.path.join(HERE, model), work)
    shutil.copy(os.path.join(HERE, "sema.pml"), work)
    ran = run(["spin"] + flags + ["-a", model], work, args.timeout)
    if ran.rc != 0:
        raise Failed(f"spin -a {model}: {ran.out.strip()}")
    for label, cflags, panflags in searches:
        pan = "pan-" + label
        cmd = ["cc", "-O2", "-w", f"-DMEMLIM={args.memlim}"] + cflags + [
            "-o", pan, "pan.c"]
        ran = run(cmd, work, args.timeout)
        if ran.rc != 0:
            raise Failed(f"{' '.join(cmd)}: {ran.out.strip()}")
        trail = os.path.join(work, model + ".trail")
        best = {}
        for _ in range(args.runs):
            if os.path.exists(trail):
                os.remove(trail)
            ran = run(["./" + pan] + panflags, work, args.timeout)
            row, result, complete = parse_pan(ran.out)
            if ran.late:
                result, complete = "timed out", False
            if result in ("out of memory", "timed out"):
                break  # no time worth repeating
            keep_fastest(best, row, ran.wall)
        row.update(best or {"wall": ran.wall})
        row["trail"] = trail_steps(trail)
        rows.append((f"spin {label}", result, complete, row, ran.out))
    return rows


# halvic's side.

def explore_available(text):
    """Whether halvic ran the search rather than showing its usage (which
    an unknown option brings)."""
    return "usage: halvic" not in text.lower()


SUMMARY_START = ("states stored", "transitions", "deepest schedule", "time",
                 "memory", "searched")
NUM = r"\d[\d,_']*(?:\.\d+)?(?:[eE][+-]?\d+)?"
COUNT = NUM + r"(?:[ \t]*(?:thousand|million|billion)\b)?"


def parse_report(text):
    """The figures of halvic's search report from its summary lines (those
    that begin with a figure's name or with "searched", the figures in
    either order: "states stored 12" or "12 states stored"), those lines
    themselves, what it found, whether it says it is complete, and the lines
    of its findings."""
    summary = [l.rstrip() for l in text.splitlines()
               if l.strip().lower().startswith(SUMMARY_START)]
    joined = "\n".join(summary).lower()

    def count(name):
        found = (re.search(rf"({COUNT})[ \t]+{name}", joined)
                 or re.search(rf"{name}[^\d\n]*({COUNT})", joined))
        return number(found.group(1)) if found else None

    row = {"states": count("states stored"),
           "transitions": count("transitions"),
           "depth": count("deepest schedule")}
    found = re.search(rf"({NUM})[ \t]*(ms|us|s|sec|seconds)\b", joined)
    row["time"] = scaled(found.group(0), SECONDS) if found else None
    found = re.search(rf"({NUM})[ \t]*([kmg]i?b)\b", joined)
    row["memory"] = scaled(found.group(0), MEGABYTES) if found else None
    found = re.search(rf"({NUM})[ \t]*bytes? (?:a|per|each) (?:stored )?state",
                      joined)
    if found:
        row["perstate"] = number(found.group(1))
    elif row["memory"] and row["states"]:
        row["perstate"] = row["memory"] * 2**20 / row["states"]

    low = text.lower()
    if re.search(r"not complete|incomplete", low):
        complete = False
    elif re.search(r"\bcomplete\b", low):
        complete = True
    else:
        complete = None
    deadlock = re.search(r"^.*deadlock.*$", text, re.M | re.I)
    result = "none"
    if deadlock and not re.search(
            r"\bno deadlock|deadlock[^\n]*(?:not reachable|unreachable|none)"
            r"|cannot deadlock", deadlock.group(0).lower()):
        result = "deadlock"
        shortest = re.search(
            rf"shortest[^\n]*?({NUM})\s*(?:\w+\s+)?(?:steps|instructions"
            r"|decisions)", text[deadlock.start():], re.I)
        if shortest:
            row["trail"] = number(shortest.group(1))
    findings = [l.strip() for l in text.splitlines()
                if re.search(r"deadlock|shortest|preemption", l, re.I)]
    return row, result, complete, summary, findings


def halvic_side(name, halvic, work, args):
    if args.explore is False:
        return [("halvic", "not available", None, {}, "")]
    ran = run([halvic, name, "-c"], work, args.timeout)
    if ran.rc != 0 or not os.path.exists(os.path.join(work, name + ".OBJ")):
        raise Failed(f"halvic {name} -c:\n{ran.out}")
    best = {}
    for _ in range(args.runs):
        ran = run([halvic, name, "--explore"] + args.explore_args, work,
                  args.timeout)
        out = ran.out
        if not explore_available(out):
            args.explore = False
            print("halvic: --explore not available")
            return [("halvic", "not available", None, {}, out)]
        args.explore = True
        row, result, complete, summary, findings = parse_report(out)
        if ran.late:
            result, complete = "timed out", False
        elif ran.rc < 0:
            result, complete = f"killed by signal {-ran.rc}", False
        keep_fastest(best, row, ran.wall)
        if ran.late or ran.rc < 0:
            break
    row.update(best)
    if args.verbose:
        print(f"--- halvic {name} --explore\n{out}")
    elif not summary or row.get("states") is None:
        print(f"--- halvic {name} --explore: the report's summary lines")
        print("\n".join(summary) if summary else out)
    args.findings += [f"halvic {name}: {l}" for l in findings]
    return [("halvic explore", result, complete, row, out)]


# The table.

def cell(field, value):
    if value is None:
        return "-"
    if field in ("time", "wall"):
        return f"{value:.3f}"
    if field == "memory":
        return f"{value:.1f}"
    if field == "perstate":
        return f"{value:.1f}"
    return str(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build",
                        help="the build folder that holds halvic")
    parser.add_argument("--runs", type=int, default=3,
                        help="runs of each search; the fastest time counts")
    parser.add_argument("--memlim", type=int, default=2048,
                        help="pan's memory limit in MB")
    parser.add_argument("--timeout", type=int, default=300,
                        help="seconds any one command may take")
    parser.add_argument("--only", action="append", default=[],
                        help="run only this problem (may be repeated)")
    parser.add_argument("--explore-args", default="",
                        help="further arguments for halvic --explore")
    parser.add_argument("--verbose", action="store_true",
                        help="print pan's output and halvic's whole reports")
    args = parser.parse_args()
    args.runs = max(1, args.runs)
    args.explore_args = args.explore_args.split()
    args.explore = None  # not yet known whether halvic has the search
    args.findings = []
    unknown = set(args.only) - {p[0] for p in PROBLEMS}
    if unknown:
        sys.exit(f"no problem {', '.join(sorted(unknown))}; the problems: "
                 + " ".join(p[0] for p in PROBLEMS))

    build = os.path.abspath(args.build)
    halvic = os.path.join(build, "halvic")
    if not os.access(halvic, os.X_OK):
        sys.exit(f"no halvic in {build}: build it first (make build)")
    have_spin = shutil.which("spin") and shutil.which("cc")
    if not have_spin:
        print("spin: not installed (make bench-search installs it)")
    root = os.path.join(build, "bench-search-work")
    shutil.rmtree(root, ignore_errors=True)

    table = []
    for name, source, resize, model, flags, shortest in PROBLEMS:
        if args.only and name not in args.only:
            continue
        work = os.path.join(root, name)
        os.makedirs(work)
        with open(source) as f:
            text = f.read()
        for old, new in resize:
            if text.count(old) != 1:
                sys.exit(f"{source}: expected one '{old}' to resize")
            text = text.replace(old, new)
        with open(os.path.join(work, name + ".PAS"), "w") as f:
            f.write(text)
        print(f"{name} ...", file=sys.stderr)
        searches = [DEFAULT, FULL] + ([SHORTEST] if shortest else [])
        try:
            rows = []
            if have_spin:
                rows += spin_side(name, model, flags, searches, work, args)
            rows += halvic_side(name, halvic, work, args)
        except Failed as e:
            sys.exit(f"{name}: {e}")
        if args.verbose:
            for side, _, _, _, out in rows:
                if side.startswith("spin"):
                    print(f"--- {name}: {side}\n{out}")
        table += [(name,) + r[:4] for r in rows]

    heads = ["problem", "search", "found", "complete", "states",
             "transitions", "depth", "time s", "wall s", "memory MB",
             "B/state", "trail"]
    lines = [heads]
    for name, side, result, complete, row in table:
        done = "-" if complete is None else ("yes" if complete else "no")
        lines.append([name, side, result, done] +
                     [cell(c, row.get(c)) for c in COLUMNS])
    widths = [max(len(l[i]) for l in lines) for i in range(len(heads))]
    print()
    for l in lines:
        print("  ".join(v.ljust(w) if i < 4 else v.rjust(w)
                        for i, (v, w) in enumerate(zip(l, widths))))
    print()
    if args.findings:
        print("\n".join(args.findings))
        print()
    print("spin: cc -O2; default = pan as it comes (depth first, partial-order"
          " reduction, stops at the first error); full = -DSAFETY, pan -c0"
          f" (every error, no stop); bfs = -DSAFETY -DBFS (shortest trail);"
          f" memory limit {args.memlim} MB.")
    print("time: the tool's own figure; wall: the whole run; both the fastest"
          f" of {args.runs}. B/state: spin's memory for states (with its"
          " overhead) per state; halvic's as its report gives it, else its"
          " memory per state. trail: the steps of spin's trail to the error"
          " found; for halvic, the length of the shortest schedule to the"
          " deadlock in its report's unit (scheduling decisions).")


if __name__ == "__main__":
    main()
