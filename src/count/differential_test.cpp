// The fast path against the plain step tables: every file is counted both
// ways, with the trace on, and trace, messages, report and counts must be
// the same byte for byte. Generated files (fixed seed) stress the markers;
// the project's own sources are real text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "count/detail/kernels.h"
#include "count/differential_support.h"
#include "count/test_support.h"
#include "profile/profile.h"

namespace {

// Models that between them use every region kind, nesting, every position
// kind, views, continuation, alternatives and markers that match the empty
// string.
void add_c(test_model& m) {
  description* d = add_example(m, "");
  m.pair(&d->mode->comment, any("//"), any("\n"));
  m.pair(&d->mode->ignore, any("'"), any("'"));
}

void add_nested(test_model& m) {
  description* d = add_example(m, "", true);
  m.pair(&d->mode->ignore, any("\\("), any("\\)"), true);
  m.pair(&d->mode->line, any("\\{"), any("\\}"));
}

void add_positions(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n|;"));
  m.pair(&md->comment, at_s("#"), any("\n"));
  m.pair(&md->comment, at_f(2, "--"), any("\n"));
  m.pair(&md->comment, at_f(1, "%"), any("\n"));
  m.pair(&md->comment, at_l("\\*"), any("\\*/|\n"));
  m.pair(&md->ignore, at_c(5, "'"), any("'"));
  m.pair(&md->ignore, at_f(3, ""), at_c(9, ""));
  m.pair(&md->escape, at_c(3, ""), any("."));
  m.pair(&md->escape, any("\\\\"), any("."));
  m.pair(&md->view, any("&"), at_c(40, ""));
  m.indicator(&md->cont_next, any("\\\\\n"));
  m.indicator(&md->cont_prev, at_s("[ \t]*&"));
}

void add_alternatives(test_model& m) {
  description* d = m.add("");
  alt_mode* sql = m.add_mode(d);
  alt_mode* third = m.add_mode(d);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, any("/\\*"), any("\\*/"));
  m.pair(&d->mode->ignore, any("\""), any("\""));
  m.pair(&d->mode->alternate, any("EXEC"), any(";"));
  m.pair(&d->mode->alternate, any("\\("), any("\\)"), true);
  m.pair(&sql->ignore, any("'"), any("'"));
  m.pair(&sql->comment, any("--"), any("\n"));
  m.pair(&sql->escape, any("\\\\"), any("."));
  m.pair(&sql->line, at_l("x"), any(";|\n"));
  m.pair(&sql->alternate, any("\\{"), any("\\}"));
  m.pair(&third->comment, any("#"), any("\n"));
  m.pair(&third->line, any(""), any("\\}"));
}

void add_empty(test_model& m) {
  description* d = m.add("");
  m.pair(&d->mode->line, any("x*"), any("y*"));
  m.pair(&d->mode->comment, any("#"), any("b*"), true);
  m.pair(&d->mode->ignore, any("\""), any("\"?"));
}

// What decides whether whole lines are counted in one pass: a line pair
// tried before the empty one, comments to the end of the line that are
// plain, nestable, bound to the line start, or whose opener may take the
// newline, markers bound to the first step of a line region, and a
// block comment and strings that make the per-line scan take over.
void add_fused(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->line, any("@"), any(";"));
  m.pair(&md->comment, any("/\\*"), any("\\*/"));
  m.pair(&md->comment, any("-[-\n]"), any("\n"));
  m.pair(&md->comment, any("%"), any("\n"), true);
  m.pair(&md->comment, at_s("!"), any("\n"));
  m.pair(&md->comment, any("#[^\n]?"), any("\n"));
  m.pair(&md->ignore, any("\""), any("\"|\n"));
  m.pair(&md->ignore, at_l("\\$"), any("\\$"));
  m.pair(&md->escape, any("\\\\."), any(""));
}

