// End-to-end tests of the counter: files counted by the built velto against
// a profile of the example mode, with the report, the trace on standard
// output and the messages on standard error as a user sees them.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Each case in the table gives command-line arguments, the files of a run and the text expected
// from it, and the single test at the end passes the cases one by one to check_case. The constants
// and helpers here build both sides: a profile and a sample source go in, report lines come out.
// Standard error is expected to open with `started`, followed by the messages of each file in the
// order of the names file.
const std::string started = banner + processing;

// Backslashes are doubled for C++, so the profile itself reads <\n>, </\*> and <\\>. The empty
// start marker lets a line begin at column 0 without any text of its own. ESCAPE runs from a
// backslash through the one character after it.
const std::string example_profile =
    "c$: LINE = <> ... <\\n>\n"
    "    COMMENTS = </\\*> ... <\\*/>\n"
    "    IGNORE = <\"> ... <\">\n"
    "    ESCAPE = <\\\\> ... <.>\n";

// Counts as 4 lines, 3 of comments and 1 of code: the first line is both code and comment, the
// second is blank, and the last two share one comment.
const std::string c_text = "int a; /* c */\n\n/* x\n y */\n";

// The report line of a run without -b. A file that no description takes still gets one, with three
// zeros, but is left out of the totals.
std::string long_line(const std::string& name, int lines, int comments, int code) {
  return name + " ::= " + std::to_string(lines) + " physical lines, " + std::to_string(comments) +
         " lines of comments, and " + std::to_string(code) + " source lines of code\n";
}

// The ASCII `text` in UTF-16 behind a byte-order mark.
std::string utf16(const std::string& text, bool little_endian) {
  // The mark is the code point FEFF in the byte order of the text that follows.
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  // Braces build a string of exactly two characters, NUL included; a literal would be cut at the
  // NUL. An 'a' becomes 61 00 in little-endian order and 00 61 in big-endian.
  for (char c : text) bytes += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  return bytes;
}

// Some inputs are exact to the byte. In the trace case the comment ends in column 8, where its end
// marker starts, and the line in column 10, at the line feed. The binary file needs its length of
// 13 to keep the NULs, and its literal is split after \x7f because E would be read as another hex
// digit; its third line is a lone NUL. The unfinished string of a.c ends inside an escape within
// an ignore region, so the inner region is reported first.
const e2e_case count_cases[] = {
    {"counts and totals, a file without a description",
     {.args = {"-d", "-i", "names"},
      .files = {{"velto.pro", example_profile},
                {"names", "a.c\nb.txt\n"},
                {"a.c", c_text},
                {"b.txt", c_text}}},
     {.out = heading + long_line("a.c", 4, 3, 1) + long_line("b.txt", 0, 0, 0) +
             totals(1, 4, 3, 1),
      .err = started + counting("a.c") + counting("b.txt") +
             "No language description for extension .txt in velto.pro\n"}},
    {"brief report lines",
     {.args = {"-db", "-i", "names"},
      .files = {{"velto.pro", example_profile}, {"names", "a.c\n"}, {"a.c", c_text}}},
     {.out_has = {"a.c\t4\t3\t1\n"}}},
    {"-l counts every file as the language it names",
     {.args = {"-d", "-l", ".C", "-i", "names"},
      .files = {{"velto.pro", example_profile}, {"names", "b.txt\n"}, {"b.txt", c_text}}},
     {.out = heading + long_line("b.txt", 4, 3, 1) + totals(1, 4, 3, 1),
      .err = started + counting("b.txt")}},
    {"-l naming no language",
     {.args = {"-d", "-l", "Java", "-i", "names"},
      .files = {{"velto.pro", example_profile}, {"names", "a.c\n"}, {"a.c", c_text}}},
     {.err = started + counting("a.c") +
             "No language description for extension .jav in velto.pro\n"}},
    {"CRLF line ends count like LF",
     {.args = {"-d", "-i", "names"},
      .files = {{"velto.pro", example_profile},
                {"names", "a.c\n"},
                {"a.c", "int a; /* c */\r\n\r\n/* x\r\n y */\r\n"}}},
     {.out_has = {long_line("a.c", 4, 3, 1)}}},
    {"the trace comes before the file's report line",
     {.args = {"-DEBUG", "-d", "-i", "names"},
      .files = {{"velto.pro", example_profile}, {"names", "a.c\n"}, {"a.c", "x; /* c */\n"}}},
     {.out_has = {heading,
                  "Line 1:\nx; /* c */\n\n"
                  "Start line 1 in column 0\n"
                  "Start comment line 1 in column 3\n"
                  "End comment in column 8\n"
                  "End line 1 in column 10\n"
                  "Code: 1 Comments: 1\n" +
                      long_line("a.c", 1, 1, 1)}}},
    {"regions open at the end of the file",
     {.args = {"-d", "-i", "names"},
      .files = {{"velto.pro", example_profile},
                {"names", "a.c\nb.c\n"},
                {"a.c", "x = \"abc\\"},
                {"b.c", "/* open\n"}}},
     {.err = started + counting("a.c") + "Reached end of file while in an escape region\n" +
             "Reached end of file while in an ignore region\n" + counting("b.c") +
             "Reached end of file while in a comment region\n",
      .out_has = {long_line("a.c", 1, 0, 1), long_line("b.c", 1, 1, 0)}}},
    {"markers that match the empty string",
     {.args = {"-d", "-i", "names"},
      .files = {{"velto.pro", "c$: LINE = <> ... <>\n"}, {"names", "a.c\n"}, {"a.c", "ab\ncd\n"}}},
     {.err = started + counting("a.c") +
             "Markers that match the empty string stall the scan of a.c at line 1\n",
      .out_has = {"a.c ::= 2 physical lines"}}},
    {"a binary file",
     {.args = {"-d", "-i", "names"},
      .files = {{"velto.pro", example_profile},
                {"names", "a.c\n"},
                {"a.c", std::string("\x7f" "ELF\0\0\n\x01\x02\"\xff\n\0", 13)}}},
     {.err = started + counting("a.c") +
             "a.c holds NUL bytes: the text after each one on its line is not counted\n"
             "Reached end of file while in an ignore region\n",
      .out_has = {long_line("a.c", 3, 0, 1)}}},
    {"UTF-16 files and byte-order marks, a profile with one",
     {.args = {"-db", "-i", "names"},
      .files = {{"velto.pro", "\xEF\xBB\xBF" + example_profile},
                {"names", "le.c\nbe.c\n"},
                {"le.c", utf16(c_text, true)},
                {"be.c", utf16(c_text, false)}}},
     {.out = "le.c\t4\t3\t1\nbe.c\t4\t3\t1\n", .err = started + counting("le.c") + counting("be.c")}},
};

TEST(count_run, counts_files) {
  for (const e2e_case& c : count_cases) check_case(c);
}

}  // namespace
