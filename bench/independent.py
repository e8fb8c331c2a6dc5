#!/usr/bin/env python3
# bench/independent.py -- whether the machine, not velto, bounds the speed
# on many cores: K independent single-threaded runs at once, each pinned to
# a core of its own and reading its own copy of the list, timed against
# one run alone. A run that takes longer when others run beside it, with
# nothing shared but the machine (memory, caches, the kernel, the host),
# shows what K threads of one velto can hope for at best.
#
#   python3 bench/independent.py VELTO TREE... [--cpus 0-5] [--counts 1,2,4,6]
#                                [--runs N] [--profile FILE]
#
# For each tree and each K, both `velto -db -j 1` and `cat` (xargs ... cat,
# one process for many files) run K at once on the first K processors of
# --cpus, round after round (velto and cat in turn). Prints a Markdown
# table per tree: the median time of one run among K, the ratio to K = 1
# (1.00 is no slowdown), and the speed K runs give together against one
# alone (K / ratio, the most K threads could give).
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from parallel import list_files  # noqa: E402


def cpu_list(text):
    cpus = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus += range(int(first), int(last or first) + 1)
    return cpus


def at_once(cmds):
    """Starts every command at once; the wall seconds of each."""
    start = time.perf_counter()
    procs = [subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for cmd in cmds]
    ends = {}
    while len(ends) < len(procs):
        pid, status = os.wait()
        ends[pid] = time.perf_counter()
        if status != 0:
            sys.exit(f"independent: a run failed (status {status})")
    return [ends[p.pid] - start for p in procs]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("velto")
    ap.add_argument("trees", nargs="+")
    ap.add_argument("--cpus", default="0-5")
    ap.add_argument("--counts", default="1,2,4,6")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--profile", default=os.path.join(here, "..", "velto.pro"))
    args = ap.parse_args()
    cpus = cpu_list(args.cpus)
    counts = [int(k) for k in args.counts.split(",")]
    if max(counts) > len(cpus):
        sys.exit("independent: more runs at once than processors in --cpus")
    lines = [f"K runs at once, each `-j 1` (or one `cat`) pinned to its own processor of "
             f"{args.cpus}; median of {args.runs} rounds after a warm-up.", ""]
    with tempfile.TemporaryDirectory() as tmp:
        for tree in args.trees:
            first = os.path.join(tmp, "list0")
            count, size = list_files(tree, first)
            copies = [first]
            for i in range(1, max(counts)):
                copies.append(os.path.join(tmp, f"list{i}"))
                shutil.copyfile(first, copies[-1])
            tools = {
                "velto -j 1": lambda i: [args.velto, "-db", "-j", "1", "-p", args.profile,
                                         "-i", copies[i]],
                "cat": lambda i: ["xargs", "-a", copies[i], "-d", "\n", "-n", "1000", "cat"],
            }
            times = {(label, k): [] for label in tools for k in counts}
            for r in range(args.runs + 1):
                for k in counts if r % 2 == 0 else counts[::-1]:
                    for label, make in tools.items():
                        cmds = [["taskset", "-c", str(cpus[i])] + make(i) for i in range(k)]
                        seconds = at_once(cmds)
                        if r > 0:
                            times[(label, k)] += seconds
            lines += [f"### {tree}: {count} files, {size / 1e6:.1f} MB", "",
                      "| runs at once | velto -j 1 | ratio to one alone | K / ratio "
                      "| cat | ratio to one alone | K / ratio |",
                      "|---:|---:|---:|---:|---:|---:|---:|"]
            alone = {label: statistics.median(times[(label, 1)]) for label in tools}
            for k in counts:
                row = [str(k)]
                for label in tools:
                    t = statistics.median(times[(label, k)])
                    ratio = t / alone[label]
                    row += [f"{t:.3f} s", f"{ratio:.2f}", f"{k / ratio:.2f}"]
                lines.append("| " + " | ".join(row) + " |")
            lines.append("")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
