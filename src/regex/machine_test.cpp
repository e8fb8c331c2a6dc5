// regex/machine_test.cpp -- the machine and the searches: results, the
// order of trials, registers, unanchored search, and the sound behaviour of
// loops that would otherwise never stop or lose their count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dynarray/test_alloc.h"
#include "regex/program.h"
#include "regex/regex.h"

namespace {

const unsigned char* as_bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

// Compiles a pattern for one test and destroys it at the end.
class compiled {
 public:
  explicit compiled(const std::string& pattern)
      : program_(re_compile(as_bytes(pattern))) {}
  ~compiled() { re_destroy(program_); }
  compiled(const compiled&) = delete;
  compiled& operator=(const compiled&) = delete;
  re_prog_t* get() const { return program_; }

 private:
  re_prog_t* program_;
};

// Register text as a string, or "(null)" when re_read_register gives none.
std::string read_register(re_prog_t* p, std::size_t n) {
  unsigned char* text = re_read_register(p, nullptr, 0, n);
  if (text == nullptr) return "(null)";
  std::string s(reinterpret_cast<char*>(text));
  std::free(text);
  return s;
}

// One row of re_search: pattern, subject, the result.
struct search_case {
  std::string pattern;
  std::string subject;
  std::ptrdiff_t result;
};

const search_case search_cases[] = {
    {"", "anything", 0},
    {"", "", 0},
    {"abc", "abd", -1},
    {"abc", "abcd", 3},
    {"abc", "ab", -1},
    {".", "\nx", -1},
    {".", "", -1},
    {"[^a]", "\nx", 1},
    {"[^a]", "", -1},
    {"[^a]", "a", -1},
    {"[a-c]", "b", 1},
    {"a$", "a\n", 2},
    {"a$", "ab", -1},
    {"a$", "a", 1},
    {"$", "", 0},
    {"^", "", 0},
    {"(a)\\1", "aa", 2},
    {"(a)\\1", "ab", -1},
    {"\\9a", "a", 1},
    {"(a*)b", "aaab", 4},
    {"[ \t]*([^ \t:]*)[ \t]*:", "  c :more", 5},
    {"a{5,2}", "aaaaaa", 2},
    // Order of trials: left alternative first, greedy loops, first ro_end.
    {"a|ab", "ab", 1},
    {"ab|a", "ab", 2},
    {"a*", "aaa", 3},
    {"a?a", "a", 1},
    {"x{2,3}", "xxxx", 3},
    {"x{2,3}", "x", -1},
    {"a{0}", "a", 0},
    {"a+", "", -1},
    {"a+", "aab", 2},
    {"ab*", "abbbc", 4},
    {"ab?", "a", 0},  // '?' covers the whole run
    {"ab?", "abab", 2},
    {"a|b$", "b\n", 2},
    {"a|b$", "ax", 1},
    {"^a|b", "b", 1},
    {"(a|b)*c", "ababc", 5},
    {"(a|b)*c", "abab", -1},
    {"a|", "b", 0},
    {"\\n", "\n", 1},
    {"a.c", "a\nc", -1},
};

TEST(re_search, matches_at_the_start) {
  for (const search_case& c : search_cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject);
    compiled p(c.pattern);
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(re_search(p.get(), as_bytes(c.subject)), c.result)
        << re_dump(p.get());
  }
}

// One row of re_search_unanchored: pattern, subject, result and offset.
struct unanchored_case {
  std::string pattern;
  std::string subject;
  std::ptrdiff_t result;
  std::ptrdiff_t offset;
};

const unanchored_case unanchored_cases[] = {
    {"b+", "aabbbc", 3, 2},
    {"abc$", "xabc", 3, 1},
    {"^a", "b\na\n", 1, 2},
    {"^a", "b\n", -1, -1},
    {"^", "", 0, 0},
    {"x*", "abc", 0, 0},
    {"[a-z]*$", "12", -1, -1},
    {"$", "abc", -1, -1},
    {"$", "abc\n", 1, 3},
    {"$", "", 0, 0},
    {"", "", 0, 0},
    {"abc", "", -1, -1},
    {"abc", "ababcabc", 3, 2},
    {"abc.*", "xxabcdef", 6, 2},
    {"ab*", "xxabbb", 4, 2},
    {"ab*c", "abbxabbc", 4, 4},
    {"a|b", "xxb", 1, 2},
    {"(a)", "xa", 1, 1},
    {"[0-9]+", "ab12c", 2, 2},
    {"c\\1", "abc", 1, 2},
};

