#!/usr/bin/env bash
# bench/scale.sh -- velto at sizes far beyond everyday trees: time and peak
# memory for one huge file, one huge line, a million small files and ten
# thousand nested comments, each beside a tenth of its size so growth can
# be read off (time should grow linearly, memory stay flat).
#
#   bash bench/scale.sh BUILD_DIR
#
# Settings from the environment:
#   SCALE_CASES="bigfile longline manyfiles nesting"   the cases to run
#   SCALE_TMP=dir       where the inputs are written (default: $TMPDIR or
#                       /tmp; needs about 7 GB and a million inodes); the
#                       inputs are deleted at the end
#   SCALE_TIMEOUT=900   seconds before a run is given up (reported as such)
#   BENCH_PROFILE=file  profile for the C cases (default: velto.pro)
#   BENCH_CPU=0         the core every run is pinned to
# Every run is pinned to one core; times and peak resident set come from
# /usr/bin/time. The table goes to stdout and BUILD_DIR/bench-results/scale.md.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
[ $# -ge 1 ] || { echo "usage: bench/scale.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
velto="$build/velto"
profile="${BENCH_PROFILE:-$root/velto.pro}"
cases=${SCALE_CASES:-bigfile longline manyfiles nesting}
limit=${SCALE_TIMEOUT:-900}
[ -x "$velto" ] || { echo "scale: no velto binary at $velto" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "scale: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${SCALE_TMP:-${TMPDIR:-/tmp}}/velto-scale.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$build/bench-results"
out="$build/bench-results/scale.md"
pin=(taskset -c "${BENCH_CPU:-0}")

rows=()

# measure LABEL BYTES FILES CMD... : one run under /usr/bin/time.
measure() {
  local label=$1 bytes=$2 files=$3
  shift 3
  local tf="$work/time.txt" rc=0
  /usr/bin/time -o "$tf" -f '%e %M' timeout "$limit" "${pin[@]}" "$@" \
    >/dev/null 2>"$work/stderr.txt" || rc=$?
  local secs kb
  read -r secs kb < <(tail -1 "$tf")
  local note=""
  if [ $rc = 124 ]; then note="gave up after ${limit} s"; fi
  # When the run wrote a brief report, its physical lines must be wc's.
  if [ $rc = 0 ] && [ -n "${check:-}" ] && [ -s "$work/report.txt" ]; then
    local got want
    got=$(awk -F'\t' '{s += $2} END {print s}' "$work/report.txt")
    want=$(xargs -d '\n' -a "$check" cat | wc -l)
    if [ "$got" = "$want" ]; then note="lines as wc -l"
    else note="LINES $got, wc -l $want"; fi
  fi
  rm -f "$work/report.txt"
  if [ $rc != 0 ] && [ $rc != 124 ]; then note="exit code $rc: $(tail -n 2 "$work/stderr.txt" | tr '\n' ' ')"; fi
  local mbs
  mbs=$(awk -v b="$bytes" -v s="$secs" 'BEGIN{ if (s > 0) printf "%.1f", b/1e6/s; else print "-" }')
  local row
  row=$(printf '| %s | %s | %s | %s | %s | %.1f | %s |' "$label" \
    "$(awk -v b="$bytes" 'BEGIN{printf "%.1f", b/1e6}')" "$files" "$secs" "$mbs" \
    "$(awk -v k="$kb" 'BEGIN{print k/1024}')" "$note")
  echo "$row"
  rows+=("$row")
}

mbof() { awk -v b="$1" 'BEGIN{printf "%.0f", b/1e6}'; }

one_list() { printf '%s\n' "$2" > "$1"; }

# A realistic 1 MB block of C from the corpus generator, repeated.
c_block() {
  python3 - "$here" "$1" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import gen_corpus
g = gen_corpus.Gen(7)
text = "\n".join(gen_corpus.gen_c_family(g, "c", 1 << 20)) + "\n"
open(sys.argv[2], "w").write(text)
EOF
}

echo "| case | MB | files | seconds | MB/s | peak MB | note |"
echo "|---|---:|---:|---:|---:|---:|---|"

# Measures velto and then wc -l on the one file $2 (deleted afterwards);
# $1 is the label with %s for its size in MB.
measure_file() {
  local label=$1 f=$2 sz
  one_list "$work/one.list" "$f"
  sz=$(stat -c %s "$f")
  # shellcheck disable=SC2059
  check="$work/one.list" measure "$(printf "$label" "$(mbof "$sz")")" "$sz" 1 \
    "$velto" -db -p "$profile" -i "$work/one.list" -o "$work/report.txt"
  measure "  wc -l, same file" "$sz" 1 wc -l "$f"
  rm -f "$f"
}

for c in $cases; do
  case $c in
  bigfile)
    c_block "$work/block.c"
    for n in 220 2200; do  # the larger passes 2^31 bytes
      f="$work/big$n.c"
      reps=$(( n * 1000000 / $(stat -c %s "$work/block.c") + 1 ))
      for ((i = 0; i < reps; i++)); do cat "$work/block.c"; done > "$f"
      measure_file "one C file of %s MB" "$f"
    done
    ;;
  longline)
    for n in 10 100; do
      f="$work/line$n.c"
      python3 - "$f" "$n" <<'EOF'
