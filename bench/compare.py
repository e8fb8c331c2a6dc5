#!/usr/bin/env python3
# bench/compare.py -- times velto against wc -l, cat and the line counters
# that are installed, on one list of files, pinned to one core.
#
#   python3 bench/compare.py --velto BIN --profile velto.pro --list FILE
#                            --label NAME [--out RESULT.md] [--runs N]
#
# Every tool gets exactly the same files. The list is cleaned first: names
# that velto would take as wildcards (holding * ? or [), names that are not
# regular readable files, and the files for which the profile has no
# language (velto skips those without reading them, so timing wc on them
# would not be a fair match) are left out; the report says how many.
#
# The fast tools (velto, wc -l, cat, ohcount) are timed in rounds: a
# warm-up round, then --runs rounds in each of which every tool runs once,
# so that a slow spell of a shared machine falls on all of them alike; the
# median round is kept, with the mean cpu time (user + system, children
# included) beside it. The slow counters (cloc, sloccount) run once, and
# on a list of more than --slow-mb megabytes only on an evenly spread
# subset whose time is scaled by its share of the bytes; their ratio is
# taken against velto timed on the same files just before. The profile
# cost and the table by extension use hyperfine when it is installed.
# Velto's peak memory is its maximum resident set, from /usr/bin/time -v
# or, failing that, from getrusage of the child.

import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

# xargs reads "\n" (backslash, n) as the line end; written so it survives hyperfine's
# splitting of the command into words.
XNL = "\\n"
# The core every timed run is pinned to (BENCH_CPU, default 0).
CPU = os.environ.get("BENCH_CPU", "0")
PIN = ["taskset", "-c", CPU] if shutil.which("taskset") else []


def log(msg):
    sys.stderr.write(msg + "\n")
    sys.stderr.flush()


def clean_list(names):
    kept, dropped = [], 0
    for n in names:
        if not n or any(c in n for c in "*?["):
            dropped += 1
            continue
        try:
            st = os.stat(n)
        except OSError:
            dropped += 1
            continue
        if not (st.st_mode & 0o170000 == 0o100000) or not os.access(n, os.R_OK):
            dropped += 1
            continue
        kept.append(n)
    return kept, dropped