TEST(re_search_unanchored, finds_the_first_start) {
  for (const unanchored_case& c : unanchored_cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject);
    compiled p(c.pattern);
    ASSERT_NE(p.get(), nullptr);
    std::ptrdiff_t offset = 99;
    EXPECT_EQ(re_search_unanchored(p.get(), as_bytes(c.subject), &offset),
              c.result);
    EXPECT_EQ(offset, c.offset);
    // The same again: the prefix table built by the first search is kept.
    EXPECT_EQ(re_search_unanchored(p.get(), as_bytes(c.subject), nullptr),
              c.result);
  }
}

TEST(re_search_unanchored, null_program_leaves_offset) {
  std::ptrdiff_t offset = 7;
  EXPECT_EQ(re_search_unanchored(nullptr, as_bytes("a"), &offset), -1);
  EXPECT_EQ(offset, 7);
  EXPECT_EQ(re_search(nullptr, as_bytes("a")), -1);
  EXPECT_EQ(re_read_register(nullptr, nullptr, 0, 1), nullptr);
  re_destroy(nullptr);
}

// One row: a search and what register n reads afterwards.
struct register_case {
  std::string pattern;
  std::string subject;
  std::ptrdiff_t result;
  std::size_t regnum;
  std::string text;  // "(null)" when the register gives nothing
};

const register_case register_cases[] = {
    {"(a*)b", "aaab", 4, 1, "aaa"},
    {"[ \t]*([^ \t:]*)[ \t]*:", "  c :more", 5, 1, "c"},
    // Registers keep what failed ways wrote into them.
    {"(a)b|(a)c", "ac", 2, 1, "a"},
    {"(a)b|(a)c", "ac", 2, 2, "a"},
    {"(a)|b", "b", 1, 1, ""},
    {"([a-z])*", "ab1", 2, 1, "(null)"},
    {"(a)*", "aa", 2, 1, "(null)"},
    {"(a)(b)", "ab", 2, 2, "b"},
    {"(a)", "a", 1, 0, "(null)"},
    {"(a)", "a", 1, 9, "(null)"},
    {"(a)", "a", 1, 10, "(null)"},
    {"(a)", "b", -1, 1, "(null)"},
    {"((((((((((x))))))))))", "x", 1, 8, "x"},
};

TEST(re_read_register, reads_what_the_latest_search_captured) {
  for (const register_case& c : register_cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject + " register " +
                 std::to_string(c.regnum));
    compiled p(c.pattern);
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(re_search(p.get(), as_bytes(c.subject)), c.result);
    EXPECT_EQ(read_register(p.get(), c.regnum), c.text);
  }
}

TEST(re_read_register, unanchored_registers_count_from_the_match) {
  compiled p("=(b+)");
  const std::string subject = "a=a=bb";  // registers read from it
  std::ptrdiff_t offset = 0;
  EXPECT_EQ(re_search_unanchored(p.get(), as_bytes(subject), &offset), 3);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(read_register(p.get(), 1), "bb");
}

TEST(re_read_register, buffer_must_hold_text_and_nul) {
  compiled p("x(abc)");
  const std::string subject = "xabc";
  ASSERT_EQ(re_search(p.get(), as_bytes(subject)), 4);
  unsigned char buffer[8] = {};
  EXPECT_EQ(re_read_register(p.get(), buffer, 4, 1), buffer);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "abc");
  EXPECT_EQ(re_read_register(p.get(), buffer, 3, 1), nullptr);
  EXPECT_EQ(read_register(p.get(), 1), "abc");
}

TEST(re_read_register, nothing_after_a_failed_search) {
  compiled p("(a)(b)(c)?d");
  const std::string abd = "abd";
  ASSERT_EQ(re_search(p.get(), as_bytes(abd)), 3);
  EXPECT_EQ(read_register(p.get(), 1), "a");
  EXPECT_EQ(re_search(p.get(), as_bytes("abx")), -1);
  for (std::size_t n = 0; n < 10; ++n) EXPECT_EQ(read_register(p.get(), n), "(null)");
  ASSERT_EQ(re_search(p.get(), as_bytes(abd)), 3);
  EXPECT_EQ(re_search_unanchored(p.get(), as_bytes("xxabx"), nullptr), -1);
  for (std::size_t n = 0; n < 10; ++n) EXPECT_EQ(read_register(p.get(), n), "(null)");
}

