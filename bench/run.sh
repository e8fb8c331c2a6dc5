#!/usr/bin/env bash
# bench/run.sh -- velto's speed, measured: the micro-benchmarks, then the
# throughput of the whole program against wc -l, cat and the installed line
# counters, all pinned to one core.
#
#   bash bench/run.sh BUILD_DIR            generated corpus, the profile's
#                                          start-up cost, the real trees found
#   bash bench/run.sh BUILD_DIR TREE...    the same comparison on each TREE
#
# BUILD_DIR is a build made with -DVELTO_BUILD_BENCH=ON (make bench does it).
# Settings from the environment:
#   BENCH_MB=150       size of the generated corpus, in megabytes
#   BENCH_PROFILE=file profile to measure (default: velto.pro at the top)
#   BENCH_RUNS=5       timed runs of each fast tool (after one warm-up)
#   BENCH_TREES=0      with no TREE: leave out the real trees
#   BENCH_MICRO=0      leave out the micro-benchmarks
#   BENCH_SLOW=0       leave out cloc and sloccount
#   BENCH_MICRO_ARGS   extra arguments for every *_bench executable
#   BENCH_CPU=0        the core every timed run is pinned to
#   BENCH_PARALLEL=0   leave out the runs on every core (bench/parallel.py)
#   BENCH_PEERS=dir    the tokei and scc binaries (default: ../shared/peers)
# Results are printed and kept in BUILD_DIR/bench-results/.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
[ $# -ge 1 ] || { echo "usage: bench/run.sh BUILD_DIR [TREE...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
velto="$build/velto"
profile="${BENCH_PROFILE:-$root/velto.pro}"
results="$build/bench-results"
runs=${BENCH_RUNS:-5}
mb=${BENCH_MB:-150}
mkdir -p "$results"

[ -x "$velto" ] || { echo "bench: no velto binary at $velto" >&2; exit 1; }

for tool in hyperfine cloc sloccount ohcount taskset; do
  command -v "$tool" >/dev/null || echo "bench: $tool is not installed; left out" >&2
done
[ -x /usr/bin/time ] || echo "bench: /usr/bin/time missing; peak memory from getrusage" >&2

slow=()
[ "${BENCH_SLOW:-1}" = 0 ] && slow=(--no-slow)

compare() {  # compare LABEL LISTFILE RESULT
  python3 "$here/compare.py" --velto "$velto" --profile "$profile" \
    --list "$2" --label "$1" --runs "$runs" --out "$3" "${slow[@]}"
}

# list_tree DIR OUT: the tree's regular files, sorted, one a line (names
# holding a line feed cannot be given to velto and are left out by find's
# own output being split on lines; compare.py drops what does not exist).
# Installed third-party packages (site-packages, dist-packages) are not part
# of the tree being measured and are passed over.
list_tree() {
  find "$1" \( -name site-packages -o -name dist-packages \) -prune -o \
    -type f -print | LC_ALL=C sort > "$2"
}

{
  echo "# velto bench, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  echo "- host: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores, measured on one"
  echo "- velto: $(git -C "$root" log -1 --format='%h %s' 2>/dev/null || echo unknown)"
  for tool in cloc sloccount ohcount hyperfine; do
    if command -v "$tool" >/dev/null; then
      case $tool in
        cloc) v=$(cloc --version 2>/dev/null) ;;
        hyperfine) v=$(hyperfine --version | awk '{print $2}') ;;
        ohcount|sloccount) v=$(dpkg-query -W -f='${Version}' "$tool" 2>/dev/null || echo "?") ;;
      esac
      echo "- $tool: ${v:-?}"
    fi
  done
  echo
} > "$results/header.md"
cat "$results/header.md"

