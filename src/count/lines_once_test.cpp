// Lines that several regions take: a physical line counts once as code
// however many regions inside one line region of the base count it, the
// end of an alternative region is code of its line, and a comment that is
// a string takes escapes.
#include <gtest/gtest.h>

#include <string>

#include "count/test_support.h"

namespace {

using lines_once = count_fixture;

// Strings in backquotes over lines, counted line by line in a mode of
// their own, as the shipped profile counts Go's raw strings.
description* add_raw_strings(test_model& m) {
  description* d = m.add("x");
  alt_mode* raw = m.add_mode(d);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, any("//"), any("\n"));
  m.pair(&d->mode->alternate, any("`"), any("`"));
  m.pair(&raw->line, any(""), any("\n|`"));
  m.pair(&raw->escape, at_l("[ \t]*"), any(""));
  return d;
}

TEST_F(lines_once, end_of_an_alternative_at_the_first_column_is_code) {
  test_model m;
  add_raw_strings(m);
  const count_result r = count(m, "a.x", "a `x\n`, y\n");
  EXPECT_EQ(r.code, 2u);
  EXPECT_EQ(r.out,
            "Line 1:\na `x\n\n"
            "Start line 1 in column 0\n"
            "Start alternative in column 2\n"
            "Start line 1 in column 3\n"
            "Start escape in column 3\n"
            "End escape in column 3\n"
            "End line 1 in column 4\n"
            "Line 2:\n`, y\n\n"
            "End alternative in column 0\n"
            "Line 2 counted at the end of the alternative\n"
            "Source line counted already - not counted\n"
            "End line 2 in column 4\n"
            "Code: 2 Comments: 0\n");
  // Alone on its line, and as the file's last bytes.
  EXPECT_EQ(count(m, "a.x", "a `x\n`\n").code, 2u);
  EXPECT_EQ(count(m, "a.x", "a `x\n`").code, 2u);
  // The end after blanks is found by the mode's line region, as ever.
  EXPECT_EQ(count(m, "a.x", "a `x\n  `\n").code, 2u);
}

TEST_F(lines_once, a_line_counts_once_however_many_regions_take_it) {
  test_model m;
  add_raw_strings(m);
  struct {
    const char* text;
    uint64_t comments, code;
  } const cases[] = {
      // The closing line holds code, a second string that runs on and a
      // comment: each of the three lines once.
      {"a `x\ny` `z\nw` b // c\n", 1, 3},
      // A string that closes on its line, then another one over lines.
      {"`a` `b\nc`\n", 0, 2},
      // Blank lines inside the string stay blank.
      {"a `x\n\ny`\n", 0, 2},
  };
  for (const auto& c : cases) {
    const count_result r = count(m, "a.x", c.text);
    EXPECT_EQ(r.comments, c.comments) << c.text;
    EXPECT_EQ(r.code, c.code) << c.text;
  }
  // Line regions side by side on the base each count: a profile whose
  // lines end at a statement's terminator counts statements.
  test_model s;
  description* d = s.add("x");
  s.pair(&d->mode->line, any("[^ \n]"), any(";"));
  EXPECT_EQ(count(s, "a.x", "a; b; c;\n").code, 3u);
}

TEST_F(lines_once, comment_that_is_a_string_takes_escapes) {
  test_model m;
  description* d = m.add("x");
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, any("/\\*"), any("\\*/"));
  m.pair(&d->mode->comment, any("\"\"\""), any("\"\"\""));
  m.pair(&d->mode->escape, any("\\\\."), any(""));
  const count_result r = count(m, "a.x", "\"\"\"a\\\"\"\" b\"\"\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.out,
            "Line 1:\n\"\"\"a\\\"\"\" b\"\"\"\n\n"
            "Start comment line 1 in column 0\n"
            "Start escape in column 4\n"
            "End escape in column 6\n"
            "End comment in column 10\n"
            "Start line 1 in column 13\n"
            "Source line empty - not counted\n"
            "End line 0 in column 13\n"
            "Code: 0 Comments: 1\n");
  struct {
    const char* text;
    uint64_t comments, code;
  } const cases[] = {
      // Over lines, with an escaped quote on the second; the escape is no
      // code, and the line region that opened the comment counts once.
      {"x = \"\"\"a\nb \\\"\"\"\nc\"\"\" y\nz\n", 3, 2},
      // A backslash at a line's end takes the newline; the next line still
      // counts as a comment line.
      {"\"\"\"a\\\nb\"\"\"\n", 2, 0},
      // An escaped backslash does not hide the end.
      {"\"\"\"a\\\\\"\"\" b\n", 1, 1},
      // A comment between different markers takes no escape: C:\*/ ends.
      {"/* C:\\*/ x\n", 1, 1},
  };
  for (const auto& c : cases) {
    const count_result q = count(m, "a.x", c.text);
    EXPECT_EQ(q.err, "") << c.text;
    EXPECT_EQ(q.comments, c.comments) << c.text;
    EXPECT_EQ(q.code, c.code) << c.text;
  }
}

// A comment bound to a line's start past its blanks, whose start ends with
// the literal its end is, takes the escapes too; one whose start ends
// otherwise takes none, and ends at \""".
TEST_F(lines_once, start_bound_string_comment_takes_escapes) {
  const struct {
    const char* start;
    const char* text;
    uint64_t comments, code;
  } cases[] = {
      {"[ \t]*\"\"\"", "  \"\"\"xa \\\"\"\" b\nc\"\"\"\nx\n", 2, 1},
      {"[ \t]*[rR]\"\"\"", "  r\"\"\"xa \\\"\"\" b\nc\"\"\"\nx\n", 2, 1},
      {"[ \t]*\"\"\"x", "  \"\"\"xa \\\"\"\" b\nc\"\"\"\nx\n", 1, 3},
  };
  for (const auto& c : cases) {
    test_model m;
    description* d = m.add("x");
    m.pair(&d->mode->line, any(""), any("\n"));
    m.pair(&d->mode->comment, at_s(c.start), any("\"\"\""));
    m.pair(&d->mode->escape, any("\\\\."), any(""));
    const count_result r = count(m, "a.x", c.text);
    EXPECT_EQ(r.err, "") << c.start;
    EXPECT_EQ(r.comments, c.comments) << c.start;
    EXPECT_EQ(r.code, c.code) << c.start;
  }
}

}  // namespace