// Regions that the fused scan steps in place within a line: strings with
// escapes that close at once or stay open, strings that run past the line
// or close on an empty end, block comments that close within the line,
// nest, run past it or end on a marker that takes the newline, and a
// start-bound escape.
void add_fused_regions(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->comment, any("/\\*"), any("\\*/"));
  m.pair(&md->comment, any("\\{"), any("\\}"), true);
  m.pair(&md->comment, any("\\("), any("\\)\n|\\)"));
  m.pair(&md->comment, any("//"), any("\n"));
  m.pair(&md->ignore, any("'"), any("'"));
  m.pair(&md->ignore, any("y"), any(""));
  m.pair(&md->ignore, any("\""), any("\"|\n"));
  m.pair(&md->escape, at_s("%"), any(""));
  m.pair(&md->escape, any("&"), any("b"));
  m.pair(&md->escape, any("\\\\."), any(""));
}

// Strings that the line lexer pairs: one kind whose pairs open with the
// quote and one more byte of a set, or the quote and an escape, and whose
// quote twice in a row opens other pairs, a comment among them; and one
// that may run past its line. add_quote_sets has kinds it must leave to
// the steps: a string opened only before some bytes, and one whose
// opening set, tried before the plain string, holds the escape.
void add_quotes(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->comment, any("//"), any("\n"));
  m.pair(&md->comment, any("/\\*"), any("\\*/"));
  m.pair(&md->comment, any("\"\"\""), any("\"\"\""));
  m.pair(&md->ignore, any("'"), any("'"));
  m.pair(&md->ignore, any("\"[^\"\\\\\n]"), any("\"|\n"));
  m.pair(&md->ignore, any("\"\\\\."), any("\"|\n"));
  m.pair(&md->ignore, any("\"\"[^\"\n]"), any(""));
  m.pair(&md->escape, any("\\\\."), any(""));
}

void add_quote_sets(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->comment, any("//"), any("\n"));
  m.pair(&md->ignore, any("\"[a-z]"), any("\"|\n"));
  m.pair(&md->ignore, any("'"), any("'|\n"));
  m.pair(&md->ignore, any("'[^'\n]"), any("'|\n"));
  m.pair(&md->escape, any("\\\\."), any(""));
}

// Strings taken whole by one marker when they close on their line, as the
// shell's: "..." with escapes (and without, tried first), '...' with none,
// each opening a mode of its own where it stays open; and a byte whose
// markers need one of three next bytes. The lexer takes the lines where
// the strings close and must hand on the others, and the lines where a
// backslash stands before the quote of '...'.
void add_closed_strings(test_model& m) {
  description* d = m.add("");
  alt_mode* single = m.add_mode(d);
  alt_mode* dbl = m.add_mode(d);
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->comment, any("#"), any("\n"));
  m.pair(&md->ignore, any("\"[^\"\\\\\n]*(\\\\.[^\"\\\\\n]*)*\""), any(""));
  m.pair(&md->ignore, any("\"[^\"\\\\\n]*\""), any(""));
  m.pair(&md->ignore, any("'[^'\n]*'"), any(""));
  m.pair(&md->ignore, any("\\$'[^'\\\\\n]*(\\\\.[^'\\\\\n]*)*'"), any(""));
  m.pair(&md->ignore, any("\\$#"), any(""));
  m.pair(&md->ignore, any("\\$\\{"), any("}"));
  m.pair(&md->escape, any("\\\\."), any(""));
  m.pair(&md->alternate, any("'"), any("'[^'\n]*"));
  m.pair(&single->line, any(""), any("\n|'"));
  m.pair(&single->escape, any("\""), any(""));
  m.pair(&single->alternate, any("\""), any("\"[^\"\n]*"));
  m.pair(&dbl->line, any(""), any("\n|\""));
  m.pair(&dbl->escape, any("\\\\."), any(""));
  m.pair(&dbl->escape, any("'"), any(""));
}

