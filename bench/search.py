#!/usr/bin/env python3
"""The schedule search beside Spin: the same problems as Halvic programs
(bench/search/*.PAS) and as Promela models (bench/search/*.pml), each side's
stored states, time and memory, in one run; and Halvic depth-first (to the
limit, and for PHILSAF2 and ADDERS to their end as well) and shared by 2, 4
and 8 worker processes (as many as the machine has cores).

    python3 bench/search.py --build build [--max-states N]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = [("PHILDEAD", "phildead"), ("PHILSAF2", "philsaf2"), ("BUFFER2", "buffer2"),
          ("ADDERS", "adders")]
WORKERS = [2, 4, 8]
# The problems searched to their end depth-first as well (PHILDEAD's ten
# meals take far more states than memory holds).
COMPLETE = {"PHILSAF2", "BUFFER2", "ADDERS"}


def halvic(binary, name, work, max_states, extra=()):
    shutil.copy(os.path.join(HERE, "search", name + ".PAS"), work)
    subprocess.run([binary, name, "-C"], cwd=work, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    start = time.monotonic()
    out = subprocess.run([binary, name, "--explore", "--max-states=%d" % max_states] + list(extra),
                         cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True).stdout
    wall = time.monotonic() - start
    m = re.search(r"Searched: (\d+) states? stored, .*?, ([\d.]+) s, ([\d.]+) MB", out)
    found = re.search(r"the fewest preemptions \((\d+)\): (\d+) scheduling decisions?, in "
                      r"\S+-deadlock\.sch \(found after (\d+) states, ([\d.]+) s\)", out)
    row = {"states": int(m.group(1)), "time": float(m.group(2)), "mb": float(m.group(3)),
           "wall": wall, "complete": "The search is complete" in out,
           "deadlock": "A DEADLOCK can be reached" in out}
    shortest = re.search(r"the shortest: (\d+) scheduling decisions?, in \S+-deadlock-shortest\.sch "
                         r"\(found after (\d+) states, ([\d.]+) s\)", out)
    if found:
        row["found"] = "deadlock after %s states, %s s (%s preemptions, %s decisions)" % (
            found.group(3), found.group(4), found.group(1), found.group(2))
    if shortest:
        row["found"] = (row["found"] + "; " if "found" in row else "") + \
            "the shortest (%s decisions) after %s states, %s s" % (
                shortest.group(1), shortest.group(2), shortest.group(3))
    return row


def spin(name, work):
    shutil.copy(os.path.join(HERE, "search", name + ".pml"), work)
    subprocess.run(["spin", "-a", name + ".pml"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["gcc", "-O2", "-DMEMLIM=8192", "-o", "pan", "pan.c"], cwd=work, check=True)
    out = subprocess.run(["./pan", "-m10000000"], cwd=work, capture_output=True,
                         text=True).stdout
    states = re.search(r"(\d+) states, stored", out)
    elapsed = re.search(r"elapsed time ([\d.e+-]+) seconds", out)
    memory = re.search(r"([\d.]+)\s+total actual memory usage", out)
    depth = re.search(r"depth reached (\d+), errors: (\d+)", out)
    return {"states": int(states.group(1)), "time": float(elapsed.group(1)) if elapsed else 0.0,
            "mb": float(memory.group(1)) if memory else 0.0,
            "errors": int(depth.group(2)) if depth else -1}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--max-states", type=int, default=3000000)
    args = parser.parse_args()
    binary = os.path.abspath(os.path.join(args.build, "halvic"))
    have_spin = shutil.which("spin") and shutil.which("gcc")
    print("%-10s %-40s %s" % ("problem", "halvic --explore", "spin (default search, partial-order reduction)"))
    for pas, pml in MODELS:
        with tempfile.TemporaryDirectory() as work:
            h = halvic(binary, pas, work, args.max_states)
            text = "%d states, %.2f s, %.0f MB, %s" % (
                h["states"], h["time"], h["mb"], "complete" if h["complete"] else "NOT complete")
            if "found" in h:
                text += "; " + h["found"]
            # Depth-first over fingerprints: the whole search (its states a
            # second and bytes a state), without the schedules' searches.
            d = halvic(binary, pas, work, args.max_states, ["--depth-first"])
            rows = [d]
            if not d["complete"] and pas in COMPLETE:
                rows.append(halvic(binary, pas, work, 100000000, ["--depth-first"]))
            for d in rows:
                text += "\n%-10s depth-first: %d states, %.2f s, %.0f MB, %s; %.0f states/s, %.1f bytes a state" % (
                    "", d["states"], d["time"], d["mb"], "complete" if d["complete"] else "NOT complete",
                    d["states"] / max(d["time"], 1e-9), d["mb"] * (1 << 20) / max(d["states"], 1))
            # Shared by worker processes: the speed-up over one worker.
            for w in WORKERS:
                if w > (os.cpu_count() or 1):
                    break
                p = halvic(binary, pas, work, args.max_states, ["--workers=%d" % w])
                text += "\n%-10s %d workers: %d states, %.2f s, %.0f MB, %s; %.2f times as fast" % (
                    "", w, p["states"], p["time"], p["mb"],
                    "complete" if p["complete"] else "NOT complete",
                    h["time"] / max(p["time"], 1e-9))
            s = spin(pml, work) if have_spin else None
            other = ("%d states, %.2f s, %.0f MB, %d errors" % (s["states"], s["time"], s["mb"],
                                                                s["errors"]) if s else "(no spin)")
            print("%-10s %s\n%-10s %s" % (pas, text, "", "spin: " + other))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
