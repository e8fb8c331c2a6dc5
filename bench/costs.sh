#!/usr/bin/env bash
# bench/costs.sh -- what one line and one byte cost velto, in instructions
# (valgrind --tool=callgrind, so the figures do not depend on the load of
# the machine). Each input is about 1 MB of C, shaped so that one cost
# stands out:
#   blank      one million empty lines: the fixed cost of a line
#   code       one line of 1 MB of code with no marker in it: a byte of code
#   codelines  lines of 33 bytes of code
#   comments   lines of 30 bytes, each a // comment
#   block      a /* */ comment over lines of 30 bytes
#   strings    lines of 33 bytes, each with a string holding an escape
# The start-up (an empty file) is taken off every figure.
#
#   bash bench/costs.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
[ $# -ge 1 ] || { echo "usage: bench/costs.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
velto="$build/velto"
profile="${BENCH_PROFILE:-$root/velto.pro}"
command -v valgrind >/dev/null || { echo "costs: needs valgrind" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import os, sys
w = sys.argv[1]
inputs = {
    "empty": "",
    "blank": "\n" * 1000000,
    "code": ("x = y + z * w - v;" * 55556)[:999999] + "\n",
    "codelines": "    x = y + z * w - v; a = b(c);\n" * 31250,
    "comments": "// a comment line of thirty b\n" * 33333,
    "block": "/*\n" + " * a comment line of thirty b\n" * 33333 + " */\n",
    "strings": '    s = "a \\"quoted\\" text";\n' * 33333,
}
for name, text in inputs.items():
    with open(os.path.join(w, name + ".c"), "w") as f:
        f.write(text)
EOF

instructions() {  # instructions NAME: callgrind's total for one run
  echo "$work/$1.c" > "$work/$1.list"
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.cg" \
    "$velto" -db -p "$profile" -i "$work/$1.list" -o /dev/null >/dev/null 2>&1
  callgrind_annotate "$work/$1.cg" 2>/dev/null |
    awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}

base=$(instructions empty)
echo "| input | bytes | lines | instructions | per line | per byte |"
echo "|---|---:|---:|---:|---:|---:|"
for name in blank code codelines comments block strings; do
  total=$(instructions "$name")
  bytes=$(stat -c %s "$work/$name.c")
  lines=$(wc -l < "$work/$name.c")
  awk -v n="$name" -v t="$total" -v b="$base" -v by="$bytes" -v l="$lines" \
    'BEGIN { d = t - b; printf "| %s | %d | %d | %d | %.0f | %.1f |\n", n, by, l, d, d / l, d / by }'
done
echo
echo "start-up and profile (an empty file): $base instructions"
