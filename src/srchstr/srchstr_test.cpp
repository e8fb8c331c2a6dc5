// Boyer-Moore search: the published tables, the leftmost occurrence in both
// families, and compile failures.
#include "srchstr/srchstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "srchstr/alloc_hook.h"

namespace {

using bytes = std::vector<byte_t>;

bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

std::vector<std::size_t> delta2_of(const srh_prog_t* prog) {
  return std::vector<std::size_t>(prog->delta2,
                                  prog->delta2 + prog->pattern_length);
}

// delta2 as the published passes define it, by direct comparison of pattern
// pieces (cubic time): the reference the compiled tables are checked against.
std::vector<std::size_t> reference_delta2(const bytes& p) {
  const std::size_t m = p.size();
  std::vector<std::size_t> d(m);
  for (std::size_t k = 0; k + 1 < m; ++k) d[k] = 2 * m - 1 - k;
  for (std::size_t j = 1; j < m; ++j) {
    if (std::equal(p.begin(), p.begin() + j, p.end() - j)) {
      for (std::size_t k = j; k < m; ++k) d[m - k - 1] = m + k - j;
    }
  }
  for (std::size_t j = 1; j < m; ++j) {
    const std::size_t k = m - j - 1;
    for (std::size_t i = 1; i + j < m; ++i) {
      if (std::equal(p.begin() + i, p.begin() + i + j, p.end() - j) &&
          p[i - 1] != p[k]) {
        d[k] = m - i;
      }
    }
  }
  if (m != 0) d[m - 1] = 1;
  return d;
}

// One row: a pattern and its good-suffix table.
struct delta2_case {
  const char* pattern;
  std::vector<std::size_t> delta2;
};

TEST(srh_compile, published_delta2) {
  const delta2_case cases[] = {
      {"AT-THAT", {11, 10, 9, 8, 7, 4, 1}},
      {"abcab", {7, 6, 5, 6, 1}},
      {"aaaa", {4, 4, 4, 1}},
      {"x", {1}},
      {"", {}},
  };
  for (const delta2_case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const bytes p = to_bytes(c.pattern);
    srh_prog_t* prog = srh_compile(p.data(), p.size());
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->pattern, p.data());
    EXPECT_EQ(prog->lower_pattern, nullptr);
    EXPECT_EQ(delta2_of(prog), c.delta2);
    srh_destroy(prog);
  }
}

TEST(srh_compile, published_delta1) {
  const bytes p = to_bytes("AT-THAT");
  srh_prog_t* prog = srh_compile(p.data(), p.size());
  ASSERT_NE(prog, nullptr);
  for (int c = 0; c < 256; ++c) {
    std::size_t want = c == 'A' ? 1 : c == 'H' ? 2 : c == 'T' ? 3
                     : c == '-' ? 4 : 7;
    EXPECT_EQ(prog->delta1[c], want) << "byte " << c;
  }
  srh_destroy(prog);
}

// The linear construction agrees with the definition on every pattern of up
// to 12 bytes over {a, b}, and on random ones over {a, b, c}; the case-blind
// tables are those of the lower-cased pattern.
TEST(srh_compile, delta2_matches_definition) {
  for (std::size_t m = 1; m <= 12; ++m) {
    for (std::size_t bits = 0; bits < (std::size_t{1} << m); ++bits) {
      bytes p;
      for (std::size_t i = 0; i < m; ++i) p.push_back((bits >> i) & 1 ? 'b' : 'a');
      srh_prog_t* prog = srh_compile(p.data(), p.size());
      ASSERT_NE(prog, nullptr);
      ASSERT_EQ(delta2_of(prog), reference_delta2(p))
          << std::string(p.begin(), p.end());
      srh_destroy(prog);
    }
  }
  std::mt19937 rng(7);
  for (int n = 0; n < 2000; ++n) {
    bytes p(1 + rng() % 40);
    for (byte_t& b : p) b = static_cast<byte_t>("abcABC"[rng() % 6]);
    srh_prog_t* prog = srhi_compile(p.data(), p.size());
    ASSERT_NE(prog, nullptr);
    bytes lower(p);
    for (byte_t& b : lower) b = static_cast<byte_t>(std::tolower(b));
    ASSERT_EQ(delta2_of(prog), reference_delta2(lower))
        << std::string(p.begin(), p.end());
    srhi_destroy(prog);
  }
}

