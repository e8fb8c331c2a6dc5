#!/usr/bin/env bash
# bench/where.sh -- where velto's time goes: a profile of one run over part
# of the generated corpus (or of any list of files).
#
#   bash bench/where.sh BUILD_DIR [LISTFILE]
#
# With perf: perf record over about WHERE_MB (default 150, the whole corpus) megabytes, then the
# functions by their own share of the samples and by their share with the
# functions they call. WHERE_TOOL=callgrind (or no perf) runs
# valgrind --tool=callgrind over about WHERE_CG_MB (default 3) megabytes
# instead and prints the instructions by function. A build with symbols
# (RelWithDebInfo) gives call chains; a Release build still names functions.
# Output also goes to BUILD_DIR/bench-results/where-<tool>.txt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
[ $# -ge 1 ] || { echo "usage: bench/where.sh BUILD_DIR [LISTFILE]" >&2; exit 2; }
build=$(cd "$1" && pwd)
velto="$build/velto"
profile="${BENCH_PROFILE:-$root/velto.pro}"
list=${2:-}
mkdir -p "$build/bench-results"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "$list" ]; then
  corpus="$build/corpus"
  want=$(python3 "$here/gen_corpus.py" "$corpus" "${BENCH_MB:-150}" --stamp)
  if [ ! -f "$corpus/stamp" ] || [ "$(cat "$corpus/stamp")" != "$want" ]; then
    rm -rf "$corpus"
    python3 "$here/gen_corpus.py" "$corpus" "${BENCH_MB:-150}"
  fi
  list="$corpus/list.txt"
fi

tool=${WHERE_TOOL:-perf}
command -v perf >/dev/null || tool=callgrind
if [ "$tool" = perf ]; then mb=${WHERE_MB:-150}; else mb=${WHERE_CG_MB:-3}; fi

# Every k-th file, so the part keeps the whole list's mix.
python3 - "$list" "$mb" "$work/part.txt" <<'EOF'
import os, sys
names = [n.rstrip("\n") for n in open(sys.argv[1]) if n.strip()]
sizes = [os.stat(n).st_size for n in names]
k = max(1, round(sum(sizes) / (float(sys.argv[2]) * 1e6)))
part = names[::k]
open(sys.argv[3], "w").write("".join(n + "\n" for n in part))
sys.stderr.write("where: %d files, %.1f MB\n" % (
    len(part), sum(sizes[::k]) / 1e6))
EOF

out="$build/bench-results/where-$tool.txt"
if [ "$tool" = perf ]; then
  taskset -c "${BENCH_CPU:-0}" perf record -q -F 4000 --call-graph dwarf,16384 -o "$work/perf.data" -- \
    "$velto" -db -p "$profile" -i "$work/part.txt" -o /dev/null 2>/dev/null
  {
    echo "== self (perf report --no-children)"
    perf report -i "$work/perf.data" --stdio --no-children -g none \
      --percent-limit 0.5 2>/dev/null | grep -v '^#' | grep -v '^$' | head -40
    echo
    echo "== with callees (perf report --children)"
    perf report -i "$work/perf.data" --stdio --children -g none \
      --percent-limit 2 2>/dev/null | grep -v '^#' | grep -v '^$' | head -40
  } | tee "$out"
else
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    "$velto" -db -p "$profile" -i "$work/part.txt" -o /dev/null \
    >/dev/null 2>"$work/vg.txt"
  callgrind_annotate "$work/cg.out" 2>/dev/null | head -60 | tee "$out"
fi
echo "where: kept in $out"
