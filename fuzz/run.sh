#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for $1 seconds on a
# copy of its seed corpus. Needs clang and clang's fuzzer runtime (Debian's
# libclang-rt-14-dev); installs the runtime when it is missing and we may.
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
shopt -s nullglob
targets=(fuzz/*_fuzz.cpp)
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets yet"; exit 0; fi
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
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "fuzz: $name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 ./build-fuzz/fuzz/"$name" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>"build-fuzz/$name.log" \
    || { tail -n 60 "build-fuzz/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
  grep -E 'stat::number_of_executed_units' "build-fuzz/$name.log" || true
  rm -rf "$work"
done