// Lines inside an alternative region counted in one pass: a mode whose
// lines end at the newline or at `}`, with escapes bound to a line's start
// (one that takes the newline of a line that is `x` alone, one that
// matches the empty string) and one that may stand anywhere. The region
// opened by `{` ends with the rest of its line, the one opened by `[` at
// its `]` alone.
void add_alternative_lines(test_model& m) {
  description* d = m.add("");
  alt_mode* inner = m.add_mode(d);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, any("//"), any("\n"));
  m.pair(&d->mode->alternate, any("\\{"), any("}[^\n]*"));
  m.pair(&d->mode->alternate, any("\\["), any("]"));
  m.pair(&inner->line, any(""), any("\n|}"));
  // Each pair goes to the head of its list: the escape that takes the
  // newline of `x` is tried before the one that matches the empty string.
  m.pair(&inner->escape, at_l("[ \t]*"), any(""));
  m.pair(&inner->escape, at_l("x\\n"), any(""));
  m.pair(&inner->escape, any("&"), any(""));
}

// Here-documents as the shell's: the region's mode has line pairs bound
// to a line's start, tried before its empty one, that end at the end word
// with the region (and one that runs on to a `;`); lines inside are
// counted in one pass while none of them opens.
void add_here_documents(test_model& m) {
  description* d = m.add("");
  alt_mode* here = m.add_mode(d);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, any("#"), any("\n"));
  m.pair(&d->mode->escape, any("\\\\."), any(""));
  m.pair(&d->mode->alternate, any("<<(-)?[ \t]*['\"\\\\]?EO[FTMS]['\"]?"), any("O[FTMS]$"));
  m.pair(&d->mode->alternate, any("<<(-)?[ \t]*['\"\\\\]?[A-Z_]*END['\"]?"), any("ND$"));
  m.pair(&here->line, any(""), any("\n"));
  m.pair(&here->line, at_s("[ \t]*EO[FTMS]\n"), any("O[FTMS]$"));
  m.pair(&here->line, at_s("[ \t]*[A-Z_]*END\n"), any("ND$"));
  // One whose line holds no stop byte, and whose region runs on.
  m.pair(&here->line, at_s("STAY"), any(";"));
  m.pair(&here->escape, any("['\"]"), any(""));
  m.pair(&here->escape, any("<<"), any(""));
}

// Comments that are strings (`"""` ... `"""`, taking escapes) beside
// one that is not, `#` to the newline and strings in double quotes, as
// Python's description has them.
void add_string_comments(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->comment, any("#"), any("\n"));
  m.pair(&md->comment, any("/\\*"), any("\\*/"));
  m.pair(&md->comment, any("'''"), any("'''"));
  m.pair(&md->comment, any("\"\"\""), any("\"\"\""));
  m.pair(&md->ignore, any("\"[^\"\n]"), any("\"|\n"));
  m.pair(&md->escape, any("\\\\."), any(""));
}