TEST(srhi_compile, lower_pattern_and_both_cases_in_delta1) {
  const bytes p = to_bytes("aT-tHAt");
  srh_prog_t* prog = srhi_compile(p.data(), p.size());
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(prog->lower_pattern)),
            "at-that");
  for (char c : std::string("aAhHtT-xX")) {
    std::size_t want = std::tolower(c) == 'a'   ? 1
                       : std::tolower(c) == 'h' ? 2
                       : std::tolower(c) == 't' ? 3
                       : c == '-'               ? 4
                                                : 7;
    EXPECT_EQ(prog->delta1[static_cast<byte_t>(c)], want) << c;
  }
  EXPECT_EQ(delta2_of(prog), (std::vector<std::size_t>{11, 10, 9, 8, 7, 4, 1}));
  srhi_destroy(prog);
}

// One row: pattern, text, and the offsets found exactly and ignoring case.
struct search_case {
  std::string pattern, text;
  std::ptrdiff_t exact, blind;
};

const search_case search_cases[] = {
    {"", "", 0, 0},
    {"", "abc", 0, 0},
    {"abc", "ab", -1, -1},
    {"a", "", -1, -1},
    {"b", "aaab", 3, 3},
    {"abab", "ababab", 0, 0},
    {"baab", "abaab", 1, 1},
    {"aaaa", "aaa", -1, -1},
    {"ab", "xabab", 1, 1},
    {"AT-THAT", "WHICH-FINALLY-HALTS.--AT-THAT-POINT", 22, 22},
    {"aB", "xAb", -1, 1},
    {"abc", "ABCabc", 3, 0},
    {"abc", "xxabd", -1, -1},
    {std::string("a\0b", 3), std::string("aa\0a\0b", 6), 3, 3},
    {std::string("\0", 1), std::string("x\0", 2), 1, 1},
    {"\xE9t\xE9", "\xC9t\xC9\xE9t\xE9", 3, 3},  // not letters to tolower
    {"abcab", "abcaabcab", 4, 4},
};

// Texts are held in buffers of exactly their size, so a read past the end
// shows under the address sanitizer.
TEST(srh_search, leftmost_occurrence) {
  for (const search_case& c : search_cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.pattern << "\" in \""
                                    << c.text << '"');
    const bytes p = to_bytes(c.pattern);
    auto text = std::make_unique<byte_t[]>(c.text.size() + 0);
    std::copy(c.text.begin(), c.text.end(), text.get());
    srh_prog_t* exact = srh_compile(p.data(), p.size());
    srh_prog_t* blind = srhi_compile(p.data(), p.size());
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(blind, nullptr);
    EXPECT_EQ(srh_search(exact, text.get(), c.text.size()), c.exact);
    EXPECT_EQ(srhi_search(blind, text.get(), c.text.size()), c.blind);
    srh_destroy(exact);
    srhi_destroy(blind);
  }
}