// A loop whose body matched nothing is not repeated, so these stop.
TEST(regression, empty_iteration_ends_loop) {
  const search_case cases[] = {
      {"(a*)*", "b", 0},      {"(a*)*", "aab", 2},   {"()*", "x", 0},
      {"(a?)+", "b", 0},      {"(a?)+", "aa", 2},    {"(a|)*b", "aab", 3},
      {"(a*)*b", "aac", -1},  {"a**", "aa", 2},      {"(a?){3}", "", 0},
      {"(a|){3}x", "ax", 2},  {"(\\1)*", "", 0},     {"(a*)+$", "aa", 2},
      {"((a*)*)*", "aaa", 3}, {"(a*){2,5}b", "b", 1}, {"(x?)*y", "xxy", 3},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject);
    compiled p(c.pattern);
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(re_search(p.get(), as_bytes(c.subject)), c.result);
    std::ptrdiff_t offset = 0;
    re_search_unanchored(p.get(), as_bytes(c.subject), &offset);
  }
}

// Each counted loop keeps its own count, also when it holds another one,
// and a loop entered again from outside counts afresh.
TEST(regression, counted_loops_keep_their_own_count) {
  const search_case cases[] = {
      {"(ab+)+", "ab", 2},       {"(ab+)+", "abbab", 5},  {"(a?b)*", "abab", 4},
      {"(a{2}b){2}", "aabaab", 6}, {"(a{2}b){2}", "aab", -1},
      {"(a+b?)+c", "aabac", 5},  {"(x{1,2}y){3}", "xyxxyxy", 7},
      {"((ab)?c)+", "abccabc", 7},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject);
    compiled p(c.pattern);
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(re_search(p.get(), as_bytes(c.subject)), c.result) << re_dump(p.get());
  }
}

// A postfix operator behind a repeated element repeats the element as a
// whole: 'a+{2}' is two runs of a, 'a*?' the optional a*.
TEST(regression, postfix_behind_postfix_matches_as_a_whole) {
  const search_case cases[] = {
      {"a+{2}", "aaa", 3}, {"a+{2}", "a", -1},  {"a*?b", "aab", 3},
      {"a?*", "aa", 2},    {"(a)\\1+", "aaaa", 4}, {"(a)\\1+", "aaa", 2},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject);
    compiled p(c.pattern);
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(re_search(p.get(), as_bytes(c.subject)), c.result) << re_dump(p.get());
  }
}

// A run longer than one string instruction matches as one text.
TEST(regression, long_run_matches_whole) {
  const std::string run(600, 'q');
  compiled p(run);
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(re_search(p.get(), as_bytes(run + "x")), 600);
  EXPECT_EQ(re_search(p.get(), as_bytes(run.substr(1))), -1);
  std::ptrdiff_t offset = 0;
  EXPECT_EQ(re_search_unanchored(p.get(), as_bytes("qq" + run), &offset), 600);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(re_search_unanchored(p.get(), as_bytes("x" + run), &offset), 600);
  EXPECT_EQ(offset, 1);
}

// '+' and '{m,}' have no maximum (the byte code's 65535 stands for none);
// '{65535}' is still exactly that many. Deep backtracking grows the stacks.
TEST(re_search, plus_has_no_maximum) {
  const std::string many(70000, 'a');
  for (const char* pattern : {"a+", "a{1,}", "(a)+", "(a{2,}b?)+"}) {
    compiled p(pattern);
    EXPECT_EQ(re_search(p.get(), as_bytes(many)), 70000) << pattern;
  }
  compiled exact("a{65535}");
  EXPECT_EQ(re_search(exact.get(), as_bytes(many)), 65535);
  compiled bounded("(a{1,3}){2,4}");
  EXPECT_EQ(re_search(bounded.get(), as_bytes(many)), 12);
  compiled q("(a|b)*c");
  EXPECT_EQ(re_search(q.get(), as_bytes(std::string(50000, 'a') + "c")), 50001);
}