// Docstrings as comments only where a triple quote is a line's first
// byte past its blanks (perhaps behind a prefix letter), other triple
// quotes strings counted line by line in a mode of their own, as in
// Python's description; and a comment past a line's blanks whose bytes
// the line does not stop at otherwise.
void add_docstrings(test_model& m) {
  description* d = m.add("");
  alt_mode* dq = m.add_mode(d);
  alt_mode* sq = m.add_mode(d);
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->comment, any("#"), any("\n"));
  m.pair(&md->comment, at_s("[ \t]*\"\"\""), any("\"\"\""));
  m.pair(&md->comment, at_s("[ \t]*[rRbB]\"\"\""), any("\"\"\""));
  m.pair(&md->comment, at_s("[ \t]*'''"), any("'''"));
  // One whose bytes are no stop bytes of the line otherwise.
  m.pair(&md->comment, at_s("[ \t]*%%"), any("\n"));
  // One, tried first, whose leading run takes fewer bytes than the rest's.
  m.pair(&md->comment, at_s("[ ]*%x"), any("\n"));
  m.pair(&md->ignore, any("\"[^\"\\\\\n]"), any("\"|\n"));
  m.pair(&md->ignore, any("\"\\\\."), any("\"|\n"));
  m.pair(&md->ignore, any("\"\"[^\"\n]"), any(""));
  m.pair(&md->ignore, any("'[^'\\\\\n]"), any("'|\n"));
  m.pair(&md->ignore, any("''[^'\n]"), any(""));
  m.pair(&md->escape, any("\\\\."), any(""));
  m.pair(&md->alternate, any("\"\"\""), any("\"\"\"[^\"\n]*"));
  m.pair(&dq->line, any(""), any("\n|\"\"\""));
  m.pair(&dq->escape, any("\\\\."), any(""));
  m.pair(&dq->escape, any("'''"), any(""));
  m.pair(&dq->escape, at_l("[ \t]*"), any(""));
  m.pair(&dq->alternate, any("'''"), any("'''[^'\n]*"));
  m.pair(&sq->line, any(""), any("\n|'''"));
  // No escape of the blanks at a line's start here: a line that holds
  // only an escape past them is code by the escape alone.
  m.pair(&sq->escape, any("\\\\."), any(""));
}

TEST_F(differential, generated_files) {
  void (*const models[])(test_model&) = {
      add_c,     add_nested,        add_positions, add_alternatives, add_empty,
      add_fused, add_fused_regions, add_quotes,    add_quote_sets, add_closed_strings};
  std::mt19937 rng(20240611);
  for (std::size_t k = 0; k < std::size(models); ++k) {
    test_model m;
    models[k](m);
    // Stalled scans take a thousand steps an offset: small files, no trace.
    const bool stalls = models[k] == add_empty;
    for (int n = 0; n < (stalls ? 3 : 40); ++n) {
      const std::string text = generate(rng, stalls ? 100 : 200 + rng() % 3000);
      const bool trace = !stalls;
      write("g.c", text);
      compare(m, path("g.c"), "model " + std::to_string(k) + " file " + std::to_string(n), trace);
      if (HasFailure()) return;
    }
  }
}

// Lines where the kinds of add_quotes and add_quote_sets differ from one
// plain string: quotes twice and three times in a row, escaped quotes, a
// string left open or run past its line, a quote before a byte that opens
// nothing, and both kinds in one line.
TEST_F(differential, quote_forms) {
  static const char* const lines[] = {
      "a = \"x\" // c",      "a = \"\" // c",  "a = \"\"x // c",    "a = \"\"\" doc",
      "a = \"\\\"\" // c",   "a = \"\\\n",     "a = \"x // c",      "a = 'x' \"y\" // c",
      "a = \"'\" '\"' // c", "a = 'x // c",    "y'\n'// c",         "a = '\\' // c",
      "a = \"1 // c",        "a = \"b\" // c", "a = \"\\\\\" // c", "\"x\" // c"};
  for (void (*add)(test_model&) : {add_quotes, add_quote_sets}) {
    test_model m;
    add(m);
    std::string text;
    for (const char* line : lines) {
      text += line;
      text += '\n';
    }
    write("q.c", text);
    compare(m, path("q.c"), "quote forms");
  }
}

// Text for add_string_comments: its markers, escaped quotes and
// backslashes at lines' ends, in random order.
TEST_F(differential, string_comments) {
  static const char* const pieces[] = {"\"\"\"", "'''", "\\\"", "\\'", "\\\\", "\\\n",
                                       "\"",     "'",   "/*",   "*/",  "#",    "\n",
                                       "\n",     " ",   "x",    "ab",  "\r\n", "\\"};
  test_model m;
  add_string_comments(m);
  std::mt19937 rng(20261225);
  for (int n = 0; n < 40; ++n) {
    std::string text;
    const std::size_t size = 200 + rng() % 3000;
    while (text.size() < size) text += pieces[rng() % std::size(pieces)];
    write("s.c", text);
    compare(m, path("s.c"), "string comments " + std::to_string(n));
    if (HasFailure()) return;
  }
}