# --- micro-benchmarks --------------------------------------------------
if [ "${BENCH_MICRO:-1}" != 0 ]; then
  found=0
  for b in "$build"/src/*/*_bench; do
    [ -x "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    # shellcheck disable=SC2086
    taskset -c "${BENCH_CPU:-0}" "$b" ${BENCH_MICRO_ARGS:-} | tee "$results/$(basename "$b").txt"
  done
  [ $found = 1 ] || echo "bench: no *_bench executables in $build/src yet"
  echo
fi

# --- throughput --------------------------------------------------------
parts=()
trees=()  # the folders measured, for the runs on every core
if [ $# -gt 0 ]; then
  for tree in "$@"; do
    trees+=("$tree")
    [ -d "$tree" ] || { echo "bench: $tree is not a directory" >&2; exit 1; }
    name=$(basename "$(cd "$tree" && pwd)")
    list_tree "$tree" "$results/tree-$name.list"
    compare "$tree" "$results/tree-$name.list" "$results/tree-$name.md"
    parts+=("$results/tree-$name.md")
  done
else
  corpus="$build/corpus"
  want=$(python3 "$here/gen_corpus.py" "$corpus" "$mb" --stamp)
  if [ ! -f "$corpus/stamp" ] || [ "$(cat "$corpus/stamp")" != "$want" ]; then
    echo "bench: writing the corpus ($mb MB) into $corpus"
    rm -rf "$corpus"
    python3 "$here/gen_corpus.py" "$corpus" "$mb"
  fi
  compare "generated corpus" "$corpus/list.txt" "$results/corpus.md"
  parts+=("$results/corpus.md")
  trees+=("$corpus")
  python3 "$here/compare.py" --velto "$velto" --profile "$profile" \
    --list "$corpus/list.txt" --label profile --profile-cost \
    --out "$results/profile.md"
  parts+=("$results/profile.md")
  python3 "$here/compare.py" --velto "$velto" --profile "$profile" \
    --list "$corpus/list.txt" --label "generated corpus" --by-ext \
    --runs 3 --out "$results/corpus-by-ext.md"
  parts+=("$results/corpus-by-ext.md")

  if [ "${BENCH_TREES:-1}" != 0 ]; then
    # The real trees named by the speed targets, where they exist.
    # The standard library of the python3 on PATH (with its tests when it
    # is a full install, as pyenv's is), else Debian's.
    py=""
    for d in "$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])' 2>/dev/null)" \
             /usr/lib/python3.11 /usr/lib/python3.*; do
      [ -n "$d" ] && [ -f "$d/os.py" ] && { py=$d; break; }
    done
    go=""
    for d in /usr/share/go-*/src /usr/lib/go-*/src /usr/local/go/src; do
      [ -f "$d/fmt/print.go" ] && { go=$d; break; }
    done
    for pair in "C headers|/usr/include" "Python standard library|$py" \
                "Go standard library|$go"; do
      label=${pair%%|*}
      tree=${pair#*|}
      if [ -z "$tree" ] || [ ! -d "$tree" ]; then
        echo "bench: no tree for $label; left out"
        continue
      fi
      key=$(echo "$label" | tr 'A-Z ' 'a-z-')
      trees+=("$tree")
      list_tree "$tree" "$results/$key.list"
      compare "$label ($tree)" "$results/$key.list" "$results/$key.md"
      parts+=("$results/$key.md")
    done
  fi
fi

# --- on every core ------------------------------------------------------
# velto at its default -j against -j 1, against reading the same files on
# every core, and against the peers, on the trees measured above; then the
# same on two processors.
if [ "${BENCH_PARALLEL:-1}" != 0 ] && [ ${#trees[@]} -gt 0 ]; then
  peers="${BENCH_PEERS:-$root/../shared/peers}"
  reader=()
  [ -x "$build/reader" ] && reader=(--reader "$build/reader")
  python3 "$here/parallel.py" "$velto" "${trees[@]}" --profile "$profile" \
    --runs "$runs" --peers "$peers" "${reader[@]}" --out "$results/parallel.md"
  python3 "$here/parallel.py" "$velto" "${trees[@]}" --profile "$profile" \
    --runs "$runs" --peers "$peers" "${reader[@]}" --cpus 0,1 --out "$results/parallel-2.md"
  parts+=("$results/parallel.md" "$results/parallel-2.md")
fi

cat "$results/header.md" "${parts[@]}" > "$results/summary.md"
echo "bench: results in $results/summary.md"