def without_language(velto, profile, listfile):
    """Names velto reports as having no language description."""
    p = subprocess.run([velto, "-db", "-p", profile, "-i", listfile],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    skipped = set()
    current = None
    prefix = "Counting source lines in "
    for raw in p.stderr.decode("utf-8", "surrogateescape").splitlines():
        if raw.startswith(prefix):
            current = raw[len(prefix):]
        elif raw.startswith("No language description") and current:
            skipped.add(current)
    return skipped, p.returncode


def write_list(path, names):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("".join(n + "\n" for n in names))


def emit(a, text):
    """Prints a report section, and writes it to --out when given."""
    sys.stdout.write(text)
    if a.out:
        with open(a.out, "w") as f:
            f.write(text)


def total_bytes(names):
    return sum(os.stat(n).st_size for n in names)


def time_hyperfine(cmd, runs, warmup, tmpdir):
    out = os.path.join(tmpdir, "hf.json")
    args = ["hyperfine", "-N", "--style", "none", "--export-json", out,
            "--warmup", str(warmup), "--runs", str(runs), "-i",
            " ".join(shquote(c) for c in cmd)]
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    with open(out) as f:
        r = json.load(f)["results"][0]
    codes = r.get("exit_codes") or [0]
    return r["median"], r["user"] + r["system"], max(codes)


def time_loop(cmd, runs, warmup):
    times, cpu, code = [], 0.0, 0
    for i in range(warmup + runs):
        t, c, rc = run_once(cmd)
        code = max(code, rc)
        if i >= warmup:
            times.append(t)
            cpu += c
    times.sort()
    return times[len(times) // 2], cpu / runs, code


def run_once(cmd):
    """Wall and cpu seconds (user + system, children included) and exit
    code of one run."""
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
    return t, cpu, p.returncode


def shquote(s):
    if s and all(c.isalnum() or c in "-_./=:,+%@" for c in s):
        return s
    return "'" + s.replace("'", "'\\''") + "'"


def timed(cmd, runs, warmup, tmpdir):
    if shutil.which("hyperfine"):
        return time_hyperfine(cmd, runs, warmup, tmpdir)
    return time_loop(cmd, runs, warmup)


def peak_kb(cmd):
    """Maximum resident set of one run of cmd, in KB."""
    if os.path.exists("/usr/bin/time"):
        p = subprocess.run(["/usr/bin/time", "-v"] + cmd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for line in p.stderr.decode("utf-8", "replace").splitlines():
            if "Maximum resident set size" in line:
                return int(line.split(":")[-1])
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return max(after, before)


def spread_subset(names, sizes, limit):
    """Every k-th file, so the subset's mix of languages and sizes follows
    the whole list's; about limit bytes."""
    total = sum(sizes)
    k = max(1, int(total / limit + 0.999))
    idx = list(range(0, len(names), k))
    return [names[i] for i in idx], sum(sizes[i] for i in idx)


def by_extension(a, tmpdir):
    """Which descriptions are slow: velto and wc -l on the files of one
    extension at a time."""
    with open(a.list, encoding="utf-8", errors="surrogateescape") as f:
        names, _ = clean_list([n.rstrip("\n") for n in f])
    groups = {}
    for n in names:
        base = os.path.basename(n)
        ext = base.rsplit(".", 1)[1] if "." in base else ""
        groups.setdefault(ext, []).append(n)
    lines = ["### %s by extension" % a.label, "",
             "| extension | files | MB | velto s | velto MB/s | wc -l s | "
             "velto / wc -l | by cpu time |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for ext in sorted(groups, key=lambda e: -total_bytes(groups[e])):
        group = groups[ext]
        lst = os.path.join(tmpdir, "ext.txt")
        write_list(lst, group)
        mb = total_bytes(group) / 1e6
        log("  timing .%s" % ext)
        vt, vc, _ = timed(PIN + [a.velto, "-db", "-p", a.profile, "-i", lst,
                                 "-o", "/dev/null"], a.runs, a.warmup, tmpdir)
        wt, wc, _ = timed(PIN + ["xargs", "-d", XNL, "-a", lst, "wc", "-l"],
                          a.runs, a.warmup, tmpdir)
        lines.append("| .%s | %d | %.1f | %.3f | %.1f | %.3f | %.1f | %.1f |"
                     % (ext, len(group), mb, vt, mb / vt if vt else 0.0, wt,
                        vt / wt if wt else 0.0, vc / wc if wc else 0.0))
    text = "\n".join(lines) + "\n\n"
    emit(a, text)
    return 0


def profile_cost(a, tmpdir):
    """Three runs of velto, each median of many: an empty profile and no
    files (start-up), the profile and no files, the profile and 1 MB of C.
    Reading the profile costs the second less the first; counting 1 MB
    costs the third less the second."""
    with open(a.list, encoding="utf-8", errors="surrogateescape") as f:
        names = [n.rstrip("\n") for n in f if n.rstrip("\n").endswith(".c")]
    picked, size = [], 0
    for n in names:
        if size >= 1000000:
            break
        picked.append(n)
        size += os.stat(n).st_size
    empty_list = os.path.join(tmpdir, "none.txt")
    write_list(empty_list, [])
    one_mb = os.path.join(tmpdir, "onemb.txt")
    write_list(one_mb, picked)
    empty_pro = os.path.join(tmpdir, "empty.pro")
    write_list(empty_pro, [])
    runs = max(a.runs, 50)

    def t(pro, lst):
        cmd = PIN + [a.velto, "-db", "-p", pro, "-i", lst, "-o", "/dev/null"]
        return timed(cmd, runs, 3, tmpdir)[0]
    t0 = t(empty_pro, empty_list)
    t1 = t(a.profile, empty_list)
    t2 = t(a.profile, one_mb)
    with open(a.profile, encoding="latin-1") as f:
        ndesc = sum(1 for line in f if line.strip() and
                    not line.startswith((" ", "\t", "-")))
    read_ms = (t1 - t0) * 1e3
    count_ms = (t2 - t1) * 1e3
    lines = ["### Reading the profile",
             "",
             "%s (%d descriptions); %d C files of %.2f MB; median of %d runs."
             % (os.path.basename(a.profile), ndesc, len(picked), size / 1e6,
                runs),
             "",
             "| run | ms |", "|---|---:|",
             "| start-up: empty profile, no files | %.2f |" % (t0 * 1e3),
             "| profile, no files | %.2f |" % (t1 * 1e3),
             "| profile, 1 MB of C | %.2f |" % (t2 * 1e3),
             "",
             "- reading the profile: %.2f ms; counting 1 MB: %.2f ms; "
             "target (reading < counting 1 MB): %s" % (
                 read_ms, count_ms, "met" if read_ms < count_ms
                 else "NOT met"),
             ""]
    text = "\n".join(lines) + "\n"
    emit(a, text)
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velto", required=True)
    ap.add_argument("--profile", required=True)
    ap.add_argument("--list", required=True)
    ap.add_argument("--label", required=True)
    ap.add_argument("--out")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--slow-mb", type=float, default=40.0)
    ap.add_argument("--no-slow", action="store_true",
                    help="leave out cloc and sloccount")
    ap.add_argument("--by-ext", action="store_true",
                    help="instead: velto against wc -l for the files of "
                    "each extension of the list by themselves")
    ap.add_argument("--profile-cost", action="store_true",
                    help="instead: the cost of reading the profile against "
                    "counting 1 MB of the C files of the list")
    a = ap.parse_args()
    if a.by_ext:
        tmpdir = tempfile.mkdtemp(prefix="velto-bench-")
        try:
            return by_extension(a, tmpdir)
        finally:
            shutil.rmtree(tmpdir, ignore_errors=True)
    if a.profile_cost:
        tmpdir = tempfile.mkdtemp(prefix="velto-bench-")
        try:
            return profile_cost(a, tmpdir)
        finally:
            shutil.rmtree(tmpdir, ignore_errors=True)

    with open(a.list, encoding="utf-8", errors="surrogateescape") as f:
        names = [n.rstrip("\n") for n in f]
    names, dropped = clean_list(names)
    tmpdir = tempfile.mkdtemp(prefix="velto-bench-")
    try:
        return run(a, names, dropped, tmpdir)
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)


def run(a, names, dropped, tmpdir):
    listfile = os.path.join(tmpdir, "list.txt")
    write_list(listfile, names)
    nolang, rc = without_language(a.velto, a.profile, listfile)
    if rc != 0:
        log("velto exits with %d on %s; its times are those of that run"
            % (rc, a.label))
    if nolang:
        names = [n for n in names if n not in nolang]
        write_list(listfile, names)
    sizes = [os.stat(n).st_size for n in names]
    nbytes = sum(sizes)
    mb = nbytes / 1e6
    log("%s: %d files, %.1f MB (%d names left out, %d without a language)"
        % (a.label, len(names), mb, dropped, len(nolang)))

    velto_cmd = PIN + [a.velto, "-db", "-p", a.profile, "-i", listfile,
                       "-o", "/dev/null"]
    tools = [("velto", velto_cmd, False),
             ("wc -l", PIN + ["xargs", "-d", XNL, "-a", listfile, "wc", "-l"],
              False),
             ("cat", PIN + ["xargs", "-d", XNL, "-a", listfile, "cat"],
              False)]
    if shutil.which("ohcount"):
        tools.append(("ohcount", PIN + ["xargs", "-d", XNL, "-a", listfile,
                                        "ohcount"], False))
    if not a.no_slow and shutil.which("cloc"):
        tools.append(("cloc", ["cloc", "--quiet", "--list-file=@LIST@"], True))
    if not a.no_slow and shutil.which("sloccount"):
        sd = os.path.join(tmpdir, "slocdata")
        os.mkdir(sd)
        tools.append(("sloccount", ["xargs", "-d", XNL, "-a", "@LIST@",
                                    "sloccount", "--datadir", sd], True))

    subset = None
    if nbytes > a.slow_mb * 1e6:
        sub_names, sub_bytes = spread_subset(names, sizes, a.slow_mb * 1e6)
        sublist = os.path.join(tmpdir, "subset.txt")
        write_list(sublist, sub_names)
        subset = (sublist, len(sub_names), sub_bytes)

    # The fast tools are timed in rounds, each round running every tool
    # once, so that a slower spell of a shared machine falls on all of them
    # alike; the median of the rounds is kept.
    fast = [(name, cmd) for name, cmd, slow in tools if not slow]
    walls = {name: [] for name, _ in fast}
    cpus = {name: 0.0 for name, _ in fast}
    codes = {name: 0 for name, _ in fast}
    log("  timing %s in %d rounds" % (", ".join(n for n, _ in fast), a.runs))
    for r in range(a.warmup + a.runs):
        for name, cmd in fast:
            wall, cpu, code = run_once(cmd)
            codes[name] = max(codes[name], code)
            if r >= a.warmup:
                walls[name].append(wall)
                cpus[name] += cpu / a.runs
    rows = []
    for name, _ in fast:
        w = sorted(walls[name])
        note = "exit code %d" % codes[name] if codes[name] else ""
        rows.append((name, w[len(w) // 2], cpus[name], note, None))

    # The slow counters run once, on the whole list or its subset; velto
    # is timed on the same files just before, and the ratio is taken
    # against that.
    for name, cmd, slow in tools:
        if not slow:
            continue
        lst, scale, note = listfile, 1.0, ""
        if subset:
            lst, scale = subset[0], nbytes / subset[2]
            note = "subset of %d files, %.1f MB, scaled x%.2f" % (
                subset[1], subset[2] / 1e6, scale)
        vcmd = [lst if c == listfile else c for c in velto_cmd]
        vw = sorted(run_once(vcmd)[0] for _ in range(3))[1]
        log("  timing %s (one run%s)" % (name, ", subset" if subset else ""))
        wall, cpu, code = run_once(PIN + [c.replace("@LIST@", lst)
                                          for c in cmd])
        if code:
            note = (note + "; " if note else "") + "exit code %d" % code
        rows.append((name, wall * scale, cpu * scale, note, wall / vw))

    vt = rows[0][1]
    peak = peak_kb(velto_cmd)
    lines = []
    lines.append("### %s" % a.label)
    lines.append("")
    lines.append("%d files, %.1f MB; one core (taskset -c %s); median of %d "
                 "rounds after %d warm-up, each round running every fast tool "
                 "once; cloc and sloccount once, their ratio against velto "
                 "on the same files just before." % (
                     len(names), mb, CPU, a.runs, a.warmup))
    if dropped or nolang:
        lines.append("Left out: %d names that are not plain regular files or "
                     "hold wildcard characters, %d files without a language "
                     "in the profile." % (dropped, len(nolang)))
    lines.append("")
    lines.append("| tool | seconds | MB/s | time / velto's | cpu s | note |")
    lines.append("|---|---:|---:|---:|---:|---|")
    for name, med, cpu, note, ratio in rows:
        if ratio is None:
            ratio = med / vt if vt else 0.0
        lines.append("| %s | %.3f | %.1f | %.2f | %.3f | %s |" % (
            name, med, mb / med if med > 0 else 0.0, ratio, cpu, note))
    lines.append("")
    lines.append("velto peak memory (max RSS): %.1f MB" % (peak / 1024.0))
    vc = rows[0][2]
    wcr = [r for r in rows if r[0] == "wc -l"][0]
    wc = wcr[1]
    checks = ["velto / wc -l = %.2f, by cpu time %.2f (target <= 2.5): %s" % (
        vt / wc, vc / wcr[2] if wcr[2] else 0.0,
        "met" if vt <= 2.5 * wc else "NOT met")]
    cl = [r for r in rows if r[0] == "cloc"]
    if cl:
        checks.append("cloc / velto = %.1f (target >= 30): %s" % (
            cl[0][4], "met" if cl[0][4] >= 30 else "NOT met"))
    checks.append("peak memory %.1f MB (target < 16): %s" % (
        peak / 1024.0, "met" if peak < 16 * 1024 else "NOT met"))
    lines.append("")
    lines.extend("- " + c for c in checks)
    lines.append("")
    text = "\n".join(lines) + "\n"
    emit(a, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
