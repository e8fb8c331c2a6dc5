// regex/compile_test.cpp -- re_compile: the exact bytes of programs, the
// syntax errors and their messages, and the limits of the byte code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dynarray/test_alloc.h"
#include "regex/program.h"
#include "regex/regex.h"

namespace {

// Taken before any test runs: the message before the first failure.
const unsigned char* const error_at_start = re_error_string;

const unsigned char* as_bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

std::vector<unsigned char> program_bytes(const re_prog_t* p) {
  const unsigned char* code = static_cast<const unsigned char*>(p->code.data);
  return std::vector<unsigned char>(code, code + p->code_length);
}

std::string error_text() {
  return re_error_string == nullptr
             ? std::string("(none)")
             : std::string(reinterpret_cast<const char*>(re_error_string));
}

// One row: a pattern and the exact bytes it compiles to, ro_end included.
struct compile_case {
  std::string pattern;
  std::vector<unsigned char> code;
};

const compile_case compile_cases[] = {
    {"", {0x0D}},
    {"abc", {0x01, 0x03, 'a', 'b', 'c', 0x0D}},
    {"ab*", {0x01, 0x01, 'a', 0x05, 0x00, 0x09, 0x01, 0x01, 'b', 0x04, 0xFF,
             0xFA, 0x0D}},
    {"ab?", {0x06, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 'a', 'b',
             0x04, 0xFF, 0xF5, 0x0D}},
    {"a+", {0x06, 0x00, 0x0D, 0x00, 0x01, 0xFF, 0xFF, 0x01, 0x01, 'a', 0x04,
            0xFF, 0xF6, 0x0D}},
    {"x{2,3}", {0x06, 0x00, 0x0D, 0x00, 0x02, 0x00, 0x03, 0x01, 0x01, 'x',
                0x04, 0xFF, 0xF6, 0x0D}},
    {"a{2,}", {0x06, 0x00, 0x0D, 0x00, 0x02, 0xFF, 0xFF, 0x01, 0x01, 'a', 0x04,
               0xFF, 0xF6, 0x0D}},
    {"a{,3}", {0x06, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x03, 0x01, 0x01, 'a', 0x04,
               0xFF, 0xF6, 0x0D}},
    {"a{3}", {0x06, 0x00, 0x0D, 0x00, 0x03, 0x00, 0x03, 0x01, 0x01, 'a', 0x04,
              0xFF, 0xF6, 0x0D}},
    {"a|b", {0x05, 0x00, 0x09, 0x01, 0x01, 'a', 0x04, 0x00, 0x06, 0x01, 0x01,
             'b', 0x0D}},
    {"^a|b", {0x02, 0x05, 0x00, 0x09, 0x01, 0x01, 'a', 0x04, 0x00, 0x06, 0x01,
              0x01, 'b', 0x0D}},
    {"a|b$", {0x05, 0x00, 0x09, 0x01, 0x01, 'a', 0x04, 0x00, 0x07, 0x01, 0x01,
              'b', 0x03, 0x0D}},
    {"a*|b", {0x05, 0x00, 0x0F, 0x05, 0x00, 0x09, 0x01, 0x01, 'a', 0x04, 0xFF,
              0xFA, 0x04, 0x00, 0x06, 0x01, 0x01, 'b', 0x0D}},
    {"(a|b)*c", {0x05, 0x00, 0x16, 0x08, 0x01, 0x05, 0x00, 0x09, 0x01, 0x01,
                 'a', 0x04, 0x00, 0x06, 0x01, 0x01, 'b', 0x09, 0x01, 0x04, 0xFF,
                 0xED, 0x01, 0x01, 'c', 0x0D}},
    {"(a)", {0x08, 0x01, 0x01, 0x01, 'a', 0x09, 0x01, 0x0D}},
    {"(a)\\1", {0x08, 0x01, 0x01, 0x01, 'a', 0x09, 0x01, 0x0C, 0x01, 0x0D}},
    {"\\6", {0x0C, 0x06, 0x0D}},
    {"[a-c]", {0x0A, 0x03, 'a', 'b', 'c', 0x0D}},
    {"[^]a]", {0x0B, 0x02, ']', 'a', 0x0D}},
    {"[]]", {0x0A, 0x01, ']', 0x0D}},
    {"[a-]", {0x0A, 0x02, 'a', '-', 0x0D}},
    {"$", {0x03, 0x0D}},
    {"^", {0x02, 0x0D}},
    {"a$b", {0x01, 0x03, 'a', '$', 'b', 0x0D}},
    {"a^", {0x01, 0x02, 'a', '^', 0x0D}},
    {"\\01", {0x0C, 0x01, 0x01, 0x01, '1', 0x0D}},
    // Ten groups: registers for the first eight, the last two only group.
    {"((((((((((a))))))))))",
     {0x08, 1, 0x08, 2, 0x08, 3, 0x08, 4, 0x08, 5, 0x08, 6, 0x08, 7, 0x08, 8,
      0x01, 0x01, 'a', 0x09, 8, 0x09, 7, 0x09, 6, 0x09, 5, 0x09, 4, 0x09, 3,
      0x09, 2, 0x09, 1, 0x0D}},
    // '{' repeats the whole run, as '?' does; '\{' before it is a literal
    // brace that still splits the run in front of it.
    {"ab{2}", {0x06, 0x00, 0x0E, 0x00, 0x02, 0x00, 0x02, 0x01, 0x02, 'a', 'b',
               0x04, 0xFF, 0xF5, 0x0D}},
    {"xa\\{", {0x01, 0x01, 'x', 0x01, 0x02, 'a', '{', 0x0D}},
    {"a|", {0x05, 0x00, 0x09, 0x01, 0x01, 'a', 0x04, 0x00, 0x03, 0x0D}},
    // A postfix operator behind a reference repeats the element before it
    // together with the reference.
    {"(a)b\\1*", {0x08, 0x01, 0x01, 0x01, 'a', 0x09, 0x01, 0x05, 0x00, 0x0B,
                  0x01, 0x01, 'b', 0x0C, 0x01, 0x04, 0xFF, 0xF8, 0x0D}},
    // Escapes, in and out of lists.
    {"a\\n\\t\\.", {0x01, 0x04, 'a', 10, 9, '.', 0x0D}},
    {"[\\]\\n\\-]", {0x0A, 0x03, ']', 10, '-', 0x0D}},
    {"[Z-\\]", {0x0A, 0x03, 'Z', '[', '\\', 0x0D}},  // a range's end is literal
    // Repeat counts and register numbers are read as strtol reads them.
    {"a{0x10}", {0x06, 0x00, 0x0D, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 'a',
                 0x04, 0xFF, 0xF6, 0x0D}},
    {"a{010,}", {0x06, 0x00, 0x0D, 0x00, 0x08, 0xFF, 0xFF, 0x01, 0x01, 'a',
                 0x04, 0xFF, 0xF6, 0x0D}},
    {"\\0x5", {0x0C, 0x05, 0x01, 0x02, 'x', '5', 0x0D}},
    {"a{5,\\}", {0x06, 0x00, 0x0D, 0x00, 0x05, 0xFF, 0xFF, 0x01, 0x01, 'a',
                 0x04, 0xFF, 0xF6, 0x0D}},
    {"a{5\\}", {0x06, 0x00, 0x0D, 0x00, 0x05, 0x00, 0x05, 0x01, 0x01, 'a',
                0x04, 0xFF, 0xF6, 0x0D}},
    {"a{,}", {0x06, 0x00, 0x0D, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x01, 'a', 0x04,
              0xFF, 0xF6, 0x0D}},
};

TEST(re_compile, emits_expected_code) {
  for (const compile_case& c : compile_cases) {
    SCOPED_TRACE(c.pattern);
    re_prog_t* p = re_compile(as_bytes(c.pattern));
    ASSERT_NE(p, nullptr) << error_text();
    EXPECT_EQ(program_bytes(p), c.code) << re_dump(p);
    re_destroy(p);
  }
}

TEST(re_compile, start_of_line_only_only_for_leading_caret) {
  for (const char* pattern : {"^a|b", "^", "a^", "b", "(^a)"}) {
    SCOPED_TRACE(pattern);
    re_prog_t* p = re_compile(as_bytes(pattern));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->start_of_line_only != 0, pattern[0] == '^');
    re_destroy(p);
  }
}