import sys
piece = 'v = f(a, "s /* t */ \\" // q", \'\\\'\'); /* note */ y += 2; '
n = int(sys.argv[2]) * 1000000
with open(sys.argv[1], "w") as f:
    f.write(piece * (n // len(piece)) + "\n")
EOF
      measure_file "one line of %s MB (C)" "$f"
    done
    ;;
  manyfiles)
    for n in 100000 1000000; do
      d="$work/many$n"
      python3 - "$d" "$n" "$work/many.list" <<'EOF'
import os, sys
top, n, listname = sys.argv[1], int(sys.argv[2]), sys.argv[3]
body = b"/* a small file */\nint f(void)\n{\n    return 1; // one\n}\n"
names = []
for i in range(n):
    sub = os.path.join(top, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(sub)
    name = os.path.join(sub, "f%07d.c" % i)
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, body)
    os.close(fd)
    names.append(name)
with open(listname, "w") as f:
    f.write("".join(s + "\n" for s in names))
EOF
      sz=$(( n * 56 ))  # the bytes of one body above
      check="$work/many.list" measure "$n small C files through -i" "$sz" "$n" \
        "$velto" -db -p "$profile" -i "$work/many.list" -o "$work/report.txt"
      measure "  wc -l, same files" "$sz" "$n" \
        xargs -d '\n' -a "$work/many.list" wc -l
      rm -rf "$d"
    done
    ;;
  nesting)
    # A profile of its own with one nestable comment pair.
    printf '%s\n' '- nesting test' 'nst$: LINE = <> ... <\n>' \
      '    COMMENTS = <\(\*> .n. <\*\)>' '    IGNORE = <"> ... <">' \
      > "$work/nest.pro"
    for n in 10000 100000; do
      for shape in lines oneline; do
        f="$work/deep$n$shape.nst"
        python3 - "$f" "$n" "$shape" <<'EOF'
import sys
name, n, shape = sys.argv[1], int(sys.argv[2]), sys.argv[3]
sep = "\n" if shape == "lines" else " "
with open(name, "w") as f:
    f.write('x := 1; (* level 0 "q"' + sep)
    for i in range(1, n):
        f.write("(* level %d" % i + sep)
    for i in range(n):
        f.write("*) code := %d;" % i + sep)
    f.write("\n")
EOF
        one_list "$work/nest.list" "$f"
        sz=$(stat -c %s "$f")
        check="$work/nest.list" measure "$n nested comments, $shape" "$sz" 1 \
          "$velto" -db -p "$work/nest.pro" -i "$work/nest.list" -o "$work/report.txt"
        rm -f "$f"
      done
    done
    ;;
  *) echo "scale: unknown case $c" >&2; exit 2 ;;
  esac
done

{
  echo "### Scale ($(date -u '+%Y-%m-%d'), $(git -C "$root" log -1 --format=%h 2>/dev/null || echo '?'))"
  echo
  echo "One core (taskset -c ${BENCH_CPU:-0}), one run each, /usr/bin/time: wall seconds and maximum resident set."
  echo
  echo "| case | MB | files | seconds | MB/s | peak MB | note |"
  echo "|---|---:|---:|---:|---:|---:|---|"
  printf '%s\n' "${rows[@]}"
} > "$out"
echo "scale: table in $out"
