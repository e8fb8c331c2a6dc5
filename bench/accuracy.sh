#!/usr/bin/env bash
# Count trees with velto and with cloc, file by file, and compare the code
# lines per language.
#
#   bash bench/accuracy.sh VELTO TREE... [PROFILE]
#   make accuracy TREE="dir1 dir2"
#
# Any number of trees may be given; a last argument that is a regular file is
# the profile (the repository's velto.pro otherwise). Both programs count
# exactly the same files: the regular files of the TREEs that
# cloc recognises and for which velto's profile has a description. Every
# file is put in the language cloc names for it, so a language row compares
# one set of files counted two ways. Files of one language in velto's view
# (the first three characters after the last dot, lower-cased) that cloc
# puts in another language are listed under cloc's name.
#
# Printed per language: files, cloc code, velto code, the difference in
# percent of cloc's figure, the share of files whose code lines are equal,
# velto's comment lines, and how many files differ from `wc -l` (plus one for
# a last line without a line end) in velto's physical lines; then, for each
# language, the files that differ most (ACCURACY_WORST of them, 10 unless
# set; 0 leaves the lists out). Set ACCURACY_KEEP=dir to keep the per-file
# tables.
#
# Deliberate differences are documented in docs/profile.md: a line with
# code and a comment counts in velto as code and as comment, and lines
# inside a comment that are blank count in velto as comment lines; neither
# changes the code figure.

set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: bash bench/accuracy.sh VELTO TREE... [PROFILE]" >&2
    exit 2
fi
velto=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
profile=$here/velto.pro
if [ $# -ge 2 ] && [ -f "${!#}" ]; then
    profile=${!#}
    set -- "${@:1:$#-1}"
fi
trees=("$@")

if [ ! -x "$velto" ] && ! command -v "$velto" >/dev/null; then
    echo "accuracy: no velto binary at $velto (run make first)" >&2
    exit 2
fi
if ! command -v cloc >/dev/null; then
    echo "accuracy: cloc is not installed (apt-get install cloc)" >&2
    exit 2
fi
for tree in "${trees[@]}"; do
    if [ ! -d "$tree" ]; then
        echo "accuracy: $tree is not a directory" >&2
        exit 2
    fi
done

work=${ACCURACY_KEEP:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${ACCURACY_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# Regular files only, names without characters that velto's name input would
# read as wildcards or that the tab-separated tables cannot hold.
find "${trees[@]}" -type f ! -name '*[][*?]*' ! -name '*	*' ! -name '*
*' -print | LC_ALL=C sort > "$work/all.txt"

# cloc, file by file. --skip-uniqueness: a copy of a file is still a file.
cloc --quiet --skip-uniqueness --by-file --csv --list-file="$work/all.txt" \
     --report-file="$work/cloc.csv" >/dev/null 2>"$work/cloc.err" || true

# velto, brief detailed report: name, lines, comments, code.
"$velto" -db -p "$profile" -i "$work/all.txt" >"$work/velto.tsv" 2>"$work/velto.err" || {
    echo "accuracy: velto failed, see $work/velto.err" >&2
    tail -5 "$work/velto.err" >&2
    exit 1
}

python3 - "$work" "${ACCURACY_WORST:-10}" <<'PY'
import csv, os, sys
work = sys.argv[1]
worst = int(sys.argv[2])

cloc = {}
if not os.path.exists(os.path.join(work, 'cloc.csv')):
    print('accuracy: cloc recognised none of the files')
    sys.exit(0)
with open(os.path.join(work, 'cloc.csv'), newline='', encoding='utf-8', errors='replace') as f:
    for row in csv.reader(f):
        if len(row) < 5 or row[0] in ('language', 'SUM'):
            continue
        lang, name, blank, comment, code = row[:5]
        cloc[name] = (lang, int(blank), int(comment), int(code))

velto = {}
with open(os.path.join(work, 'velto.tsv'), encoding='utf-8', errors='replace') as f:
    for line in f:
        parts = line.rstrip('\n').split('\t')
        if len(parts) != 4:
            continue
        velto[parts[0]] = tuple(int(x) for x in parts[1:])

# Files cloc gave up on (its per-file time limit) carry no figures of its own.
timeouts = set()
with open(os.path.join(work, 'cloc.err'), encoding='utf-8', errors='replace') as f:
    for line in f:
        if line.startswith('Line count, exceeded timeout:'):
            timeouts.add(line.split(':', 1)[1].strip())


def physical(name):
    with open(name, 'rb') as f:
        data = f.read()
    n = data.count(b'\n')
    return n + (1 if data and not data.endswith(b'\n') else 0)

rows = {}
per_file = []
for name, (lang, blank, comment, code) in cloc.items():
    v = velto.get(name)
    if name in timeouts:
        continue
    if v is None or v == (0, 0, 0) and physical(name) != 0:
        continue          # velto has no description for it
    lines, vcom, vcode = v
    r = rows.setdefault(lang, [0, 0, 0, 0, 0, 0])
    r[0] += 1
    r[1] += code
    r[2] += vcode
    r[3] += vcom
    if lines != physical(name):
        r[4] += 1
    if code == vcode:
        r[5] += 1
    per_file.append((lang, name, code, vcode, comment, vcom))

with open(os.path.join(work, 'files.tsv'), 'w') as f:
    f.write('language\tfile\tcloc_code\tvelto_code\tcloc_comments\tvelto_comments\n')
    for p in sorted(per_file):
        f.write('\t'.join(str(x) for x in p) + '\n')

print('%-22s %7s %11s %11s %8s %7s %11s %6s' % ('language', 'files', 'cloc code', 'velto code', 'diff %', 'equal%', 'velto comm', 'wc-l!'))
tc = tv = 0
order = sorted(rows, key=lambda l: -rows[l][1])
for lang in order:
    n, c, v, com, bad, same = rows[lang]
    tc += c
    tv += v
    pct = (v - c) * 100.0 / c if c else 0.0
    print('%-22s %7d %11d %11d %+8.2f %7.1f %11d %6d' % (lang[:22], n, c, v, pct, same * 100.0 / n, com, bad))
if timeouts:
    print('(%d file(s) left out: cloc timed out on them)' % len(timeouts))
if rows:
    print('%-22s %7d %11d %11d %+8.2f' % ('all', sum(r[0] for r in rows.values()), tc, tv,
                                         (tv - tc) * 100.0 / tc if tc else 0.0))
for lang in order if worst > 0 else []:
    off = sorted((p for p in per_file if p[0] == lang and p[2] != p[3]),
                 key=lambda p: (-abs(p[3] - p[2]), p[1]))[:worst]
    if off:
        print('\n%s: the files that differ most (cloc code, velto code)' % lang)
        for p in off:
            print('  %7d %7d %+6d  %s' % (p[2], p[3], p[3] - p[2], p[1]))
PY
