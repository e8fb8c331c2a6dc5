#!/usr/bin/env bash
# bench/walk.sh -- the walk of a `**` name against a list made by find, and
# against tokei and scc walking the same tree.
#
#   bash bench/walk.sh BUILD_DIR [TREE...]
#
# Without TREE, a generated tree of 100,000 small source files (1,000
# directories of 100 files, two levels deep) is measured three times: as a
# plain tree, as a git work tree whose .gitignore passes over a tenth of it
# and whose other files are tracked (a clone), and as the same work tree
# with nothing tracked yet (every file asked about the ignore rules). For
# each tree, one hyperfine run compares:
#   velto on TREE/**                    the walk (ignore rules on)
#   velto -a on TREE/**                 the walk without ignore rules
#   find TREE -type f | velto           a list made elsewhere
#   find TREE -type f                   the walk alone, for scale
#   tokei, scc                          every file, on every core and on one
# velto, find and the one-core peers are pinned to core BENCH_CPU (0).
# Settings: BENCH_RUNS=10 (runs of each command after a warm-up),
# BENCH_PEERS=dir holding tokei and scc (default ../shared/peers beside the
# project, then PATH). Results: BUILD_DIR/bench-results/walk-*.md.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
[ $# -ge 1 ] || { echo "usage: bench/walk.sh BUILD_DIR [TREE...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
velto="$build/velto"
[ -x "$velto" ] || { echo "walk: no velto binary at $velto" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "walk: needs hyperfine" >&2; exit 1; }
runs=${BENCH_RUNS:-10}
cpu=${BENCH_CPU:-0}
peers=${BENCH_PEERS:-$(cd "$root/../.." 2>/dev/null && pwd)/shared/peers}
results="$build/bench-results"
mkdir -p "$results"

peer() {  # peer NAME: the path of a peer binary, or nothing
  if [ -x "$peers/$1" ]; then echo "$peers/$1"; else command -v "$1" || true; fi
}
tokei=$(peer tokei)
scc=$(peer scc)

# make_tree DIR: 1,000 directories of 100 files each (C, headers, Python).
make_tree() {
  python3 - "$1" <<'PY'
import os, sys
top = sys.argv[1]
c = "/* a comment */\nint f(int x) {\n  return x + 1;  // one\n}\n"
py = "# a comment\ndef f(x):\n    return x + 1\n"
for a in range(10):
    for b in range(100):
        d = os.path.join(top, f"m{a:02d}", f"p{b:03d}")
        os.makedirs(d, exist_ok=True)
        for i in range(100):
            ext, text = [(".c", c), (".h", c), (".py", py)][i % 3]
            with open(os.path.join(d, f"f{i:03d}{ext}"), "w") as f:
                f.write(text)
PY
}

measure() {  # measure LABEL TREE
  local label=$1 tree=$2 key
  key=$(echo "$label" | tr -c 'A-Za-z0-9\n' '-')
  local files
  files=$(find "$tree" -type f | wc -l)
  echo "== $label: $tree ($files files)"
  local cmds=(
    -n "velto TREE/**" "echo '$tree/**' | taskset -c $cpu '$velto' -p '$root/velto.pro' -db -i /dev/stdin -o /dev/null"
    -n "velto -a TREE/**" "echo '$tree/**' | taskset -c $cpu '$velto' -p '$root/velto.pro' -a -db -i /dev/stdin -o /dev/null"
    -n "find | velto" "taskset -c $cpu sh -c \"find '$tree' -type f | '$velto' -p '$root/velto.pro' -db -i /dev/stdin -o /dev/null\""
    -n "find alone" "taskset -c $cpu find '$tree' -type f"
  )
  if [ -n "$tokei" ]; then
    cmds+=(-n "tokei, all cores" "'$tokei' --no-ignore --hidden '$tree'"
           -n "tokei, one core" "taskset -c $cpu '$tokei' --no-ignore --hidden '$tree'")
  fi
  if [ -n "$scc" ]; then
    cmds+=(-n "scc, all cores" "'$scc' --no-cocomo --no-gitignore --no-ignore '$tree'"
           -n "scc, one core" "taskset -c $cpu '$scc' --no-cocomo --no-gitignore --no-ignore '$tree'")
  fi
  hyperfine --warmup 1 --runs "$runs" --style basic \
    --export-markdown "$results/walk-$key.md" "${cmds[@]}" 2>&1 |
    grep -E '^(Benchmark|  Time)' || true
}

if [ $# -gt 0 ]; then
  for tree in "$@"; do
    measure "$(basename "$tree")" "$(cd "$tree" && pwd)"
  done
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velto-walk.XXXXXX")
trap 'rm -rf "$work"' EXIT
make_tree "$work/plain"
measure "generated tree" "$work/plain"
cp -r "$work/plain" "$work/repo"
(cd "$work/repo" && git init -q && printf 'm09/\n' > .gitignore && git add -A)
measure "generated git work tree, tracked" "$work/repo"
rm -f "$work/repo/.git/index"
measure "generated git work tree, untracked" "$work/repo"