// When a stack cannot grow, the search does not pass for one without a
// match: it throws, as every other allocation failure of the run does, and
// the program serves the next search as before.
TEST(regression, stack_growth_failure_throws) {
  compiled p("(a)*b");
  const std::string subject = std::string(5000, 'a') + "b";
  re_scratch_t* scratch = re_scratch_create();
  ASSERT_NE(scratch, nullptr);
  compiled q("(a|b)*c");
  ASSERT_NE(q.get(), nullptr);
  {
    failing_alloc fail(1, true);
    std::ptrdiff_t offset = 5;
    EXPECT_THROW(re_search(p.get(), as_bytes(subject)), std::bad_alloc);
    EXPECT_THROW(re_search_unanchored(p.get(), as_bytes(subject), &offset), std::bad_alloc);
    // Register-free searches take (a)* at a stretch and need no stack for
    // it; a choice inside the loop needs one per byte.
    EXPECT_THROW(re_search_with(scratch, q.get(), as_bytes(subject)), std::bad_alloc);
  }
  re_scratch_destroy(scratch);
  EXPECT_EQ(re_search(p.get(), as_bytes(subject)), 5001);
  // Once grown, the stacks serve without allocating.
  failing_alloc fail(1, true);
  EXPECT_EQ(re_search(p.get(), as_bytes(subject)), 5001);
  EXPECT_EQ(fail.calls(), 0);
}

// A loop of one byte is taken at a stretch and gives its bytes back one at
// a time, longest first; the plain machine, which steps through it, agrees
// on the result and the registers, anchored and unanchored.
TEST(re_search, one_byte_loops_give_back_bytes) {
  struct run_case {
    std::string pattern;
    std::string subject;
    std::ptrdiff_t result;
    std::string register1;
  };
  const run_case cases[] = {
      {"a*a", "aaaa", 4, "(null)"},
      {".*>x", "a>b>xc", 5, "(null)"},
      {"(.*)b", "abab", 4, "aba"},
      {"([ab]*)ab", "ababab", 6, "abab"},
      {".*", "ab\ncd", 2, "(null)"},
      {"x*$", "xxx\n", 4, "(null)"},
      {"x*", "", 0, "(null)"},
      {"[^<]*<(.)", "ab<cd<e", 4, "c"},
      {"[^\n]*x", "axbxc\n", 4, "(null)"},
      {"(a*)*b", "aab", 3, ""},
      // The third repetition opens register 1 before it fails, and
      // backtracking does not undo that.
      {"(a[^c]*)+c", "ababc", 5, "(null)"},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject);
    compiled p(c.pattern);
    ASSERT_NE(p.get(), nullptr);
    const std::string later = "<" + c.subject;  // a match may begin later
    std::ptrdiff_t offset[2] = {0, 0};
    std::ptrdiff_t unanchored[2] = {0, 0};
    std::string later_register[2];
    for (int plain = 0; plain < 2; ++plain) {
      re_scratch_set_fast_paths(re_default_scratch(p.get()), plain == 0);
      EXPECT_EQ(re_search(p.get(), as_bytes(c.subject)), c.result);
      EXPECT_EQ(read_register(p.get(), 1), c.register1);
      unanchored[plain] = re_search_unanchored(p.get(), as_bytes(later), &offset[plain]);
      later_register[plain] = read_register(p.get(), 1);
    }
    EXPECT_EQ(unanchored[0], unanchored[1]);
    EXPECT_EQ(offset[0], offset[1]);
    EXPECT_EQ(later_register[0], later_register[1]);
  }
}

// A stretch of any length is one entry of the stack however far it gives
// back: a long subject needs no stack that grows with it.
TEST(re_search, long_stretches_give_back) {
  const std::string many(200000, 'a');
  compiled give_one("a*a");
  EXPECT_EQ(re_search(give_one.get(), as_bytes(many)), 200000);
  compiled give_all(".*b");
  EXPECT_EQ(re_search(give_all.get(), as_bytes(many)), -1);
  EXPECT_LE(give_all.get()->scratch->run_stack.length, 2u);
  compiled kept("([^b]*)b?$");
  EXPECT_EQ(re_search(kept.get(), as_bytes(many)), 200000);
  EXPECT_EQ(read_register(kept.get(), 1).size(), many.size());
}

// A stretch that cannot save its choices throws, as any stack growth that
// fails does; the next search succeeds.
TEST(regression, run_save_failure_throws) {
  compiled p("a*a");
  {
    failing_alloc fail(1, true);
    EXPECT_THROW(re_search(p.get(), as_bytes("aaa")), std::bad_alloc);
  }
  EXPECT_EQ(re_search(p.get(), as_bytes("aaa")), 3);
}