// Lines of add_closed_strings: strings closed on their line, with escaped
// quotes and backslashes before the closing quote, strings left open,
// backslashes before the quote of '...' in it and in code, the other
// quote inside each, and the byte with three markers; over and over in
// random order, so that each stands at every place of the lexer's windows.
TEST_F(differential, closed_string_forms) {
  static const char* const lines[] = {
      "a \"x\" b # c",     "a \"x\\\"y\" b",  "a \"x\\\\\" b",   "a \"x\\",
      "a \"x # c",        "a 'x' b # c",      "a 'x\\' b",      "a 'x\\\\' \"y\" b",
      "a 'x\\\\\\' b'",  "a 'x # c",         "a \\' b",         "a \\\\'x' b",
      "a \"'\" '\"' # c", "a $'x\\'y' b",    "a $#x # c",        "a ${x} b",
      "a ${x",             "} b # c",          "a $x b \"$y\"",    "a 'x' 'y\\'z' # c",
      "",                  "  ",               "x",                "\"x\" # 'c'"};
  test_model m;
  add_closed_strings(m);
  // The comparisons below are idle unless the lexer takes both quotes.
  const auto plan = count_detail::build_plan(m.head);
  const count_detail::line_lexer& x = plan->modes[0].fused.lexer;
  EXPECT_EQ(x.quote, '"');
  EXPECT_EQ(x.quote2, '\'');
  EXPECT_TRUE(x.bare2);
  EXPECT_NE(count_detail::scalar_kernel.lexer_for(x), nullptr);
  std::mt19937 rng(20261225);
  for (int n = 0; n < 12; ++n) {
    std::string text;
    while (text.size() < 4000) {
      text += std::string(rng() % 9, ' ');
      text += lines[rng() % std::size(lines)];
      if (rng() % 3 == 0) text += lines[rng() % std::size(lines)];
      text += rng() % 30 == 0 ? "\r\n" : "\n";
    }
    write("s.sh", text);
    compare(m, path("s.sh"), "closed strings " + std::to_string(n));
    if (HasFailure()) return;
  }
}

// Lines of add_here_documents: openers of each kind, end words alone, in
// text, indented or not at a line's end, and lines inside that hold the
// region's end or the escapes' bytes.
TEST_F(differential, here_document_lines) {
  static const char* const opens[] = {"cat <<EOF", "cat <<-'EOT' # c", "x <<MY_END", "a <<\"EOM\"",
                                      "y <<EOF x", "z << EOS"};
  static const char* const inner[] = {"text", "  ", "", "a 'q' \"r\"", "PROOF", "OF", "a OF",
                                      "ND", "# not a comment", "EOFX", "x << y", "\tEND y",
                                      "OFx", "\r", "STAY", "STAY x", "  STAY", "x;"};
  static const char* const ends[] = {"EOF", "  EOT", "MY_END", "EOM", "\tEOS", "END", "OT"};
  test_model m;
  add_here_documents(m);
  // The comparisons below are idle unless the region's lines are counted
  // in one pass.
  const auto plan = count_detail::build_plan(m.head);
  int ready = 0;
  for (const count_detail::situation& s : plan->situations) ready += s.alt_ready > 0;
  EXPECT_GT(ready, 0);
  std::mt19937 rng(20261226);
  for (int n = 0; n < 10; ++n) {
    std::string text;
    for (int doc = 0; doc < 12; ++doc) {
      text += opens[rng() % std::size(opens)];
      text += '\n';
      for (int k = rng() % 12; k > 0; --k) {
        text += inner[rng() % std::size(inner)];
        text += '\n';
      }
      text += ends[rng() % std::size(ends)];
      text += rng() % 6 == 0 ? "" : "\n";
      if (rng() % 3 == 0) text += "after\n";
    }
    write("h.sh", text);
    compare(m, path("h.sh"), "here-documents " + std::to_string(n));
    if (HasFailure()) return;
  }
}

