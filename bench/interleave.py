#!/usr/bin/env python3
# bench/interleave.py -- two velto binaries timed in turn on the same file
# lists, so that a slow spell of a shared machine falls on both alike.
#
#   python3 bench/interleave.py OLD NEW LIST... [--runs N] [--cpu C]
#                               [--profile FILE] [--old-profile FILE]
#                               [--label NAME]...
#
# Each round runs OLD then NEW (then NEW then OLD in the next round) on every
# list, pinned to one core, with -db and the report to /dev/null; a warm-up
# round comes first. Prints, per list, the median and the fastest wall time
# of each binary and the ratio NEW / OLD of the medians, as a Markdown table.
# The reports of the two are also compared: a difference is an error. With
# --old-profile OLD reads that profile instead of --profile, and the reports,
# which then differ by design, are not compared.
import argparse
import os
import statistics
import subprocess
import sys
import time


def run(binary, profile, names, cpu):
    cmd = ["taskset", "-c", str(cpu), binary, "-db", "-p", profile, "-i", names]
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return time.perf_counter() - start, done.stdout, done.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("lists", nargs="+")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--cpu", type=int, default=0)
    ap.add_argument("--profile", default=os.path.join(os.path.dirname(__file__), "..",
                                                       "velto.pro"))
    ap.add_argument("--old-profile", default=None)
    ap.add_argument("--label", action="append", default=[])
    args = ap.parse_args()
    labels = args.label + [os.path.basename(os.path.dirname(os.path.abspath(l)))
                           for l in args.lists[len(args.label):]]
    print("| list | old median | old fastest | new median | new fastest | new / old |")
    print("|---|---:|---:|---:|---:|---:|")
    failed = False
    # The two sides by role, so that OLD and NEW may be one binary read
    # with two profiles.
    sides = {"old": (args.old, args.old_profile or args.profile),
             "new": (args.new, args.profile)}
    for names, label in zip(args.lists, labels):
        times = {"old": [], "new": []}
        outputs = {}
        for r in range(args.runs + 1):
            order = ["old", "new"] if r % 2 == 0 else ["new", "old"]
            for side in order:
                binary, profile = sides[side]
                t, out, err = run(binary, profile, names, args.cpu)
                outputs[side] = (out, err)
                if r > 0:
                    times[side].append(t)
        if args.old_profile is None and outputs["old"] != outputs["new"]:
            print(f"interleave: the reports on {names} differ", file=sys.stderr)
            failed = True
        old, new = times["old"], times["new"]
        print(f"| {label} | {statistics.median(old) * 1000:.1f} ms | {min(old) * 1000:.1f} ms "
              f"| {statistics.median(new) * 1000:.1f} ms | {min(new) * 1000:.1f} ms "
              f"| {statistics.median(new) / statistics.median(old):.3f} |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
