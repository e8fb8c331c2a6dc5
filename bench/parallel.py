#!/usr/bin/env python3
# bench/parallel.py -- velto on every core against velto on one, against
# reading the same files on every core (xargs -P N cat: the limit to
# approach), and against the peers at their all-core defaults, timed in
# turn in one run so that a slow spell of a shared machine falls on all.
#
#   python3 bench/parallel.py VELTO TREE... [--runs N] [--profile FILE]
#                             [--cpus LIST] [--peers DIR] [--out FILE]
#                             [--before OLD_VELTO] [--reader READER]
#
# Every regular file below TREE is counted (velto reads the sorted list of
# them; the peers walk TREE, told to skip nothing). --cpus pins every tool
# to those processors (taskset -c LIST), as a smaller machine would be.
# Prints a Markdown table per tree: median seconds, MB/s, the ratio to
# velto -j 1, peak memory. velto's reports at -j 1 and at its default are
# compared too: a difference is an error. --before adds another velto
# build (the one before a change), at -j 1 and at its default, to the same
# rounds. --reader adds bench/reader.cpp's build (make bench's
# build-bench/reader): the files opened and read whole on 1 and on N
# threads with nothing counted, the floor under velto -j 1 and -j N, and
# on N processes, which share no kernel state of a process.
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd, out=subprocess.DEVNULL):
    """Wall seconds of one run of cmd."""
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=out, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"parallel: {' '.join(cmd)} failed")
    return seconds


def peak_kb(cmd, tmp):
    """Peak resident kilobytes of one run of cmd, the largest process's."""
    where = os.path.join(tmp, "peak")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", where] + cmd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(where) as f:
        return int(f.read().split()[-1])


def list_files(tree, into):
    names = []
    size = 0
    for top, dirs, files in os.walk(tree):
        dirs.sort()
        for f in files:
            path = os.path.join(top, f)
            if "\n" in path or os.path.islink(path) or not os.path.isfile(path):
                continue
            names.append(path)
            size += os.path.getsize(path)
    names.sort()
    with open(into, "w") as out:
        out.write("".join(n + "\n" for n in names))
    return len(names), size


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("velto")
    ap.add_argument("trees", nargs="+")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--profile", default=os.path.join(here, "..", "velto.pro"))
    ap.add_argument("--cpus", default="")
    ap.add_argument("--peers", default=os.path.join(here, "..", "..", "shared", "peers"),
                    help="the folder of the tokei and scc binaries (../shared/peers)")
    ap.add_argument("--out", default="")
    ap.add_argument("--before", default="", help="another velto build timed alongside")
    ap.add_argument("--reader", default="", help="bench/reader.cpp's build, timed alongside")
    args = ap.parse_args()
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    cores = len(os.sched_getaffinity(0)) if not args.cpus else None
    if cores is None:
        cores = int(subprocess.check_output(pin + ["nproc"]).decode())
    peers = ", ".join(p for p in ("tokei", "scc") if os.access(os.path.join(args.peers, p), os.X_OK))
    lines = [f"On {cores} processors{' (' + args.cpus + ')' if args.cpus else ''}; "
             f"median of {args.runs} runs after one warm-up, in turn; "
             f"peers: {peers or 'none found in ' + args.peers}.", ""]
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for tree in args.trees:
            names = os.path.join(tmp, "list")
            count, size = list_files(tree, names)
            velto = [args.velto, "-db", "-p", args.profile, "-i", names]
            tools = [
                ("velto -j 1", pin + velto + ["-j", "1"]),
                ("velto (default -j)", pin + velto),
                # Four batches of files for each processor: few processes
                # started, and the work still shared out evenly.
                (f"xargs -P {cores} cat",
                 pin + ["xargs", "-a", names, "-d", "\n", "-P", str(cores), "-n",
                        str(max(1, -(-count // (4 * cores)))), "cat"]),
            ]
            if args.reader:
                tools += [("reader, 1 thread", pin + [args.reader, "1", names]),
                          (f"reader, {cores} threads", pin + [args.reader, str(cores), names]),
                          (f"reader, {cores} processes",
                           pin + [args.reader, str(cores), names, "processes"])]
            if args.before:
                before = [args.before] + velto[1:]
                tools += [("before: velto -j 1", pin + before + ["-j", "1"]),
                          ("before: velto (default -j)", pin + before)]
            tokei = os.path.join(args.peers, "tokei")
            scc = os.path.join(args.peers, "scc")
            if os.access(tokei, os.X_OK):
                tools.append(("tokei", pin + [tokei, "--no-ignore", "--hidden", tree]))
            if os.access(scc, os.X_OK):
                tools.append(("scc", pin + [scc, "--no-cocomo", "--no-gitignore", "--no-ignore",
                                            tree]))
            times = {label: [] for label, _ in tools}
            for r in range(args.runs + 1):
                order = tools if r % 2 == 0 else tools[::-1]
                for label, cmd in order:
                    seconds = run(cmd)
                    if r > 0:
                        times[label].append(seconds)
            peak = {label: peak_kb(cmd, tmp) for label, cmd in tools}
            reports = []
            for _, cmd in tools[:2]:
                with open(os.path.join(tmp, "report"), "w+b") as report:
                    run(cmd, report)
                    report.seek(0)
                    reports.append(report.read())
            if reports[0] != reports[1]:
                print(f"parallel: the reports of velto on {tree} differ", file=sys.stderr)
                failed = True
            one = statistics.median(times["velto -j 1"])
            default = statistics.median(times["velto (default -j)"])
            lines += [f"### {tree}: {count} files, {size / 1e6:.1f} MB", "",
                      "| tool | median | MB/s | velto -j 1 / tool | tool / velto default | peak memory |",
                      "|---|---:|---:|---:|---:|---:|"]
            for label, _ in tools:
                t = statistics.median(times[label])
                lines.append(f"| {label} | {t:.3f} s | {size / 1e6 / t:.0f} | {one / t:.2f} "
                             f"| {t / default:.2f} | {peak[label] / 1024:.1f} MB |")
            lines.append("")
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "w") as out:
            out.write(text + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