// Against a plain scan, on random texts over a small alphabet where partial
// matches are frequent.
TEST(srh_search, agrees_with_naive_search) {
  std::mt19937 rng(11);
  for (int n = 0; n < 3000; ++n) {
    std::string pattern(1 + rng() % 8, ' ');
    for (char& ch : pattern) ch = "abAB"[rng() % (n % 2 ? 4 : 2)];
    std::string text(rng() % 64, ' ');
    for (char& ch : text) ch = "abAB"[rng() % (n % 2 ? 4 : 2)];
    std::string lower_text(text), lower_pattern(pattern);
    for (char& ch : lower_text) ch = static_cast<char>(std::tolower(ch));
    for (char& ch : lower_pattern) ch = static_cast<char>(std::tolower(ch));
    auto want = [](const std::string& t, const std::string& p) {
      std::size_t at = t.find(p);
      return at == std::string::npos ? std::ptrdiff_t{-1}
                                     : static_cast<std::ptrdiff_t>(at);
    };
    const bytes buf = to_bytes(text), p = to_bytes(pattern);
    srh_prog_t* exact = srh_compile(p.data(), p.size());
    srh_prog_t* blind = srhi_compile(p.data(), p.size());
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(blind, nullptr);
    ASSERT_EQ(srh_search(exact, buf.data(), buf.size()), want(text, pattern))
        << pattern << " in " << text;
    ASSERT_EQ(srhi_search(blind, buf.data(), buf.size()),
              want(lower_text, lower_pattern))
        << pattern << " in " << text;
    srh_destroy(exact);
    srhi_destroy(blind);
  }
}

// A long pattern compiles at once (the direct definition would take hours).
TEST(srh_compile, long_pattern) {
  std::string pattern(200000, 'a');
  pattern[100000] = 'b';
  const bytes p = to_bytes(pattern);
  const bytes text = to_bytes(std::string(300000, 'a') + pattern);
  srh_prog_t* prog = srh_compile(p.data(), p.size());
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(srh_search(prog, text.data(), text.size()), 300000);
  srh_destroy(prog);
}

TEST(strsrh, one_shot) {
  EXPECT_EQ(strsrhi("xAb", "aB"), 1);
  EXPECT_EQ(strsrh("xAb", "aB"), -1);
  EXPECT_EQ(strsrh("xaBy", "aB"), 1);
  EXPECT_EQ(strsrh("ab", "abc"), -1);
  EXPECT_EQ(strsrhi("ab", "ABC"), -1);
  EXPECT_EQ(strsrh("abc", ""), 0);
  EXPECT_EQ(strsrh("", ""), 0);
}

TEST(srh_destroy, accepts_null) {
  srh_destroy(nullptr);
  srhi_destroy(nullptr);
}

// While one exists, allocation number fail_at (1 = the next one) fails.
class failing_alloc {
 public:
  explicit failing_alloc(int fail_at) {
    fail_at_ = fail_at;
    calls_ = 0;
    srh_allocate = &failing_alloc::allocate;
  }
  ~failing_alloc() { srh_allocate = std::malloc; }
  failing_alloc(const failing_alloc&) = delete;
  failing_alloc& operator=(const failing_alloc&) = delete;
  int calls() const { return calls_; }

 private:
  static void* allocate(std::size_t size) {
    return ++calls_ == fail_at_ ? nullptr : std::malloc(size);
  }
  static inline int fail_at_ = 0;
  static inline int calls_ = 0;
};

// Each allocation of each family fails in turn: compiling gives nullptr
// (what was allocated before is freed: the leak checker sees to that) and
// the one-shot functions give -1. Past the last allocation compiling works.
TEST(srh_compile, every_failed_allocation_gives_null) {
  const bytes p = to_bytes("needle");
  for (bool blind : {false, true}) {
    int allocations;
    {
      failing_alloc count(0);
      srh_prog_t* prog = blind ? srhi_compile(p.data(), p.size())
                               : srh_compile(p.data(), p.size());
      ASSERT_NE(prog, nullptr);
      allocations = count.calls();
      srh_destroy(prog);
    }
    EXPECT_EQ(allocations, blind ? 5 : 4);
    for (int fail_at = 1; fail_at <= allocations; ++fail_at) {
      SCOPED_TRACE(testing::Message() << "blind " << blind << " fail "
                                      << fail_at);
      failing_alloc fail(fail_at);
      EXPECT_EQ(blind ? srhi_compile(p.data(), p.size())
                      : srh_compile(p.data(), p.size()),
                nullptr);
      failing_alloc fail_again(fail_at);
      EXPECT_EQ(blind ? strsrhi("a needle", "needle")
                      : strsrh("a needle", "needle"),
                -1);
    }
  }
}

}  // namespace
