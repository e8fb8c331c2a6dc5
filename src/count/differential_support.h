// count/differential_support.h -- the fixture of the differential tests:
// a file counted through every path the machine runs and through the plain
// step tables, traced and untraced, must give the same trace, messages,
// report and counts byte for byte; and random text from pieces the test
// models react to.
#ifndef VELTO_COUNT_DIFFERENTIAL_SUPPORT_H_
#define VELTO_COUNT_DIFFERENTIAL_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "count/test_support.h"

class differential : public count_fixture {
 protected:
  // Counts `file` with the fast paths and through the plain tables, and
  // expects the same from both; with `trace`, also both traced. Untraced,
  // the fast path counts whole lines in one pass where it can.
  // Returns what the fast path gave untraced.
  count_result compare(const test_model& m, const std::string& file, const std::string& what,
                       bool trace = true);
};

inline void expect_same(const count_result& fast, const count_result& plain,
                        const std::string& what) {
  EXPECT_EQ(fast.lines, plain.lines) << what;
  EXPECT_EQ(fast.comments, plain.comments) << what;
  EXPECT_EQ(fast.code, plain.code) << what;
  EXPECT_EQ(fast.err, plain.err) << what;
  EXPECT_EQ(fast.report, plain.report) << what;
  if (fast.out != plain.out) {
    const auto diff =
        std::mismatch(fast.out.begin(), fast.out.end(), plain.out.begin(), plain.out.end());
    const std::size_t at = diff.first - fast.out.begin();
    const std::size_t from = at < 200 ? 0 : at - 200;
    ADD_FAILURE() << what << ": traces differ at byte " << at
                  << "\nfast:  " << fast.out.substr(from, 400)
                  << "\nplain: " << plain.out.substr(from, 400);
  }
}

inline count_result differential::compare(const test_model& m, const std::string& file,
                                          const std::string& what, bool trace) {
  count_force_path(path_plain);
  const count_result plain = count_at(m, file, false);
  // Every path the machine runs, the best last.
  count_result best;
  for (int p = path_steps; p < path_count; ++p) {
    const auto path = static_cast<count_path>(p);
    if (!count_force_path(path)) continue;
    best = count_at(m, file, false);
    expect_same(best, plain, what + " (no trace, " + count_path_name(path) + ")");
  }
  count_force_path(count_best_path());
  if (!trace) return best;
  const count_result fast_traced = count_at(m, file, true);
  count_force_path(path_plain);
  const count_result plain_traced = count_at(m, file, true);
  count_force_path(count_best_path());
  expect_same(fast_traced, plain_traced, what);
  EXPECT_EQ(best.lines, plain_traced.lines) << what;
  EXPECT_EQ(best.code, plain_traced.code) << what;
  EXPECT_EQ(best.comments, plain_traced.comments) << what;
  return best;
}

// Random text from pieces that the models above react to.
inline std::string generate(std::mt19937& rng, std::size_t size) {
  static const char* const pieces[] = {
      "/*", "*/",  "//",   "\"",   "'",         "\\", "\n", "\n", "\n", " ",    "  ", "\t", "x",
      "y",  "abc", "int",  "#",    "--",        "(",  ")",  "{",  "}",  "EXEC", ";",  "&",  "\r\n",
      "*",  "b",   "\\\n", "    ", "a b c d e", "%",  "@",  "!",  "$",  "-",    "\r"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> rare(0, 199);
  std::string text;
  while (text.size() < size) {
    const int r = rare(rng);
    if (r == 0) {
      text += '\0';
    } else if (r == 1) {
      text += std::string(300 + rng() % 700, "xy "[rng() % 3]);
    } else if (r == 2) {
      text += static_cast<char>(0x80 + rng() % 128);
    } else {
      text += pieces[pick(rng)];
    }
  }
  return text;
}

#endif  // VELTO_COUNT_DIFFERENTIAL_SUPPORT_H_
