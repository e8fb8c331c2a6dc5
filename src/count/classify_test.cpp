// Line classification: small files counted against models built in code,
// with their counts and, where it shows the behaviour, their exact trace.
#include <gtest/gtest.h>

#include <string>

#include "count/test_support.h"

namespace {

using classify = count_fixture;

// A file of the example mode: its text, its counts and, when not null, the
// whole trace that counting it prints.
struct file_case {
  const char* what;
  std::string text;
  uint64_t lines, comments, code;
  const char* trace;
};

const file_case example_cases[] = {
    {"blank line", "\n", 1, 0, 0,
     "Line 1:\n\n\n"
     "Start line 1 in column 0\n"
     "Source line empty - not counted\n"
     "End line 0 in column 0\n"
     "Code: 0 Comments: 0\n"},
    {"comment only", "/* c */\n", 1, 1, 0,
     "Line 1:\n/* c */\n\n"
     "Start comment line 1 in column 0\n"
     "End comment in column 5\n"
     "Start line 1 in column 7\n"
     "Source line empty - not counted\n"
     "End line 0 in column 7\n"
     "Code: 0 Comments: 1\n"},
    {"code and comment", "int a; /* c */\n", 1, 1, 1,
     "Line 1:\nint a; /* c */\n\n"
     "Start line 1 in column 0\n"
     "Start comment line 1 in column 7\n"
     "End comment in column 12\n"
     "End line 1 in column 14\n"
     "Code: 1 Comments: 1\n"},
    {"comment over three lines", "/* a\n b\n c */\n", 3, 3, 0,
     "Line 1:\n/* a\n\n"
     "Start comment line 1 in column 0\n"
     "Line 2:\n b\n\n"
     "Start comment line 2 in column 0\n"
     "Line 3:\n c */\n\n"
     "Start comment line 3 in column 0\n"
     "End comment in column 3\n"
     "Start line 1 in column 5\n"
     "Source line empty - not counted\n"
     "End line 0 in column 5\n"
     "Code: 0 Comments: 3\n"},
    {"two comments on one line", "/* a */ /* b */\n", 1, 2, 0, nullptr},
    {"comment closed before code", "/* a\n */ x;\n", 2, 2, 1, nullptr},
    {"comment marker between quotes", "x = \"/*\";\n", 1, 0, 1,
     "Line 1:\nx = \"/*\";\n\n"
     "Start line 1 in column 0\n"
     "Start ignore in column 4\n"
     "End ignore in column 7\n"
     "End line 1 in column 9\n"
     "Code: 1 Comments: 0\n"},
    {"escaped quote", "s = \"a\\\"/*\";\n", 1, 0, 1,
     "Line 1:\ns = \"a\\\"/*\";\n\n"
     "Start line 1 in column 0\n"
     "Start ignore in column 4\n"
     "Start escape in column 6\n"
     "End escape in column 7\n"
     "End ignore in column 10\n"
     "End line 1 in column 12\n"
     "Code: 1 Comments: 0\n"},
    {"NUL byte ends the scan", std::string("a\0/* c */\n\n", 11), 2, 0, 1,
     "Line 1:\na\n"
     "Start line 1 in column 0\n"
     "Line 2:\n\n\n"
     "End line 1 in column 0\n"
     "Code: 1 Comments: 0\n"},
    {"last line without newline", "int a;", 1, 0, 1,
     "Line 1:\nint a;\n"
     "Start line 1 in column 0\n"
     "Code: 0 Comments: 0\n"},
    {"empty file", "", 0, 0, 0, "Code: 0 Comments: 0\n"},
    {"line of 300 characters", std::string(150, 'x') + "/**/" + std::string(146, 'y') + "\n", 1, 1,
     1, nullptr},
    {"white space only", " \t \n", 1, 0, 0, nullptr},
    {"code after a string on the next line", "\"a\nb\"\n", 2, 0, 1, nullptr},
};

TEST_F(classify, example_mode_files) {
  for (bool fast : {true, false}) {
    count_force_path(fast ? count_best_path() : path_plain);
    for (const file_case& c : example_cases) {
      SCOPED_TRACE(testing::Message() << c.what << (fast ? " (fast)" : " (plain)"));
      test_model m;
      add_example(m);
      const count_result r = count(m, "a.c", c.text);
      EXPECT_EQ(r.lines, c.lines);
      EXPECT_EQ(r.comments, c.comments);
      EXPECT_EQ(r.code, c.code);
      const bool nul = c.text.find('\0') != std::string::npos;
      EXPECT_EQ(r.err, nul ? path("a.c") + " holds NUL bytes: the text after each one on its "
                                            "line is not counted\n"
                           : "");
      if (c.trace != nullptr) {
        EXPECT_EQ(r.out, c.trace);
      }
    }
  }
}

TEST_F(classify, nesting_raises_and_lowers_the_level) {
  test_model m;
  add_example(m, "c$", true);
  const count_result r = count(m, "a.c", "/* a /* b */ c */\n");
  EXPECT_EQ(r.out,
            "Line 1:\n/* a /* b */ c */\n\n"
            "Start comment line 1 in column 0\n"
            "Start comment nested 1 levels in column 5\n"
            "End comment nested 1 levels in column 10\n"
            "End comment in column 15\n"
            "Start line 1 in column 17\n"
            "Source line empty - not counted\n"
            "End line 0 in column 17\n"
            "Code: 0 Comments: 1\n");
  // Not nestable, the first end closes the comment and the rest is code.
  test_model flat;
  add_example(flat);
  const count_result f = count(flat, "a.c", "/* a /* b */ c */\n");
  EXPECT_EQ(f.comments, 1u);
  EXPECT_EQ(f.code, 1u);
}

TEST_F(classify, nested_ignore_and_alternative_trace) {
  test_model m;
  description* d = m.add("x");
  alt_mode* inner = m.add_mode(d);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->ignore, any("\\("), any("\\)"), true);
  m.pair(&d->mode->alternate, any("\\{"), any("\\}"), true);
  (void)inner;
  const count_result r = count(m, "a.x", "(a(b)c){a{b}c}\n");
  EXPECT_EQ(r.out,
            "Line 1:\n(a(b)c){a{b}c}\n\n"
            "Start line 1 in column 0\n"
            "Start ignore in column 0\n"
            "Start ignore nested 1 levels in column 2\n"
            "End ignore nested 1 levels in column 4\n"
            "End ignore in column 6\n"
            "Start alternative in column 7\n"
            "Start alternative nested 1 levels in column 9\n"
            "End alternative nested 1 levels in column 11\n"
            "End alternative in column 13\n"
            "End line 1 in column 14\n"
            "Code: 1 Comments: 0\n");
}

