// End-to-end tests of the shipped profile: each fixture under
// tests/fixtures/lang is counted by velto with the repository's velto.pro,
// in the brief detailed form, and must give the physical, comment and code
// lines counted by hand. Every fixture holds the traps of its family: comment
// markers inside strings and characters, nesting, directives that look like
// comments, column rules, embedded languages. The comment at the head of each
// row says how the figures come about.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace {

struct lang_case {
  const char* file;  // under tests/fixtures/lang
  int lines;
  int comments;
  int code;
};

const lang_case cases[] = {
    // 3-line block comment (3), code+comment (1), // after a character
    // holding '"' (1), two comments on one line (2); strings hide /* and //;
    // a backslash-continued #define is two code lines.
    {"c.c", 13, 7, 9},
    // /* a /* b */ does not nest; raw strings hide /* */ and a quote; 1'000
    // opens no character constant, '\'' is one.
    {"cpp.cpp", 7, 5, 5},
    // EXEC SQL counted by SQL's rules: -- and /* */ inside it are comments,
    // each of its four lines is code; the line after the ; is C again.
    {"embedded.sqc", 10, 4, 9},
    // #! line, 2-line docstring, one-line docstring, "# ..." string, '' empty
    // string: 6 comment lines, 4 code lines.
    {"python.py", 9, 6, 4},
    // \""" does not end a docstring (4 comment lines, the blank one among
    // them), \\ is one escape; '''it\'''s''' behind `s =` is one string, and
    // code.
    {"docstring_escape.py", 9, 4, 4},
    // r""" first on its line is a docstring (2 comment lines); a triple-
    // quoted string behind `s =` is code on each of its lines, the blank
    // one left blank and the one holding only its closing quotes counted;
    // ''' first on its line inside a call is taken for a docstring, and
    // the `)` after it is code (comment and code).
    {"docstrings.py", 10, 4, 7},
    // A template literal over three lines counts three code lines, and the
    // /* */ inside it is text; the line that closes it is counted once.
    {"js.js", 6, 2, 5},
    // Raw string over lines: each of its three lines counts, the one holding
    // only the closing backquote too; `a\` takes no escape.
    {"go.go", 8, 1, 5},
    // A raw string ends at its backquote: the closing line that opens a
    // second raw string counts once and the second string is seen, as are
    // the comments behind closing backquotes; `, "y") at its line's start
    // is code.
    {"raw_strings.go", 11, 2, 9},
    // Nested block comment, lifetimes 'a, the character '"', raw string.
    {"rust.rs", 6, 2, 5},
    // r"\" ends at its second quote (no escapes when raw); r#"..."# holds
    // bare quotes; a string over two lines holding "for r \"" and a raw
    // string r##"..."## over three lines holding "# count each line.
    {"strings.rs", 7, 1, 7},
    // #!, comments, "#..." and '#...' strings, $# and ${#n}.
    {"shell.sh", 5, 4, 3},
    // A test body in quotes over seven lines counts each line, the one
    // holding only the closing quote at its start too; "a # b" and a <<-\EOF
    // inside it open nothing. A here-document's apostrophe and # are text,
    // its end word is code, and the line after it (with $'a\'b' and a
    // comment) is counted by the line region that opened it.
    {"heredoc.sh", 12, 2, 11},
    // Test bodies in quotes over lines: each line counts, the lone closing
    // quote too; behind a closing quote "x # y" is a string and # done a
    // comment; 'a\nb' closes where "c\nd" opens, and the line counts once.
    {"quotes.sh", 10, 2, 10},
    // Column-1 C and * comments, continuation in column 6, 'IT''S ! ...' is a
    // string, sequence number in columns 73-80 cut off by the view.
    {"fixed.f", 8, 3, 6},
    // ! comments, indented !$omp directive is code, ! inside a string; the
    // !$ directive at the start of the last line: empty comment and code.
    {"free.f90", 10, 3, 9},
    // Column-7 * and / comment lines, sequence area, *> floating comment,
    // identification area in columns 73-80.
    {"cobol.cob", 7, 3, 5},
    // <!-- --> comment; <style> and <script> counted as CSS and JavaScript:
    // their comments are comments, every line holding a tag is code once.
    {"page.html", 15, 3, 12},
    // {-# #-} pragma is code, {- {- -} -} nests, --> is an operator, foldl'
    // is a name.
    {"haskell.hs", 6, 3, 4},
    // { } and (* *) comments, {$ } directive is code, 'It''s { not }'.
    {"pascal.pas", 8, 4, 5},
    // #| #| |# |# nests over two lines, #\; is a character, "a ; b".
    {"lisp.lisp", 5, 4, 2},
    // A docstring over four lines counts each line that holds text as code
    // (the blank one stays blank); ; and \" inside it open nothing, ?\" is
    // a character, "a ; b" a string closed on its line.
    {"elisp.el", 7, 2, 5},
    // 'it''s -- not' is a string, "name" an identifier.
    {"query.sql", 4, 3, 3},
    // A string over three lines counts each of them; -- and /* */ in it are
    // text and '' is a quote. The line that closes it and opens 'x' counts
    // once, though the string's line region and the one that holds 'x' both
    // take it.
    {"strings.sql", 5, 2, 4},
    // =begin ... =end (3 lines), "#{...} #" string, ?# character.
    {"ruby.rb", 6, 5, 2},
    // A string over three lines holding # counts each line; $' and ?'
    // open nothing; a <<~RUBY here-document's apostrophe and # are text, its
    // end word is code, and the line after it holds code and a comment.
    {"heredoc.rb", 8, 1, 8},
    // POD from =head1 to =cut counts every line in it, the blank ones too;
    // $#a is no comment.
    {"perl.pl", 12, 7, 4},
    // A string over three lines holding # counts each line; y/"//d and $"
    // open no string; a here-document's apostrophe and # are text and its
    // end word is code; after __END__ the data is no code (the region that
    // holds it counts once) and # is still a comment.
    {"data.pl", 12, 2, 9},
    // .pl is Prolog's too: % and /* */ comments; 'it''s' is two quoted
    // atoms back to back.
    {"prolog.pl", 4, 4, 1},
    // ' and REM comments, ""quoted"" doubles, It's inside a string.
    {"vb.bas", 4, 3, 2},
    // REM and :: comments, "REM ..." in a string.
    {"batch.bat", 4, 2, 2},
    // -- and --[[ ]] comments, --[==[ ]==] with ]] inside; a long string
    // [[ ]] over two lines counts both.
    {"lua.lua", 7, 4, 3},
    // A comment of level five holds ]] and ]=]; a long string of level two
    // holds ]] and ]=] and counts its three lines; [[x]] after its end,
    // on the same line, is seen and the line still counts once.
    {"levels.lua", 6, 2, 4},
    // (* (* *) *) nests, "(* ... *)" string, '"' character.
    {"ocaml.ml", 6, 3, 3},
    // A bracket comment of level ten holding ]] and ]=] (three comment
    // lines); a quoted argument holding # and a bracket argument holding ]]
    // run over two lines each and count both.
    {"brackets.cmake", 7, 3, 4},
    // The line comment characters of GNU as at a line start: ; | ! and @;
    // @ elsewhere is a comment too, so .type's @function adds one.
    {"targets.S", 7, 7, 2},
    // A """ string over three lines counts each of them, the closing one
    // too; 'C:\dir\' takes no escapes, so the # after it is a comment.
    {"cargo.toml", 5, 2, 4},
    // Texinfo: @c and @comment lines and @ignore ... @end ignore (three
    // lines) are comments, @center is not; % is still TeX's comment.
    {"manual.texi", 8, 6, 3},
    // Descriptions for files real trees are full of. awk: # but not in a
    // string.
    {"script.awk", 3, 2, 2},
    // yacc: C's comments around a grammar; '+' is a token.
    {"grammar.y", 6, 2, 5},
    // autoconf: dnl and # lines; $# and # inside a string are no comment.
    {"configure.ac", 4, 2, 2},
    // automake: ## and # comments.
    {"Makefile.am", 3, 2, 2},
    // Module definition: ; only at a line start; /* */ of the C lists.
    {"exports.def", 5, 2, 4},
    // yecc: Erlang's % comments.
    {"parser.yrl", 3, 2, 2},
    // .m is Objective-C and MATLAB/Octave at once: ## and % comments, a
    // %{ %} block of three lines, a transpose a' that opens no comment-
    // hiding string past its line; #import and # endif stay code, % and #
    // inside a string are text.
    {"octave.m", 9, 6, 4},
    // .inc of C and of PHP: #include and #  define are code, # and a
    // capital a comment, and PHP's // too.
    {"defs.inc", 4, 2, 3},
    // .cls of VBA and of LaTeX: ' REM and % comments, \P no escape of %.
    {"module.cls", 4, 4, 2},
    // <!-- --> over two lines; a CDATA section holding <!-- is text.
    {"doc.xml", 6, 2, 4},
};

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/lang/" +
                   name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(profile_lang, fixtures_count_as_checked_by_hand) {
  const std::string profile = std::string(VELTO_SOURCE_DIR) + "/velto.pro";
  for (const lang_case& c : cases) {
    const std::string text = fixture(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    const std::string want = std::string(c.file) + "\t" +
                             std::to_string(c.lines) + "\t" +
                             std::to_string(c.comments) + "\t" +
                             std::to_string(c.code) + "\n";
    check_case({c.file,
                {.args = {"-db", "-p", profile, "-i", "names"},
                 .files = {{"names", std::string(c.file) + "\n"},
                           {c.file, text}},
                 .profile = false},
                {.out = want, .err = banner + processing + counting(c.file)}});
  }
}

// Every fixture ends with a newline, so its physical lines are its newlines.
TEST(profile_lang, physical_lines_are_newlines) {
  for (const lang_case& c : cases) {
    const std::string text = fixture(c.file);
    EXPECT_EQ(c.lines, std::count(text.begin(), text.end(), '\n')) << c.file;
  }
}

}  // namespace