// A program that was never searched has no registers to give.
TEST(re_read_register, nothing_before_the_first_search) {
  compiled p("(a)");
  unsigned char buffer[8];
  EXPECT_EQ(re_read_register(p.get(), buffer, sizeof buffer, 1), nullptr);
  EXPECT_EQ(re_read_register(p.get(), nullptr, 0, 0), nullptr);
}

// Programs whose matches can begin the same way share one table of start
// facts, which outlives any one of them; many different ones all keep
// their own.
TEST(re_start, shared_between_programs) {
  re_prog_t* a = re_compile(as_bytes("x[yz]"));
  re_prog_t* b = re_compile(as_bytes("x+"));
  re_prog_t* c = re_compile(as_bytes("y"));
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(re_start(a), re_start(b));
  EXPECT_NE(re_start(a), re_start(c));
  re_destroy(a);
  EXPECT_NE(re_start(b)->first['x'], 0);
  EXPECT_EQ(re_start(b)->first['y'], 0);
  EXPECT_EQ(re_search(b, as_bytes("xxy")), 2);
  re_destroy(b);
  re_destroy(c);

  std::vector<re_prog_t*> programs;
  for (int byte = 1; byte < 256; ++byte) {
    const char pattern[] = {'\\', static_cast<char>(byte), '\0'};
    if (byte == '\n' || (byte >= '0' && byte <= '9')) continue;
    programs.push_back(re_compile(as_bytes(pattern)));
    ASSERT_NE(programs.back(), nullptr) << byte;
  }
  for (re_prog_t* p : programs) {
    const re_start_info* info = re_start(p);
    int set = 0;
    for (int byte = 0; byte < 256; ++byte) set += info->first[byte] != 0;
    EXPECT_EQ(set, 1);
    EXPECT_EQ(info->nullable, 0);
  }
  for (std::size_t i = 0; i < programs.size(); i += 2) re_destroy(programs[i]);
  for (std::size_t i = 1; i < programs.size(); i += 2) {
    EXPECT_EQ(re_search(programs[i], static_cast<const unsigned char*>(
                                         programs[i]->code.data) + 2),
              1);
    re_destroy(programs[i]);
  }
}

TEST(re_search, unknown_opcode_is_an_internal_error) {
  compiled p("ab");
  static_cast<unsigned char*>(p.get()->code.data)[0] = 0x2A;
  re_scratch_set_fast_paths(re_default_scratch(p.get()), false);
  testing::internal::CaptureStdout();
  try {
    re_search(p.get(), as_bytes("ab"));
    ADD_FAILURE() << "no internal error";
  } catch (const re_internal_error& e) {
    EXPECT_EQ(e.opcode, 0x2A);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown opcode 2a\n");
}

// What a program records about where its matches can begin.
TEST(re_start, first_bytes_and_empty_matches) {
  struct start_case {
    std::string pattern;
    std::string first;  // bytes that must be in first[]
    std::string not_first;
    bool nullable;
  };
  const start_case cases[] = {
      {"abc", "a", "bc\n", false},
      {"a|b", "ab", "c", false},
      {"a*b", "ab", "c", false},
      {"a+", "a", "b", false},
      {"a{0,2}", "a", "", true},
      {"[x-z]", "xyz", "aw", false},
      {"[^a]", "b\n", "a", false},
      {".", "x", "\n", false},
      {"(a)?b", "ab", "c", false},
      {"\\n", "\n", "n", false},
      {"^x", "x", "y", false},
      {"x|", "x", "", true},
      {"()*a", "a", "b", false},
      {"(a*)*b", "ab", "c", false},
  };
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.pattern);
    compiled p(c.pattern);
    const re_start_info* info = re_start(p.get());
    ASSERT_NE(info, nullptr);
    for (unsigned char b : c.first) EXPECT_NE(info->first[b], 0) << b;
    for (unsigned char b : c.not_first) EXPECT_EQ(info->first[b], 0) << b;
    EXPECT_EQ(info->nullable != 0, c.nullable);
  }
  compiled eol("$");
  EXPECT_EQ(re_start(eol.get())->nullable, 0);
  EXPECT_NE(re_start(eol.get())->first['\n'], 0);
  EXPECT_NE(re_start(eol.get())->first[0], 0);  // at the subject's end
  EXPECT_EQ(re_start(nullptr), nullptr);
}

}  // namespace
