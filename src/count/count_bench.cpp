// count/count_bench.cpp -- counting throughput on a generated C-like file
// of a few megabytes, on every counting path the machine runs, with a C
// description built here and with the shipped profile's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "count/count.h"
#include "profile/profile.h"
#include "regex/regex.h"

namespace {

sym_marker marker(const char* pattern) {
  return sym_marker{pos_any, 0, re_compile(reinterpret_cast<const unsigned char*>(pattern))};
}

sym_pair* pair(sym_pair* next, const char* start, const char* end) {
  return new sym_pair{next, marker(start), marker(end), 0};
}

// C and C++: line to the newline, block and line comments, both kinds of
// string, backslash escapes. Kept for the whole run.
description* c_like() {
  auto* m = new alt_mode{};
  m->line = pair(nullptr, "", "\n");
  m->comment = pair(pair(nullptr, "/\\*", "\\*/"), "//", "\n");
  m->ignore = pair(pair(nullptr, "\"", "\""), "'", "'");
  m->escape = pair(nullptr, "\\\\", ".");
  return new description{nullptr, re_compile(reinterpret_cast<const unsigned char*>("")), m};
}

// Source-like text: indented statements with strings and character
// constants, line and block comments, blank lines.
std::string generate(std::size_t size) {
  static const char* const lines[] = {
      "    int value = compute(alpha, beta) + offset * 4;\n",
      "    if (count > limit && !done) {\n",
      "        printf(\"%d items left\\n\", count);\n",
      "    }\n",
      "\n",
      "    // keep the old value for the next pass\n",
      "    char c = '\\'';\n",
      "/* A block comment that says what the next function does,\n",
      "   over two lines. */\n",
      "static void release(struct node* n) { free(n->data); free(n); }\n",
      "        total += table[index++];  /* running sum */\n",
  };
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < size) text += lines[rng() % std::size(lines)];
  return text;
}

struct corpus {
  std::string path;
  std::size_t bytes;
  corpus() {
    char name[] = "/tmp/velto-count-bench-XXXXXX.c";
    const int fd = mkstemps(name, 2);
    const std::string text = generate(4 << 20);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      std::abort();
    close(fd);
    path = name;
    bytes = text.size();
  }
  ~corpus() { unlink(path.c_str()); }
};

// The shipped profile, read once and kept for the whole run.
description* shipped() {
  const std::string pro = VELTO_SOURCE_DIR "/velto.pro";
  std::FILE* in = std::fopen(pro.c_str(), "r");
  if (in == nullptr) std::abort();
  build_profile(in);
  std::fclose(in);
  return descr;
}

// Counts the corpus file with `d` on the path numbered state.range(0).
void count_on(benchmark::State& state, description* d) {
  static corpus file;
  const auto path = static_cast<count_path>(state.range(0));
  if (!count_force_path(path)) {
    state.SkipWithError("the machine does not run this path");
    return;
  }
  state.SetLabel(count_path_name(path));
  descr = d;
  detailed = 0;
  debug = 0;
  const count_context_ptr ctx = make_count_context();
  uint64_t code = 0;
  for (auto _ : state) {
    sym_list item{nullptr, file.path.data(), 0, 0, 0};
    count_file(&item, *ctx);
    code = item.code;
    benchmark::DoNotOptimize(code);
  }
  count_force_path(count_best_path());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
  state.counters["code_lines"] = static_cast<double>(code);
}

void BM_count_c_like(benchmark::State& state) {
  static description* d = c_like();
  count_on(state, d);
}
// The corpus file ends in .c: the shipped profile's C description counts it.
void BM_count_shipped(benchmark::State& state) {
  static description* d = shipped();
  count_on(state, d);
}

}  // namespace

// Every path, slowest first (count_path).
BENCHMARK(BM_count_c_like)->DenseRange(path_plain, path_count - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_count_shipped)->DenseRange(path_steps, path_count - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