// Lines inside alternative regions of add_alternative_lines: blank lines,
// lines of blanks, lines whose escape takes their newline, code, escapes
// anywhere, carriage returns, and ends of the region; and the lines that
// open a region, which may close it again.
TEST_F(differential, alternative_lines) {
  test_model m;
  add_alternative_lines(m);
  static const char* const inner[] = {"  ", "\t", "x y", "", "  & z", "  x", "\r", "// d", "x"};
  static const char* const ends[] = {"}", "} // c", "q}r", "  }", "q]", "] // c"};
  static const char* const opens[] = {"a {",       "a { b",   "a {} // c", "a { b } // c",
                                      "{x",        "{  x",    "a [",       "a []",
                                      "a [] // c", "a [ b ]", "a { b ] c", "a {\r"};
  std::mt19937 rng(20261222);
  for (int n = 0; n < 10; ++n) {
    std::string text;
    for (int region = 0; region < 10; ++region) {
      text += opens[rng() % std::size(opens)];
      text += '\n';
      for (int k = 0; k < 30; ++k) {
        text += inner[rng() % std::size(inner)];
        text += '\n';
      }
      text += ends[rng() % std::size(ends)];
      text += '\n';
    }
    write("a.c", text);
    compare(m, path("a.c"), "alternative lines " + std::to_string(n));
    if (HasFailure()) return;
  }
}

// Lines whose first byte past their blanks may open a docstring, or
// nearly: blanks of every length, so that they run over the edges of the
// lexer's windows, before triple quotes, prefix letters, words that begin
// with them, strings and triple quotes inside a line.
TEST_F(differential, docstring_lines) {
  test_model m;
  add_docstrings(m);
  static const char* const heads[] = {"\"\"\"d",  "\"\"\"d\"\"\"",
                                      "r\"\"\"d", "B\"\"\"d\"\"\" x",
                                      "'''d",     "'''d''' # c",
                                      "return x", "b = 1",
                                      "\"s\" x",  "'' x",
                                      "r'x'",     "x = \"\"\"s",
                                      "f(\"\"\"", "# c",
                                      "\"\"",     "\\\"\"\"",
                                      "x'''s",    "\f\"\"\"d",
                                      "R\"x\"",   "u\"\"\"d",
                                      "%% c",     "%x",
                                      "x %% y",   "%",
                                      "b\"\"\"d", "%xy",
                                      "x = 1\r",   "r\"\"\"d\r"};
  static const char* const inner[] = {
      "",   "  text", "\"\"\"", "  \"\"\" x", "a\\\"\"\" b", "'''", "x \"\"\" # c",
      "  ", "\"",     "\"\"",   " \\q",       " '",  "  text\r"};
  std::mt19937 rng(20261225);
  for (int n = 0; n < 40; ++n) {
    std::string text;
    for (int k = 0; k < 60; ++k) {
      const std::size_t blanks = rng() % 80;
      for (std::size_t b = 0; b < blanks; ++b) text += rng() % 5 == 0 ? '\t' : ' ';
      text += heads[rng() % std::size(heads)];
      text += '\n';
      for (std::size_t i = rng() % 3; i > 0; --i) {
        text += inner[rng() % std::size(inner)];
        text += '\n';
      }
    }
    write("d.py", text);
    compare(m, path("d.py"), "docstring lines " + std::to_string(n), n < 10);
    if (HasFailure()) return;
  }
}

TEST_F(differential, project_sources) {
  const std::filesystem::path src = std::filesystem::path(VELTO_SOURCE_DIR) / "src";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 10u);
  test_model c, nested;
  add_c(c);
  add_nested(nested);
  for (const test_model* m : {&c, &nested}) {
    for (const auto& f : files) {
      EXPECT_GT(compare(*m, f.string(), f.string()).lines, 0u) << f;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