// An embedded language: its own strings and comments while it is open,
// across lines, and the first mode back after it.
TEST_F(classify, alternative_mode_is_in_force_inside) {
  test_model m;
  description* d = m.add("sqc$");
  alt_mode* sql = m.add_mode(d);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, any("/\\*"), any("\\*/"));
  m.pair(&d->mode->alternate, any("EXEC SQL"), any(";"));
  m.pair(&sql->ignore, any("'"), any("'"));
  m.pair(&sql->comment, any("--"), any("\n"));
  const count_result r =
      count(m, "a.sqc", "EXEC SQL select '/*' -- note\n  from t;\n/* c */ -- x\n");
  EXPECT_EQ(r.out,
            "Line 1:\nEXEC SQL select '/*' -- note\n\n"
            "Start line 1 in column 0\n"
            "Start alternative in column 0\n"
            "Start ignore in column 16\n"
            "End ignore in column 19\n"
            "Start comment line 1 in column 21\n"
            "End comment in column 28\n"
            "Line 2:\n  from t;\n\n"
            "End alternative in column 8\n"
            "End line 1 in column 9\n"
            "Line 3:\n/* c */ -- x\n\n"
            "Start comment line 2 in column 0\n"
            "End comment in column 5\n"
            "Start line 2 in column 7\n"
            "End line 2 in column 12\n"
            "Code: 2 Comments: 2\n");
}

TEST_F(classify, continued_line_is_not_a_new_comment_line) {
  const std::string text = "/* a \\\n b */\n";
  test_model plain;
  add_example(plain);
  EXPECT_EQ(count(plain, "a.c", text, false).comments, 2u);

  test_model m;
  description* d = add_example(m);
  m.indicator(&d->mode->cont_next, any("\\\\\n"));
  const count_result r = count(m, "a.c", text);
  EXPECT_EQ(r.comments, 1u);
  EXPECT_EQ(r.out,
            "Line 1:\n/* a \\\n\n"
            "Continue on next line detected\n"
            "Start comment line 1 in column 0\n"
            "Line 2:\n b */\n\n"
            "End comment in column 3\n"
            "Start line 1 in column 5\n"
            "Source line empty - not counted\n"
            "End line 0 in column 5\n"
            "Code: 0 Comments: 1\n");
}

