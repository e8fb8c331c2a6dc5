// profile/profile_bench.cpp -- reading the shipped profile into its model
// and freeing it again, in process: the cost of the reader and the pattern
// compiler without the program's start-up (bench/compare.py --profile-cost
// measures the whole program).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "profile/profile.h"

namespace {

std::string shipped_text() {
  std::FILE* in = std::fopen(VELTO_SOURCE_DIR "/velto.pro", "rb");
  if (in == nullptr) std::abort();
  std::string text;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) != 0;)
    text.append(block, got);
  std::fclose(in);
  return text;
}

// Each iteration reads the profile from memory and frees the model.
void BM_read_shipped_profile(benchmark::State& state) {
  std::string text = shipped_text();
  for (auto _ : state) {
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    if (in == nullptr) std::abort();
    build_profile(in);
    std::fclose(in);
    benchmark::DoNotOptimize(descr);
    free_descriptions(descr);
    descr = nullptr;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_read_shipped_profile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
