// End-to-end tests of the template report: velto counts a small tree with a
// profile of its own and writes the summary that a template shapes. The
// counts of each file are plain (code lines and whole comment lines), so the
// subtotals below follow from the files as written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness.h"

namespace {

const std::string started = banner + processing;

// C: block comments, a line region per line.
const std::string c_profile =
    "c$: LINE = <> ... <\\n>\n"
    "    COMMENTS = </\\*> ... <\\*/>\n"
    "\n"
    "(cpp|h)$: LINE = <> ... <\\n>\n"
    "    COMMENTS = <//> ... <\\n>\n";

// Three lines: one comment, two code. And a C++ file and a header.
const text_pairs tree = {
    {"velto.pro", c_profile}, {"src/a.c", "/* one */\nint a;\nint b;\n"},
    {"src/b.c", "int c;\n"},  {"src/d.cpp", "// x\n// y\nint d;\n"},
    {"inc/e.h", "int e;\n"},  {"names", "src/*.c\nsrc/d.cpp\ninc/e.h\n"},
};

std::string block(long files, long lines, long comments, long code) {
  return "Total Number of Files: " + std::to_string(files) +
         "\n   Physical Lines: " + std::to_string(lines) +
         "\n   Lines of Comments: " + std::to_string(comments) +
         "\n   Number of Source Lines of Code: " + std::to_string(code) + "\n";
}

text_pairs with(text_pairs files, const std::string& tpl) {
  files.push_back({"t.tpl", tpl});
  return files;
}

const std::string counted = started + counting("src/a.c") +
                            counting("src/b.c") + counting("src/d.cpp") +
                            counting("inc/e.h");

const e2e_case report_cases[] = {
    {"text lines, blocks, a remark and a '-' line",
     {.args = {"-r", "t.tpl", "-i", "names"},
      .files = with(tree,
                    "Summary\n"
                    "+src/*    all of src\n"
                    "-*.cpp\n"
                    "\n"
                    "Headers\n"
                    "+*.H\n")},
     {.out = "Summary\n" + block(2, 4, 1, 3) + "\n" + "Headers\n" +
             block(1, 1, 0, 1) + "\f",
      .err = counted}},
    {"a file chosen twice counts twice; '-' takes it below zero",
     {.args = {"-r", "t.tpl", "-i", "names"},
      .files = with(tree, "+*.c\n+src/a.c\n-*\n")},
     {.out = block(-1, -1, -1, 0) + "\f", .err = counted}},
    {"a last line without its line end is used",
     {.args = {"-r", "t.tpl", "-i", "names"}, .files = with(tree, "C\n+*.c")},
     {.out = "C\n" + block(2, 4, 1, 3) + "\f", .err = counted}},
    {"-d: totals, a form feed, then the summary",
     {.args = {"-d", "-r", "t.tpl", "-i", "names"},
      .files = with(tree, "+*\n")},
     {.err = counted, .out_has = {heading, "\f" + block(4, 8, 3, 5) + "\f"}}},
};

TEST(report, template_shapes_summary) {
  for (const e2e_case& c : report_cases) check_case(c);
}

// The shipped by-language template and profile: one block per language.
TEST(report, shipped_by_language_template) {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) +
                   "/templates/by-language.tpl");
  std::ostringstream tpl;
  tpl << in.rdbuf();
  ASSERT_FALSE(tpl.str().empty());
  velto_result r = run_velto({.args = {"-r", "by-language.tpl", "-i", "names"},
                              .files = {{"by-language.tpl", tpl.str()},
                                        {"a.c", "int a;\n"},
                                        {"b.cpp", "int b;\nint c;\n"},
                                        {"c.h", "int d;\n"},
                                        {"names", "a.c\nb.cpp\nc.h\n"}}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nC\n" + block(1, 1, 0, 1)), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("C++ (with the *.h headers, which the profile counts "
                       "as C++)\n" +
                       block(2, 3, 0, 3)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.back(), '\f');
}

}  // namespace