TEST_F(classify, start_markers_fail_on_a_continued_line) {
  test_model m;
  description* d = m.add("f");
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, at_s("#"), any("\n"));
  m.indicator(&d->mode->cont_prev, any("~"));
  const count_result r = count(m, "a.f", "#a\n#b ~\n#c\n");
  EXPECT_EQ(r.comments, 2u);
  EXPECT_EQ(r.code, 1u);
  EXPECT_NE(r.out.find("Line 2:\n#b ~\n\nContinue from previous line detected\n"
                       "Start line 1 in column 0\n"),
            std::string::npos)
      << r.out;
}

TEST_F(classify, line_start_marker_only_on_first_step_of_a_line_region) {
  test_model m;
  description* d = m.add("x");
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, at_l("\\*"), any("\n"));
  // The first '*' is at the first step of the line region; the second is
  // not, and is code.
  const count_result r = count(m, "a.x", "* a\nb * c\n", false);
  EXPECT_EQ(r.comments, 1u);
  EXPECT_EQ(r.code, 1u);
}

TEST_F(classify, field_and_column_markers_at_scan_points) {
  for (bool fast : {true, false}) {
    count_force_path(fast ? count_best_path() : path_plain);
    test_model m;
    description* d = m.add("x");
    m.pair(&d->mode->line, any(""), any("\n"));
    // '!' opens a comment only at the beginning of field 2, '%' only in
    // column 4.
    m.pair(&d->mode->comment, at_f(2, "!"), any("\n"));
    m.pair(&d->mode->comment, at_c(4, "%"), any("\n"));
    const count_result r = count(m, "a.x", "a !x\na !!\n  !y\na b!\n!\n%%%\nabc%\n", false);
    // Comments: lines 1, 2 (field 2), 3 (field 2 of a line that begins
    // with blanks), 7 (column 4); not 4 (inside field 2), 5 (field 1),
    // 6 (no column 4).
    EXPECT_EQ(r.comments, 4u) << (fast ? "fast" : "plain");
  }
}

TEST_F(classify, view_cuts_the_line) {
  test_model m;
  description* d = add_example(m);
  m.pair(&d->mode->view, any(""), at_c(8, ""));
  const count_result r = count(m, "a.c", "ab\nx = 1;  /* c */\n\n");
  EXPECT_EQ(r.lines, 3u);
  EXPECT_EQ(r.comments, 0u);
  EXPECT_EQ(r.code, 2u);
  EXPECT_EQ(r.out,
            "Line 1:\nab\n\n"
            "Restricted View from column 0 to column 2\n"
            "Start line 1 in column 0\n"
            "End line 1 in column 2\n"
            "Line 2:\nx = 1;  /* c */\n\n"
            "Restricted View from column 0 to column 7\n"
            "Start line 2 in column 0\n"
            "Line 3:\n\n\n"
            "Restricted View from column 0 to column 0\n"
            "End line 2 in column 0\n"
            "Code: 2 Comments: 0\n");
}

TEST_F(classify, view_starting_after_its_end_takes_no_step) {
  test_model m;
  description* d = add_example(m);
  m.pair(&d->mode->view, at_c(5, ""), at_c(2, ""));
  const count_result r = count(m, "a.c", "/*\nabcdefgh\n*/\n");
  // Line 2 lies inside the comment but is not looked at.
  EXPECT_EQ(r.comments, 2u);
  EXPECT_EQ(r.code, 0u);
  EXPECT_NE(r.out.find("Line 2:\nabcdefgh\n\nRestricted View from column 4 to column 1\n"
                       "Line 3:\n"),
            std::string::npos)
      << r.out;
}

struct eof_case {
  const char* what;
  const char* text;
  const char* messages;
  uint64_t comments, code;
};
const eof_case eof_cases[] = {
    {"comment", "x;\n/* abc\n", "Reached end of file while in a comment region\n", 1, 1},
    {"ignore in a line", "x = \"abc\n", "Reached end of file while in an ignore region\n", 0, 1},
    {"escape in an ignore in a line", "x\"\\",
     "Reached end of file while in an escape region\n"
     "Reached end of file while in an ignore region\n",
     0, 1},
    {"line without code", "  ", "", 0, 0},
    {"alternative", "EXEC SQL x\n",
     "Reached end of file while in an alternative counting method region\n", 0, 1},
};