// The prefix table of the unanchored search is made with the program, so a
// search never writes to the program.
// A leading literal is skipped to in an unanchored search: by memchr when
// it is one byte, through a prefix table, made by the first such search,
// when it is longer.
TEST(re_compile, prefix_table_only_for_a_leading_literal) {
  const struct {
    const char* pattern;
    bool literal;  // a leading literal
    bool table;    // of two bytes or more
    std::ptrdiff_t length, offset;  // of the unanchored search in "xxab"
  } cases[] = {{"ab*", true, false, 2, 2}, {"abc.*", true, true, -1, -1},
               {"ab?", false, false, 0, 0},  {"a|b", false, false, 1, 2},
               {"(a)", false, false, 1, 2},  {"^a", false, false, -1, -1}};
  for (const auto& [pattern, literal, table, length, at] : cases) {
    SCOPED_TRACE(pattern);
    re_prog_t* p = re_compile(as_bytes(pattern));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->initialised_table != 0, literal);
    EXPECT_EQ(p->table, nullptr);
    std::ptrdiff_t offset = -2;
    EXPECT_EQ(re_search_unanchored(p, as_bytes("xxab"), &offset), length);
    EXPECT_EQ(offset, at);
    EXPECT_EQ(p->table != nullptr, table);
    re_destroy(p);
  }
}

