// srh_search against the C library's memmem on a 16 MiB text that holds the
// pattern only at its very end, so every figure is a full scan. Texts are
// lower-case words (as in source code) or random bytes over 4 letters (few
// skips). bytes_per_second shows how the skip grows with the pattern.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "srchstr/srchstr.h"

namespace {

constexpr std::size_t text_bytes = std::size_t{16} << 20;

// The pattern: length bytes cut from a fixed phrase of identifiers.
std::string make_pattern(std::size_t length, bool dna) {
  std::string p;
  std::mt19937 rng(5);
  while (p.size() < length) {
    p += dna ? "acgt"[rng() % 4] : "zqxjkwvy"[rng() % 8];
  }
  return p;
}

// Words of lower-case letters and spaces (or 4-letter noise), the pattern
// appended last.
const std::string& make_text(std::size_t pattern_length, bool dna) {
  static std::string text;
  text.clear();
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> letter(0, 25);
  while (text.size() < text_bytes) {
    if (dna) {
      text += "acgt"[rng() % 4];
    } else {
      text += static_cast<char>('a' + letter(rng) % 17);
      if (rng() % 6 == 0) text += ' ';
    }
  }
  text += make_pattern(pattern_length, dna);
  return text;
}

void run_srh(benchmark::State& state, bool dna) {
  const std::size_t m = static_cast<std::size_t>(state.range(0));
  const std::string pattern = make_pattern(m, dna);
  const std::string& text = make_text(m, dna);
  srh_prog_t* prog = srh_compile(
      reinterpret_cast<const byte_t*>(pattern.data()), pattern.size());
  for (auto _ : state) {
    std::ptrdiff_t at = srh_search(
        prog, reinterpret_cast<const byte_t*>(text.data()), text.size());
    benchmark::DoNotOptimize(at);
    if (at != static_cast<std::ptrdiff_t>(text.size() - m)) {
      state.SkipWithError("wrong offset");
    }
  }
  srh_destroy(prog);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void run_memmem(benchmark::State& state, bool dna) {
  const std::size_t m = static_cast<std::size_t>(state.range(0));
  const std::string pattern = make_pattern(m, dna);
  const std::string& text = make_text(m, dna);
  for (auto _ : state) {
    const void* at =
        memmem(text.data(), text.size(), pattern.data(), pattern.size());
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void srh_words(benchmark::State& s) { run_srh(s, false); }
void memmem_words(benchmark::State& s) { run_memmem(s, false); }
void srh_acgt(benchmark::State& s) { run_srh(s, true); }
void memmem_acgt(benchmark::State& s) { run_memmem(s, true); }

BENCHMARK(srh_words)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(64)->Arg(255);
BENCHMARK(memmem_words)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(64)->Arg(255);
BENCHMARK(srh_acgt)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(memmem_acgt)->Arg(4)->Arg(16)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
