// regex/regex_bench.cpp -- cost of one re_search call on typical markers,
// with the fast paths and with the plain machine, of matching the same
// markers by their shape, and of one unanchored search over a source
// line. Per call, as the counter makes them at every scan point.
#include <benchmark/benchmark.h>

#include <string>

#include "regex/regex.h"

namespace {

const unsigned char* as_bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

struct marker_case {
  const char* name;
  const char* pattern;
  const char* subject;
};

// The subjects are the text from a scan point to the line's end.
const marker_case cases[] = {
    {"string_ruled_out", "/\\*", "x = y + 1; /* sum */\n"},
    {"string_matches", "/\\*", "/* sum */\n"},
    {"string_fails_late", "/\\*", "/ 2;\n"},
    {"list_plus", "[0-9]+", "1234 + x;\n"},
    {"list_ruled_out", "[0-9]+", "x + 1234;\n"},
    {"empty_matching", "[ \\t]*$", "x = 1;\n"},
    {"escape_any", "\\\\.", "\\n\";\n"},
    {"alternation", "(cpp|cc|cxx|hpp|h)$", "hpp"},
    {"byte_choice", "\"|\n", "\";\n"},
    {"literal_class", "\"[^\"\\\\\n]", "\"a\";\n"},
    {"char_literal", "'\\\\.[^'\n]*'", "'\\x41';\n"},
    {"run_fails", "R\"[A-Za-z0-9_]*\\(", "R\"delim x\n"},
};

void search(benchmark::State& state, const marker_case& c, bool fast) {
  re_prog_t* p = re_compile(as_bytes(c.pattern));
  const std::string subject = c.subject;
  re_set_fast_paths(fast);
  for (auto _ : state) {
    benchmark::DoNotOptimize(re_search(p, as_bytes(subject)));
  }
  re_set_fast_paths(true);
  re_destroy(p);
}

// The shape matched in place, and the machine only where it cannot say.
void in_place(benchmark::State& state, const marker_case& c) {
  re_prog_t* p = re_compile(as_bytes(c.pattern));
  const re_shape& shape = *re_shape_of(p);
  const std::string subject = c.subject;
  for (auto _ : state) {
    std::ptrdiff_t length = re_shape_match(shape, as_bytes(subject));
    if (length == re_undecided) length = re_search(p, as_bytes(subject));
    benchmark::DoNotOptimize(length);
  }
  re_destroy(p);
}

void unanchored(benchmark::State& state, const char* pattern, bool fast) {
  re_prog_t* p = re_compile(as_bytes(pattern));
  const std::string line =
      "    for (int i = 0; i < count; ++i) total += values[i];  // sum them\n";
  std::ptrdiff_t offset = 0;
  re_set_fast_paths(fast);
  for (auto _ : state) {
    benchmark::DoNotOptimize(re_search_unanchored(p, as_bytes(line), &offset));
  }
  re_set_fast_paths(true);
  re_destroy(p);
}

int register_all() {
  for (const marker_case& c : cases) {
    benchmark::RegisterBenchmark((std::string("re_search/") + c.name).c_str(),
                                 [&c](benchmark::State& s) { search(s, c, true); });
    benchmark::RegisterBenchmark((std::string("re_search_plain/") + c.name).c_str(),
                                 [&c](benchmark::State& s) { search(s, c, false); });
    benchmark::RegisterBenchmark((std::string("re_shape_match/") + c.name).c_str(),
                                 [&c](benchmark::State& s) { in_place(s, c); });
  }
  for (const char* pattern : {"//", "[0-9]+", "\\*/"}) {
    benchmark::RegisterBenchmark(
        (std::string("unanchored/") + pattern).c_str(),
        [pattern](benchmark::State& s) { unanchored(s, pattern, true); });
    benchmark::RegisterBenchmark(
        (std::string("unanchored_plain/") + pattern).c_str(),
        [pattern](benchmark::State& s) { unanchored(s, pattern, false); });
  }
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
