// report/template_test.cpp -- match and print_report on templates in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/report.h"

namespace {

// One row: the text behind a pattern line's sign, a name, the result.
struct match_case {
  const char* pattern;
  const char* name;
  int result;
};

const match_case match_cases[] = {
    {"*.c", "src\\foo.c", 1},
    {"*.c", "foo.cpp", 0},
    {"*.c", "c.c", 1},
    {"a*b*c", "aXbYc", 1},
    {"f?o*", "FOO.BAS", 1},
    {"foo.bas", "FOO.BAS", 1},
    {"foo", "foo.c", 0},
    {"*", "anything at all", 1},
    {"*", "", 1},
    {"**", "abc", 1},
    {"*.c*", "a.c", 1},
    {"*.", "MAKEFILE.", 1},
    {"*.c remark", "foo.c", 1},
    {"*.c remark", "foo.cx", 0},
    // A star backtracks: these need a later split than the first that fits.
    {"*.c", "a.c.c", 1},
    {"*x", "xx", 1},
    {"*ab", "aab", 1},
    {"*abc", "ababc", 1},
    {"x**", "x", 1},
    {"*a*b", "aaaab", 1},
    {"*a*b", "aaaa", 0},
    // '?' takes exactly one character; case is ignored on both sides.
    {"?", "", 0},
    {"??", "a", 0},
    {"a?c", "A/C", 1},
    {"*.C", "x.c", 1},
    // '\', '/' and ':' are ordinary; a star crosses them.
    {"*\\foo.c", "c:\\src\\foo.c", 1},
    {"src/*.h", "src/a/b.h", 1},
    // The line end ends the pattern; a line read whole keeps its '\n'.
    {"*.c\n", "foo.c", 1},
    {"foo.c\n", "foo.cc", 0},
    // While the name lasts a space is compared; afterwards it ends the pattern.
    {"my file.c", "my file.c", 1},
    {"my file.c", "my", 1},
    {"my file.c", "my f", 0},
    {"*a ab", "a a", 1},
    {"*a b*c", "a ba", 1},
    // Nothing behind the sign, or a space right behind it, selects no file.
    {"", "foo.c", 0},
    {" remark", "foo.c", 0},
};

TEST(match, follows_table) {
  for (const match_case& c : match_cases) {
    SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" name \"" + c.name +
                 "\"");
    EXPECT_EQ(match(c.pattern, c.name), c.result);
  }
}

// Many stars against a name that almost fits must not take exponential time;
// this finishes at once with the single backtracking point.
TEST(match, many_stars_stay_polynomial) {
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  const std::string name(2000, 'a');
  EXPECT_EQ(match(pattern.c_str(), name.c_str()), 0);
  EXPECT_EQ(match(pattern.c_str(), (name + "b").c_str()), 1);
}

// Runs print_report over `tpl` with the given files on `counts` and returns
// what it wrote to `output`.
struct file_entry {
  std::string name;
  uint64_t lines, comments, code;
};

class print_report_test : public ::testing::Test {
 protected:
  void TearDown() override { reset_globals(); }

  void set_counts(const std::vector<file_entry>& files) {
    entries_.clear();
    names_.clear();
    entries_.reserve(files.size());
    names_.reserve(files.size());
    for (const file_entry& f : files) {
      names_.push_back(f.name);
      entries_.push_back(
          {nullptr, names_.back().data(), f.lines, f.comments, f.code});
    }
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i)
      entries_[i].next = &entries_[i + 1];
    counts = entries_.empty() ? nullptr : &entries_.front();
    counts_tail = entries_.empty() ? nullptr : &entries_.back();
  }

  std::string run(const std::string& tpl) {
    std::FILE* in = std::tmpfile();
    EXPECT_NE(in, nullptr);
    std::fwrite(tpl.data(), 1, tpl.size(), in);
    std::rewind(in);
    char* buf = nullptr;
    std::size_t size = 0;
    output = open_memstream(&buf, &size);
    print_report(in);
    std::fclose(output);
    output = nullptr;
    std::fclose(in);
    std::string written(buf, size);
    std::free(buf);
    return written;
  }

  std::vector<std::string> names_;
  std::vector<sym_list> entries_;
};

std::string block(long files, long lines, long comments, long code) {
  return "Total Number of Files: " + std::to_string(files) +
         "\n   Physical Lines: " + std::to_string(lines) +
         "\n   Lines of Comments: " + std::to_string(comments) +
         "\n   Number of Source Lines of Code: " + std::to_string(code) + "\n";
}

const std::vector<file_entry> three_files = {
    {"src\\a.c", 100, 20, 70},
    {"src\\b.cpp", 50, 5, 40},
    {"inc\\a.h", 10, 2, 6},
};

TEST_F(print_report_test, empty_template_writes_only_form_feed) {
  set_counts(three_files);
  EXPECT_EQ(run(""), "\f");
}

TEST_F(print_report_test, template_without_patterns_is_copied) {
  set_counts(three_files);
  const std::string tpl = "Heading\n\n +*.c is text: a space comes first\nlast";
  EXPECT_EQ(run(tpl), tpl + "\f");
  // Byte for byte, a NUL inside a text line included.
  const std::string with_nul("a\0b\n", 4);
  EXPECT_EQ(run(with_nul), with_nul + "\f");
}

