// End-to-end regression tests for what fuzzing found and for the hostile
// inputs it was steered at: very long lines made of one marker, deep
// nesting. Each file is counted with the shipped profile in the brief
// detailed form; its figures and its end-of-file messages are checked. The
// inputs that once made a marker slow are also seeds of fuzz/shipped_fuzz,
// whose slow-unit limit guards their speed.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

std::string times(const std::string& unit, int n) {
  std::string text;
  text.reserve(unit.size() * n);
  for (int k = 0; k < n; ++k) text += unit;
  return text;
}

struct counted_case {
  const char* what;
  std::string file;  // its extension picks the description
  std::string text;
  int lines, comments, code;
  std::string messages;  // the counter's end-of-file messages
};

const std::string in_comment = "Reached end of file while in a comment region\n";

void check_counted(const counted_case& c) {
  SCOPED_TRACE(c.what);
  check_run({.args = {"-db", "-i", "names"}, .files = {{"names", c.file + "\n"}, {c.file, c.text}}},
            {.err = banner + processing + counting(c.file) + c.messages,
             .out_has = {c.file + "\t" + std::to_string(c.lines) + "\t" +
                         std::to_string(c.comments) + "\t" + std::to_string(c.code) + "\n"}});
}

// Swift raw strings open at the last # before their quote (a marker that
// took the whole run of # rescanned it from every #, so a long run cost
// time in the square of its length). Where the string begins within its
// line makes no difference to the counts.
TEST(regression, swift_raw_strings_count_after_any_run_of_hashes) {
  const counted_case cases[] = {
      {"raw string hides a quote and //; a comment line; a raw string then a comment",
       "a.swift",
       "let a = #\"one \"two\" // three\"#\n// comment\nlet b = #\"x\"# // tail\n", 3, 2, 2, ""},
      {"a run of # with no quote is code", "b.swift", times("#", 65536) + "\n", 1, 0, 1, ""},
      {"a long run of # before a raw string", "c.swift",
       times("#", 1000) + "\"raw // x\"#\n// c\n", 2, 1, 1, ""},
      {"#\" inside a block comment opens nothing", "d.swift", "/* #\" */ let d = 2\nlet e = 3\n", 2,
       1, 2, ""},
  };
  for (const counted_case& c : cases) check_counted(c);
}

// Erlang characters: $ and the byte after it, or $, a backslash and the
// byte after that. Written as one marker with \\? the optional part would be
// the whole run "$\\" before it (a ? repeats the run of characters it
// follows), so that every byte opened a character and a % behind code was
// never a comment.
TEST(regression, erlang_characters_leave_comments_behind_code) {
  const counted_case cases[] = {
      {"$%, $\", $\\\" and $\\\\ are characters; % behind code and % alone are comments",
       "a.erl",
       "X = $%, Y = $\", Z = $\\\", W = $\\\\. % c\nA = \"s % t\", B = $\\n.\n% only\nC = $\\\n",
       4, 2, 3, ""},
      {"a comment behind plain code", "b.erl", "f() -> ok. % done\n", 1, 1, 1, ""},
  };
  for (const counted_case& c : cases) check_counted(c);
}

// Lines of 64 KiB made of one marker, and nesting 20 000 levels deep, in
// several languages: one physical line each, the counts of a short line,
// and one end-of-file message for a nestable comment however deep.
TEST(regression, hostile_lines_count_as_short_ones) {
  const counted_case cases[] = {
      {"backslashes pair up as escapes", "x.c", times("\\", 65536) + "\n", 1, 0, 1, ""},
      {"slashes are one // comment", "x.php", times("/", 65536) + "\n", 1, 1, 0, ""},
      {"Fortran: * in column 1 comments the line", "x.f", times("*", 65536) + "\n", 1, 1, 0, ""},
      {"backquotes open and close template literals", "x.js", times("`", 65536) + "\n", 1, 0, 1,
       ""},
      {"less-than signs are code", "x.xml", times("<", 65536) + "\n", 1, 0, 1, ""},
      {"$# is no comment, however often", "x.sh", times("$#", 32768) + "\n", 1, 0, 1, ""},
      {"HTML comment openers do not nest; the next line closes the comment", "x.html",
       times("<!--", 16384) + "\n-->\n<p>\n", 3, 2, 1, ""},
      {"Lua block comment openers do not nest", "x.lua", times("--[[", 16384) + "\n]]\nx = 1\n", 3,
       2, 1, ""},
      {"Rust block comments nested 32768 deep, closed on the next line", "x.rs",
       times("/*", 32768) + "\n" + times("*/", 32768) + "x\n", 2, 2, 1, ""},
      {"Haskell {- -} nested 21845 deep", "x.hs",
       times("{-a", 21845) + "\n" + times("-}", 21845) + "x\n", 2, 2, 1, ""},
      {"OCaml comment left open 32768 deep: one message", "x.ml", times("(*", 32768) + "\n", 1, 1,
       0, in_comment},
  };
  for (const counted_case& c : cases) check_counted(c);
}

}  // namespace

namespace {

// A marker with a back reference cannot be remembered as other markers
// are; one that backtracks without end is cut by the file's budget, with a
// warning, and the run goes on: the marker matches nowhere after it in that
// file, and in the next file as ever.
TEST(regression, a_marker_with_a_back_reference_cannot_hang_the_run) {
  const std::string profile =
      "x: LINE = <> ... <\\n>\n"
      "    COMMENTS = <#> ... <\\n> <(a|a)*\\1b> ... <\\n>\n";
  check_run({.args = {"-db", "-p", "p.pro", "-i", "names"},
             .files = {{"p.pro", profile},
                       {"names", "a.x\nb.x\n"},
                       {"a.x", "#c\n" + std::string(100, 'a') + "\naab\n"},
                       {"b.x", "aab\n"}}},
            {.err = banner + processing + counting("a.x") +
                     "Marker <(a|a)*\\1b> backtracks too long in a.x: from there on it is taken "
                     "as not matching in that file\n" +
                     counting("b.x"),
             .out_has = {"a.x\t3\t1\t2\n", "b.x\t1\t1\t0\n"}});
}

}  // namespace
