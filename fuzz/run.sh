#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for $1 seconds (60
# by default) on a copy of its seed corpus. Needs clang and clang's fuzzer
# runtime (Debian's libclang-rt-14-dev); installs the runtime when it is
# missing and we may.
#
# A target fails the run on a crash, a sanitizer report (undefined
# behaviour halts too), a leak, a slow unit (longer than FUZZ_TIMEOUT
# seconds, 10 by default, or the target's own -timeout) or a unit that
# needs more than FUZZ_RSS_MB megabytes (2048). The input that failed is
# kept as build-fuzz/<target>-crash-..., -leak-..., -timeout-... or
# -oom-...; its log is build-fuzz/<target>.log.
#
# Environment:
#   FUZZ_JOBS=n       run up to n targets at once (1: one after another)
#   FUZZ_TARGETS="a b"  only these targets (names without .cpp)
#   FUZZ_TIMEOUT=s    slow-unit limit in seconds
#   FUZZ_RSS_MB=m     memory limit in megabytes
#   FUZZ_NO_BUILD=1   run the binaries already in build-fuzz/fuzz as they are
# fuzz/<target>.flags, when present, holds further libFuzzer flags for that
# target (one line; they come after the defaults, so they win), and
# fuzz/<target>.dict a dictionary.
set -euo pipefail
seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}
timeout=${FUZZ_TIMEOUT:-10}
rss=${FUZZ_RSS_MB:-2048}
cd "$(dirname "$0")/.."
shopt -s nullglob
if [ -n "${FUZZ_TARGETS:-}" ]; then
  targets=()
  for t in $FUZZ_TARGETS; do targets+=("fuzz/$t.cpp"); done
else
  targets=(fuzz/*_fuzz.cpp)
fi
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets yet"; exit 0; fi
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  cxx=$(command -v clang++ || command -v clang++-14 || true)
  if [ -z "$cxx" ] || ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long){return 0;}' \
      | "$cxx" -x c++ -fsanitize=fuzzer - -o /tmp/velto-fuzz-probe 2>/dev/null; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
      apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
      cxx=$(command -v clang++ || command -v clang++-14)
    else
      echo "fuzz: clang with libFuzzer is needed (apt-get install clang libclang-rt-14-dev)" >&2
      exit 1
    fi
  fi
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j "$(nproc)" >/dev/null
fi

# Runs one target; its summary goes to build-fuzz/<name>.summary.
run_one() {
  local src=$1 name work flags=() start end rc=0
  name=$(basename "$src" .cpp)
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  [ -f "fuzz/$name.dict" ] && flags+=("-dict=fuzz/$name.dict")
  # shellcheck disable=SC2206
  [ -f "fuzz/$name.flags" ] && flags+=($(cat "fuzz/$name.flags"))
  start=$(date +%s)
  ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ./build-fuzz/fuzz/"$name" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb="$rss" -malloc_limit_mb="$rss" -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/$name-" "${flags[@]}" "$work" >"build-fuzz/$name.log" 2>&1 || rc=$?
  end=$(date +%s)
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/$name.log" | tail -n 1)
  if [ "$rc" -ne 0 ]; then
    { tail -n 60 "build-fuzz/$name.log"; echo "fuzz: $name FAILED (exit $rc) after $((end - start))s"; } \
      >"build-fuzz/$name.summary"
  else
    echo "fuzz: $name ran $((end - start))s, ${execs:-?} executions" >"build-fuzz/$name.summary"
  fi
  rm -rf "$work"
  return "$rc"
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
failed=0
pids=()
names=()
finish() {  # waits for the oldest running target and reports it
  local rc=0
  wait "${pids[0]}" || rc=$?
  cat "build-fuzz/${names[0]}.summary"
  [ "$rc" -ne 0 ] && failed=1
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
}
for src in "${targets[@]}"; do
  [ -f "$src" ] || { echo "fuzz: no target $src" >&2; exit 1; }
  while [ ${#pids[@]} -ge "$jobs" ]; do finish; done
  run_one "$src" &
  pids+=($!)
  names+=("$(basename "$src" .cpp)")
done
while [ ${#pids[@]} -gt 0 ]; do finish; done
if [ "$failed" -ne 0 ]; then echo "fuzz: FAILED"; exit 1; fi
echo "fuzz: all targets clean"