TEST_F(classify, end_of_file_closes_what_is_open) {
  for (const eof_case& c : eof_cases) {
    SCOPED_TRACE(c.what);
    test_model m;
    description* d = add_example(m);
    alt_mode* sql = m.add_mode(d);
    (void)sql;
    m.pair(&d->mode->alternate, any("EXEC SQL"), any(";"));
    const count_result r = count(m, "a.c", c.text, false);
    EXPECT_EQ(r.err, c.messages);
    EXPECT_EQ(r.comments, c.comments);
    EXPECT_EQ(r.code, c.code);
  }
}

// Regions nest deeper than any fixed stack: each '(' opens an alternative
// region and, inside it, a line region.
TEST_F(classify, region_stack_grows) {
  test_model m;
  description* d = m.add("x");
  alt_mode* inner = m.add_mode(d);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->alternate, any("\\("), any("\\)"));
  m.pair(&inner->line, any(""), any("\n"));
  const count_result r = count(m, "a.x", std::string(600, '(') + "\n", false);
  const std::string message =
      "Reached end of file while in an alternative counting method region\n";
  std::string expected;
  for (int k = 0; k < 600; ++k) expected += message;
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.lines, 1u);
}

// A line pair whose markers both match the empty string would open and
// close line regions at one offset for ever.
TEST_F(classify, empty_markers_do_not_stall_the_scan) {
  for (bool fast : {true, false}) {
    count_force_path(fast ? count_best_path() : path_plain);
    test_model m;
    description* d = m.add("x");
    m.pair(&d->mode->line, any(""), any(""));
    m.pair(&d->mode->comment, any("#"), any("b*"), true);
    const count_result r = count(m, "a.x", "ab\n#cd\n", false);
    EXPECT_EQ(r.lines, 2u);
    EXPECT_EQ(r.err, "Markers that match the empty string stall the scan of " + path("a.x") +
                         " at line 1\n");
  }
}

// A marker that backtracks without end where the memo cannot bound it (a
// back reference; counted loops nested so that their counts fall into
// more classes than the memo tells apart) is cut by the budget on every
// path: the file is counted, the marker taken as not matching from there
// on, and the file draws one warning that names it.
TEST_F(classify, a_marker_the_memo_cannot_bound_cannot_hang_the_count) {
  count_set_back_reference_budget(1 << 20);  // the default, 2^28, takes a second
  const struct {
    const char* marker;
    std::size_t run;  // the a's of the line that spends the budget
  } cases[] = {{"(a|a)*\\1b", 200}, {"(a{1,20}){1,20}b", 20000}};
  for (const auto& c : cases) {
    for (bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.marker) + (fast ? ", fast" : ", plain"));
      count_force_path(fast ? count_best_path() : path_plain);
      test_model m;
      description* d = m.add("x");
      m.pair(&d->mode->line, any(""), any("\n"));
      m.pair(&d->mode->comment, any("#"), any("\n"));
      m.pair(&d->mode->comment, any(c.marker), any("\n"));
      const std::string text = "#x\n" + std::string(c.run, 'a') + "\naab\n#y\n";
      const count_result r = count(m, "a.x", text, false);
      EXPECT_EQ(r.lines, 4u);
      EXPECT_EQ(r.comments, 2u);
      EXPECT_EQ(r.code, 2u);
      EXPECT_EQ(r.err, "Marker <" + std::string(c.marker) + "> backtracks too long in " +
                           path("a.x") +
                           ": from there on it is taken as not matching in that file\n");
      // Within the budget the marker counts as ever.
      const count_result small = count(m, "a.x", "aab\nxy\n", false);
      EXPECT_EQ(small.comments, 1u);
      EXPECT_EQ(small.err, "");
    }
  }
  count_set_back_reference_budget(0);
}

}  // namespace

namespace {

// A marker whose search backtracks far at every scan point of a long line
// ((a|a)*b on a line of a's, which never matches) costs the line what one
// search costs: its searches share a memo of the states that failed. On
// every path; without the memo the line takes minutes.
TEST_F(classify, costly_marker_on_a_long_line_is_linear) {
  const std::string line(100000, 'a');
  for (count_path path : {path_steps, path_lines, count_best_path()}) {
    ASSERT_TRUE(count_force_path(path));
    SCOPED_TRACE(count_path_name(path));
    test_model m;
    description* d = add_example(m);
    m.pair(&d->mode->comment, any("(a|a)*b"), any("\n"));
    const count_result r = count(m, "long.c", line + "\n" + line + "b\n", false);
    EXPECT_EQ(r.lines, 2u);
    EXPECT_EQ(r.comments, 1u);
    EXPECT_EQ(r.code, 1u);
  }
  count_force_path(count_best_path());
}

}  // namespace