TEST_F(print_report_test, blocks_and_text_lines) {
  set_counts(three_files);
  EXPECT_EQ(run("C files\n"
                "+*.c\n"
                "+*.h\n"
                "after C\n"
                "C++ files\n"
                "+*.cpp\n"
                "between\n"
                "+nothing.x\n"),
            "C files\n" + block(2, 110, 22, 76) + "after C\n" + "C++ files\n" +
                block(1, 50, 5, 40) + "between\n" + block(0, 0, 0, 0) + "\f");
}

// Every entry is tried against every line: a file selected twice counts
// twice, and a '-' line takes away what a '+' line of the block added.
TEST_F(print_report_test, every_entry_against_every_line) {
  set_counts(three_files);
  EXPECT_EQ(run("+*.c\n+src\\*\n-*.cpp\n"), block(2, 200, 40, 140) + "\f");
}

// Subtotals below zero are written as negative numbers, files included.
TEST_F(print_report_test, minus_lines_go_below_zero) {
  set_counts(three_files);
  EXPECT_EQ(run("-*\n"), block(-3, -160, -27, -116) + "\f");
}

// Counts beyond 32 bits are added and printed whole.
TEST_F(print_report_test, subtotals_are_64_bit) {
  set_counts({{"a.c", 4000000000u, 3000000000u, 2500000000u},
              {"b.c", 4000000000u, 3000000000u, 2500000000u}});
  EXPECT_EQ(run("+*.c\n"), block(2, 8000000000, 6000000000, 5000000000) + "\f");
}

// A last line without a line end takes part: a pattern line is applied and
// closes its block, a text line is copied as it stands.
TEST_F(print_report_test, last_line_without_line_end_is_used) {
  set_counts(three_files);
  EXPECT_EQ(run("+*.c"), block(1, 100, 20, 70) + "\f");
  EXPECT_EQ(run("+*.c\n+*.h"), block(2, 110, 22, 76) + "\f");
  EXPECT_EQ(run("+*.c\nend"), block(1, 100, 20, 70) + "end\f");
}

// A CR before the line feed is dropped, so the pattern ends at its line end
// and text lines come out with a plain line feed.
TEST_F(print_report_test, crlf_template_reads_like_lf) {
  set_counts(three_files);
  EXPECT_EQ(run("C\r\n+*.c\r\nend\r\n"),
            "C\n" + block(1, 100, 20, 70) + "end\n\f");
}

// A line of any length is one line: a long remark does not spill into a
// text line, and a long text line is copied whole.
TEST_F(print_report_test, long_lines_are_read_whole) {
  set_counts(three_files);
  const std::string remark(1000, 'r');
  const std::string text(1000, 't');
  EXPECT_EQ(run("+*.c " + remark + "\n" + text + "\n"),
            block(1, 100, 20, 70) + text + "\n\f");
}

// With skip_empty a block whose lines selected no file goes, with the text
// line just before it and the empty line that ends it; other text stays.
TEST_F(print_report_test, skip_empty_leaves_out_blocks_that_selected_nothing) {
  set_counts(three_files);
  skip_empty = 1;
  struct skip_case {
    const char* what;
    std::string tpl;
    std::string report;
  };
  const skip_case cases[] = {
      {"first, middle and last blocks empty",
       "Title\n\nAda\n+*.ada\n\nC\n+*.c\n\nGo\n+*.go\n\nH\n+*.h\n\nZig\n+*.zig\n",
       "Title\n\nC\n" + block(1, 100, 20, 70) + "\nH\n" + block(1, 10, 2, 6) +
           "\n"},
      {"blocks without a blank line between them",
       "Ada\n+*.ada\nC\n+*.c\nGo\n+*.go\nH\n+*.h\nZig\n+*.zig\nend\n",
       "C\n" + block(1, 100, 20, 70) + "H\n" + block(1, 10, 2, 6) + "end\n"},
      {"an ending line that is not empty stays",
       "Ada\n+*.ada\n(more)\n\nC\n+*.c\n",
       "(more)\n\nC\n" + block(1, 100, 20, 70)},
      {"a block without a heading",
       "+*.ada\n\n+*.c\n", block(1, 100, 20, 70)},
      {"a block that selected files that cancel out is kept",
       "C\n+*.c\n-*.c\n", "C\n" + block(0, 0, 0, 0)},
      {"every block empty", "A\n+*.ada\n\nB\n+*.bas", ""},
  };
  for (const skip_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.tpl), c.report + "\f");
  }
}

}  // namespace

namespace {

// The shipped template puts each counted file into the block of its language.
TEST_F(print_report_test, shipped_by_language_template) {
  const char* dir = VELTO_SOURCE_DIR;
  std::FILE* in = std::fopen(
      (std::string(dir) + "/templates/by-language.tpl").c_str(), "r");
  ASSERT_NE(in, nullptr);
  std::string tpl;
  for (int c; (c = std::getc(in)) != EOF;) tpl.push_back(static_cast<char>(c));
  std::fclose(in);

  set_counts({{"src/a.c", 10, 1, 8},
              {"src/b.cpp", 20, 2, 16},
              {"src/b.h", 5, 1, 3},
              {"src/c.HPP", 7, 0, 7},
              {"lib/x.cc", 3, 0, 3},
              {"README.", 4, 0, 0}});
  const std::string report = run(tpl);
  EXPECT_NE(report.find("\nC\n" + block(1, 10, 1, 8)), std::string::npos)
      << report;
  EXPECT_NE(report.find("\nC++\n" + block(4, 35, 3, 29)),
            std::string::npos)
      << report;
}

}  // namespace