// One row: a pattern that does not compile and the message it leaves.
struct error_case {
  std::string pattern;
  const char* message;
};

const error_case error_cases[] = {
    {"*a", "Must preceed * with a regular expression"},
    {"+a", "Must preceed + with a regular expression"},
    {"(?)", "Must preceed ? with a regular expression"},
    {"{2}", "Must preceed { with a regular expression"},
    {"|a", "Must preceed | with a regular expression"},
    {"(|a)", "Must preceed | with a regular expression"},
    {"a||b", "Must preceed | with a regular expression"},
    {"^*", "Must preceed * with a regular expression"},
    {"\\1*", "Must preceed * with a regular expression"},
    {"a{5", "End of string not expected in {"},
    {"a{5,7", "End of string not expected in {"},
    {"a{5,", "Expecting } after {[number],[number"},
    {"a{5,7x", "Expecting } after {[number],[number"},
    {"a{", "Number or , expected after {"},
    {"a{}", "Number or , expected after {"},
    {"a{5x}", "Number or , expected after {<number>,"},
    {"[a-a]", "First character in range selection is less than second"},
    {"[z-a]", "First character in range selection is less than second"},
    {"[a-", "Range selection without final range"},
    {"[a", "End of string encountered inside ["},
    {"[\\", "End of string encountered inside ["},
    {"[", "End of string encountered inside ["},
    {"[^", "End of string encountered inside ["},
    {"a\\", "End of string encountered immediately after escape character (\\)"},
    {"a\\\n", "Return encountered immediately after escape character (\\)"},
    {"\\0", "Invalid number for register \\<number>"},
    {"\\10", "Invalid number for register \\<number>"},
    {"\\12", "Invalid number for register \\<number>"},
    {"(a", "Unmatched ( at end of regular expression"},
    {"((a)", "Unmatched ( at end of regular expression"},
    {"a)", "Unmatched )"},
    // Limits of the byte code.
    {"[a\x01-\xff]", "List in [ holds more than 255 characters"},
    {"a{65536}", "Repeat count in { greater than 65535"},
    {"a{1,70000}", "Repeat count in { greater than 65535"},
    {"a{99999999999999999999999}", "Repeat count in { greater than 65535"},
    {"(" + std::string(40000, 'a') + ")*",
     "Regular expression too long: a jump spans more than 32767 bytes"},
    {"x|" + std::string(40000, 'a') + "|y",
     "Regular expression too long: a jump spans more than 32767 bytes"},
};

TEST(re_compile, reports_syntax_errors) {
  for (const error_case& c : error_cases) {
    SCOPED_TRACE(c.pattern.substr(0, 40));
    re_prog_t* p = re_compile(as_bytes(c.pattern));
    EXPECT_EQ(p, nullptr) << re_dump(p);
    re_destroy(p);
    EXPECT_EQ(error_text(), c.message);
  }
}

