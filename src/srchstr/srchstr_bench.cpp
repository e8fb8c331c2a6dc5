// srh_search against the C library's memmem on a 16 MiB text, pattern
// lengths 1 to 255. Two texts: words of 17 lower-case letters and spaces (as
// in source code), and noise over 4 letters, where the skips stay short.
// The pattern is drawn from a slightly larger alphabet and appended at the
// end of the text; both searches must find the same (first) occurrence, and
// bytes_per_second counts the bytes up to its end, the part scanned.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "srchstr/srchstr.h"

namespace {

constexpr std::size_t text_bytes = std::size_t{16} << 20;

struct corpus {
  std::string text, pattern;
  std::size_t scanned;  // bytes up to the end of the first occurrence
};

corpus make_corpus(std::size_t m, bool four_letters) {
  corpus c;
  std::mt19937 rng(3);
  while (c.text.size() < text_bytes) {
    if (four_letters) {
      c.text += "acgt"[rng() % 4];
    } else {
      c.text += static_cast<char>('a' + rng() % 17);
      if (rng() % 6 == 0) c.text += ' ';
    }
  }
  while (c.pattern.size() < m) {
    c.pattern += four_letters ? "acgtu"[rng() % 5]
                              : static_cast<char>('a' + rng() % 20);
  }
  c.text += c.pattern;
  const void* at =
      memmem(c.text.data(), c.text.size(), c.pattern.data(), c.pattern.size());
  c.scanned = static_cast<std::size_t>(static_cast<const char*>(at) -
                                       c.text.data()) + m;
  return c;
}

void run(benchmark::State& state, bool four_letters, bool use_srh) {
  const std::size_t m = static_cast<std::size_t>(state.range(0));
  const corpus c = make_corpus(m, four_letters);
  const auto* text = reinterpret_cast<const byte_t*>(c.text.data());
  srh_prog_t* prog = srh_compile(
      reinterpret_cast<const byte_t*>(c.pattern.data()), c.pattern.size());
  const auto want = static_cast<std::ptrdiff_t>(c.scanned - m);
  for (auto _ : state) {
    std::ptrdiff_t at;
    if (use_srh) {
      at = srh_search(prog, text, c.text.size());
    } else {
      const void* p = memmem(text, c.text.size(), c.pattern.data(), m);
      at = static_cast<const byte_t*>(p) - text;
    }
    benchmark::DoNotOptimize(at);
    if (at != want) state.SkipWithError("wrong offset");
  }
  srh_destroy(prog);
  state.counters["scanned_KiB"] = static_cast<double>(c.scanned) / 1024;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.scanned));
}

void srh_words(benchmark::State& s) { run(s, false, true); }
void memmem_words(benchmark::State& s) { run(s, false, false); }
void srh_acgt(benchmark::State& s) { run(s, true, true); }
void memmem_acgt(benchmark::State& s) { run(s, true, false); }

#define LENGTHS ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(64)->Arg(255)
BENCHMARK(srh_words) LENGTHS;
BENCHMARK(memmem_words) LENGTHS;
BENCHMARK(srh_acgt) LENGTHS;
BENCHMARK(memmem_acgt) LENGTHS;

}  // namespace

BENCHMARK_MAIN();