TEST(re_error_string, null_until_first_error_and_kept_by_success) {
  EXPECT_EQ(error_at_start, nullptr);
  ASSERT_EQ(re_compile(as_bytes("a)")), nullptr);
  const unsigned char* message = re_error_string;
  re_prog_t* p = re_compile(as_bytes("abc"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(re_error_string, message);
  re_destroy(p);
}

TEST(re_compile, list_of_255_bytes_is_the_largest) {
  re_prog_t* p = re_compile(as_bytes("[\x01-\xff]"));
  ASSERT_NE(p, nullptr) << error_text();
  EXPECT_EQ(static_cast<unsigned char*>(p->code.data)[1], 255);
  re_destroy(p);
  p = re_compile(as_bytes("a{65535}"));
  EXPECT_NE(p, nullptr) << error_text();
  re_destroy(p);
}

// A run longer than a string instruction holds goes on in the next one,
// and a '?' behind it still repeats the whole run.
TEST(re_compile, long_run_splits_into_string_instructions) {
  const std::string run(300, 'a');
  re_prog_t* p = re_compile(as_bytes(run));
  ASSERT_NE(p, nullptr);
  std::vector<unsigned char> want = {0x01, 255};
  want.insert(want.end(), 255, 'a');
  want.push_back(0x01);
  want.push_back(45);
  want.insert(want.end(), 45, 'a');
  want.push_back(0x0D);
  EXPECT_EQ(program_bytes(p), want);
  re_destroy(p);

  p = re_compile(as_bytes(run + "?"));
  ASSERT_NE(p, nullptr);
  const unsigned char* code = static_cast<unsigned char*>(p->code.data);
  EXPECT_EQ(code[0], ro_push_fail_count_vec);
  EXPECT_EQ(re_read_distance(code, 1), 7 + 257 + 47 + 3);
  re_destroy(p);
}

// A postfix operator directly behind a repeated element repeats the whole
// loop: the second loop instruction goes in front of the first.
TEST(regression, postfix_behind_postfix_repeats_the_loop) {
  const compile_case cases[] = {
      {"a**", {0x05, 0x00, 0x0F, 0x05, 0x00, 0x09, 0x01, 0x01, 'a', 0x04, 0xFF,
               0xFA, 0x04, 0xFF, 0xF4, 0x0D}},
      {"a+?", {0x06, 0x00, 0x17, 0x00, 0x00, 0x00, 0x01, 0x06, 0x00, 0x0D, 0x00,
               0x01, 0xFF, 0xFF, 0x01, 0x01, 'a', 0x04, 0xFF, 0xF6, 0x04, 0xFF,
               0xEC, 0x0D}},
      {"a*\\1*", {0x05, 0x00, 0x11, 0x05, 0x00, 0x09, 0x01, 0x01, 'a', 0x04,
                  0xFF, 0xFA, 0x0C, 0x01, 0x04, 0xFF, 0xF2, 0x0D}},
  };
  for (const compile_case& c : cases) {
    SCOPED_TRACE(c.pattern);
    re_prog_t* p = re_compile(as_bytes(c.pattern));
    ASSERT_NE(p, nullptr) << error_text();
    EXPECT_EQ(program_bytes(p), c.code) << re_dump(p);
    re_destroy(p);
  }
}

TEST(re_compile, null_pattern_gives_null) { EXPECT_EQ(re_compile(nullptr), nullptr); }

}  // namespace

namespace {

// Whichever allocation of the code, the parse stack or the machine's stacks
// fails, re_compile gives nullptr, frees what it had and leaves the message
// of the latest syntax error alone.
TEST(re_compile, allocation_failure_gives_null) {
  ASSERT_EQ(re_compile(as_bytes("(")), nullptr);
  const unsigned char* message = re_error_string;
  int calls = 0;
  {
    failing_alloc count(1000000);
    re_destroy(re_compile(as_bytes("(a|b)*c[x-z]{2}")));
    calls = count.calls();
  }
  ASSERT_GT(calls, 3);
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    failing_alloc fail(n);
    EXPECT_EQ(re_compile(as_bytes("(a|b)*c[x-z]{2}")), nullptr);
    EXPECT_EQ(re_error_string, message);
  }
}

}  // namespace
