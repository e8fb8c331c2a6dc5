// End-to-end tests of the template report: velto counts a small tree with a
// profile of its own and writes the summary that a template shapes. The
// counts of each file are plain (code lines and whole comment lines), so the
// subtotals below follow from the files as written.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "harness.h"

namespace {

// Runs velto on small file sets and compares its summaries with expected text, then holds the
// shipped template and the shipped profile against one table of file names. The first test feeds a
// table of cases to check_case, with the expected text put together by block and counted. The
// other two tests share language_rows and read shipped files through source_file. One runs velto
// once for each row and looks at the summary through block_files. The other runs it once for all
// rows, under a profile built so that the comment count tells which description took a file.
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

// The numbers are signed because a '-' line of a template can take a subtotal below zero. The text
// holds no blank line before or after it, so a case that expects one adds it itself.
std::string block(long files, long lines, long comments, long code) {
  return "Total Number of Files: " + std::to_string(files) +
         "\n   Physical Lines: " + std::to_string(lines) +
         "\n   Lines of Comments: " + std::to_string(comments) +
         "\n   Number of Source Lines of Code: " + std::to_string(code) + "\n";
}

// Takes the list by value, so the shared tree stays as it is for the next case. The name given
// here has to be the one that each case passes after -r.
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

// The shipped template against the shipped profile: one row for every file
// name pattern of by-language.tpl (with .C, .F, .S and .R for the capitals),
// and the heading of the block that must count it.
struct language_row {
  // Only the extension differs in meaning from row to row. The name must hold no blank, since it
  // is written as a line of a names file and read back as one field of a report line.
  std::string name;
  // Compared as a whole string with the text line above a block, so it must change together with
  // the heading in the template.
  std::string heading;
};

// Some rows look misplaced but follow from the rule that a file goes by three letters of its
// extension: .forth becomes for and lands in Fortran, .bash becomes bas and lands in Visual Basic,
// .graphql shares gra with .gradle, and .styl shares sty with .sty. A new block in the template or
// a new description in the profile needs a row here, or one of the two tests below fails.
const language_row language_rows[] = {
    {"x.ada", "Ada"}, {"x.adb", "Ada"}, {"x.ads", "Ada"},
    {"x.asm", "Assembly"}, {"x.s", "Assembly"}, {"x.S", "Assembly"},
    {"x.c", "C"}, {"x.C", "C"},
    {"x.sqc", "C with embedded SQL"}, {"x.pc", "C with embedded SQL"},
    {"x.cs", "C#"}, {"x.csx", "C#"},
    {"x.cpp", "C++"}, {"x.cc", "C++"}, {"x.cxx", "C++"}, {"x.c++", "C++"},
    {"x.cppm", "C++"}, {"x.inl", "C++"}, {"x.ipp", "C++"}, {"x.tpp", "C++"},
    {"x.tcc", "C++"}, {"x.h", "C++"}, {"x.hpp", "C++"}, {"x.hh", "C++"},
    {"x.hxx", "C++"}, {"x.h++", "C++"},
    {"x.awk", "awk"},
    {"x.clj", "Clojure"}, {"x.cljs", "Clojure"}, {"x.cljc", "Clojure"},
    {"x.edn", "Clojure"},
    {"x.cmake", "CMake"},
    {"x.cob", "COBOL"}, {"x.cbl", "COBOL"}, {"x.cpy", "COBOL"},
    {"x.ccp", "COBOL"},
    {"x.lisp", "Common Lisp"}, {"x.lsp", "Common Lisp"},
    {"x.cl", "Common Lisp"}, {"x.asd", "Common Lisp"},
    {"x.css", "CSS"},
    {"x.d", "D"}, {"x.di", "D"},
    {"x.dart", "Dart"},
    {"x.bat", "DOS and Windows batch"}, {"x.cmd", "DOS and Windows batch"},
    {"x.btm", "DOS and Windows batch"},
    {"x.ex", "Elixir"}, {"x.exs", "Elixir"},
    {"x.el", "Emacs Lisp"},
    {"x.erl", "Erlang"}, {"x.hrl", "Erlang"}, {"x.yrl", "Erlang"},
    {"x.xrl", "Erlang"},
    {"x.fs", "F#"}, {"x.fsi", "F#"}, {"x.fsx", "F#"},
    {"x.f", "Fortran"}, {"x.for", "Fortran"}, {"x.ftn", "Fortran"},
    {"x.f77", "Fortran"}, {"x.forth", "Fortran"}, {"x.f90", "Fortran"},
    {"x.f95", "Fortran"}, {"x.f03", "Fortran"}, {"x.f08", "Fortran"},
    {"x.f18", "Fortran"}, {"x.F", "Fortran"},
    {"x.go", "Go"},
    {"x.groovy", "Groovy and Gradle"}, {"x.gvy", "Groovy and Gradle"},
    {"x.gradle", "Groovy and Gradle"}, {"x.graphql", "Groovy and Gradle"},
    {"x.hs", "Haskell"},
    {"x.html", "HTML"}, {"x.htm", "HTML"}, {"x.xhtml", "HTML"},
    {"x.xht", "HTML"}, {"x.shtml", "HTML"},
    {"x.inc", "Include files"},
    {"x.java", "Java"},
    {"x.js", "JavaScript"}, {"x.mjs", "JavaScript"}, {"x.cjs", "JavaScript"},
    {"x.jsx", "JavaScript"},
    {"x.json", "JSON"}, {"x.jsonc", "JSON"}, {"x.json5", "JSON"},
    {"x.jl", "Julia"},
    {"x.kt", "Kotlin"}, {"x.kts", "Kotlin"},
    {"x.lua", "Lua"},
    {"x.m4", "m4 and autoconf"}, {"x.ac", "m4 and autoconf"},
    {"x.mk", "Makefile fragments"}, {"x.mak", "Makefile fragments"},
    {"x.am", "Makefile fragments"},
    {"x.def", "Module definition files"},
    {"x.nim", "Nim"}, {"x.nims", "Nim"}, {"x.nimble", "Nim"},
    {"x.m", "Objective-C, MATLAB and Octave"},
    {"x.mm", "Objective-C, MATLAB and Octave"},
    {"x.ml", "OCaml"}, {"x.mli", "OCaml"}, {"x.mll", "OCaml"},
    {"x.mly", "OCaml"},
    {"x.pas", "Pascal and Delphi"}, {"x.pp", "Pascal and Delphi"},
    {"x.dpr", "Pascal and Delphi"}, {"x.lpr", "Pascal and Delphi"},
    {"x.dpk", "Pascal and Delphi"},
    {"x.pl", "Perl"}, {"x.pm", "Perl"}, {"x.t", "Perl"}, {"x.pod", "Perl"},
    {"x.php", "PHP"}, {"x.php5", "PHP"}, {"x.phtml", "PHP"},
    {"x.ps1", "PowerShell"}, {"x.psm1", "PowerShell"}, {"x.psd1", "PowerShell"},
    {"x.proto", "Protocol Buffers, Qt projects and Prolog"},
    {"x.pro", "Protocol Buffers, Qt projects and Prolog"},
    {"x.properties", "Protocol Buffers, Qt projects and Prolog"},
    {"x.py", "Python"}, {"x.pyw", "Python"}, {"x.pyi", "Python"},
    {"x.pyx", "Python"}, {"x.pxd", "Python"},
    {"x.r", "R"}, {"x.R", "R"},
    {"x.rex", "Rexx"}, {"x.rexx", "Rexx"}, {"x.rxj", "Rexx"},
    {"x.rb", "Ruby"}, {"x.rbw", "Ruby"}, {"x.rake", "Ruby"},
    {"x.gemspec", "Ruby"}, {"x.ru", "Ruby"},
    {"x.rs", "Rust"},
    {"x.scala", "Scala"}, {"x.sc", "Scala"}, {"x.scad", "Scala"},
    {"x.scm", "Scheme and Racket"}, {"x.ss", "Scheme and Racket"},
    {"x.rkt", "Scheme and Racket"}, {"x.sld", "Scheme and Racket"},
    {"x.sls", "Scheme and Racket"}, {"x.sps", "Scheme and Racket"},
    {"x.scss", "SCSS, Sass and Less"}, {"x.sass", "SCSS, Sass and Less"},
    {"x.less", "SCSS, Sass and Less"}, {"x.sas", "SCSS, Sass and Less"},
    {"x.sh", "Shell"}, {"x.zsh", "Shell"}, {"x.ksh", "Shell"},
    {"x.csh", "Shell"}, {"x.tcsh", "Shell"},
    {"x.sol", "Solidity"},
    {"x.sql", "SQL"},
    {"x.swift", "Swift"},
    {"x.tcl", "Tcl"}, {"x.tk", "Tcl"}, {"x.itk", "Tcl"}, {"x.exp", "Tcl"},
    {"x.tf", "Terraform and HCL"}, {"x.tfvars", "Terraform and HCL"},
    {"x.hcl", "Terraform and HCL"},
    {"x.tex", "TeX and LaTeX"}, {"x.sty", "TeX and LaTeX"},
    {"x.ltx", "TeX and LaTeX"}, {"x.dtx", "TeX and LaTeX"},
    {"x.styl", "TeX and LaTeX"}, {"x.texi", "TeX and LaTeX"},
    {"x.texinfo", "TeX and LaTeX"},
    {"x.toml", "TOML"},
    {"x.ts", "TypeScript"}, {"x.mts", "TypeScript"}, {"x.cts", "TypeScript"},
    {"x.tsx", "TypeScript"},
    {"x.cls", "VBA and TeX classes"},
    {"x.v", "Verilog and SystemVerilog"}, {"x.vh", "Verilog and SystemVerilog"},
    {"x.sv", "Verilog and SystemVerilog"},
    {"x.svh", "Verilog and SystemVerilog"},
    {"x.vhd", "VHDL"}, {"x.vhdl", "VHDL"},
    {"x.vim", "Vim script"},
    {"x.vb", "Visual Basic"}, {"x.vbs", "Visual Basic"},
    {"x.bas", "Visual Basic"},
    {"x.frm", "Visual Basic"}, {"x.ctl", "Visual Basic"},
    {"x.bash", "Visual Basic"},
    {"x.xml", "XML"}, {"x.xsd", "XML"}, {"x.xsl", "XML"}, {"x.xslt", "XML"},
    {"x.xaml", "XML"}, {"x.xul", "XML"}, {"x.svg", "XML"}, {"x.pom", "XML"},
    {"x.rss", "XML"}, {"x.rdf", "XML"},
    {"x.y", "yacc and bison"}, {"x.yy", "yacc and bison"},
    {"x.yml", "YAML"}, {"x.yaml", "YAML"},
    {"x.zig", "Zig"},
};

// A file that cannot be opened gives an empty string, not an error, so each caller has to check
// that it got something.
std::string source_file(const std::string& path) {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Heading -> files of every block of a summary: a block's heading is the
// text line right above its subtotals.
std::map<std::string, long> block_files(const std::string& report) {
  std::map<std::string, long> files;
  std::istringstream in(report);
  // Starts out empty, so a block on the very first line would be filed under an empty heading.
  std::string line, above;
  const std::string total = "Total Number of Files: ";
  while (std::getline(in, line)) {
    if (line.starts_with(total)) {
      // Checked before the assignment below, which would otherwise let a second block replace the
      // first unnoticed.
      EXPECT_EQ(files.count(above), 0u) << "two blocks headed " << above;
      // The rest of the line is the number alone; stol also takes a negative one.
      files[above] = std::stol(line.substr(total.size()));
    }
    // Set after the test for a total, so that on the next turn it still holds the line before.
    // Every line passes through here, blank ones too, so a blank line between heading and block
    // would lose the heading.
    above = line;
  }
  return files;
}

// Each file alone: its own block counts it, no other block does, and the
// shipped profile has a description for it.
TEST(report, shipped_by_language_template_counts_each_file_once) {
  const std::string tpl = source_file("templates/by-language.tpl");
  // Stops here when the template could not be read, instead of failing once for every row.
  ASSERT_FALSE(tpl.empty());
  // Many rows share a heading; the set brings them down to one entry for each block expected in
  // the template.
  std::set<std::string> headings;
  for (const language_row& row : language_rows) headings.insert(row.heading);
  for (const language_row& row : language_rows) {
    SCOPED_TRACE(row.name);
    velto_result r = run_velto({.args = {"-r", "by-language.tpl", "-i", "names"},
                                .files = {{"by-language.tpl", tpl},
                                          {row.name, "x = 1;\n"},
                                          {"names", row.name + "\n"}}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("No language description"), std::string::npos) << r.err;
    std::map<std::string, long> files = block_files(r.out);
    // Without -z the blocks that count nothing are printed too, so even a run over one file must
    // show every heading.
    EXPECT_EQ(files.size(), headings.size()) << r.out;
    for (const auto& [heading, n] : files) {
      // A file counted by two blocks shows up as a 1 under a foreign heading, and a file that its
      // own block misses as a 0 under its own.
      EXPECT_EQ(n, heading == row.heading ? 1 : 0) << heading;
      // Equal sizes alone would let a misspelt heading stand in for a missing one; with this check
      // the two sets must be the same.
      EXPECT_EQ(headings.count(heading), 1u) << "a block no row names: " << heading;
    }
    EXPECT_EQ(r.out.back(), '\f');
  }
}

// The table against the profile: a copy of velto.pro whose description i
// (in file order) keeps its extension pattern and counts i comment lines of
// a probe file shows which description takes each row. Every description
// must take some row, and all rows a description takes share one heading.
TEST(report, shipped_by_language_rows_follow_profile) {
  std::istringstream shipped(source_file("velto.pro"));
  std::string tagged, probe, line;
  int descriptions = 0;
  while (std::getline(shipped, line)) {
    // Skips blank lines, lines that begin with '-' and indented lines, so that only the line that
    // opens a description gets a number.
    if (line.empty() || line[0] == '-' || line[0] == ' ' || line[0] == '\t')
      continue;
    const std::string::size_type colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    // Counted up before use, so numbers start at 1 and a comment count of 0 can never stand for a
    // description.
    ++descriptions;
    // Description i takes as a comment any line with K, one to i letters a, and Z. Probe line j
    // has exactly j of them, so it matches only when j is at most i. Description 3 thus counts
    // KaZ, KaaZ and KaaaZ, but not KaaaaZ, because the Z must follow directly: 3 comment lines.
    tagged += line.substr(0, colon) + ": COMMENTS = <K(a){1," +
              std::to_string(descriptions) + "}Z> ... <\\n>\n\n";
    probe.append("K").append(size_t(descriptions), 'a').append("Z\n");
  }
  // Also catches a profile that could not be read, which would leave the count at 0.
  ASSERT_GT(descriptions, 50);
  text_pairs files = {{"velto.pro", tagged}};
  std::string names;
  // Comes after the loop above because every file needs the finished probe, with a line for the
  // highest number too. The names are listed in table order, which the reading of the report
  // relies on.
  for (const language_row& row : language_rows) {
    files.push_back({row.name, probe});
    names += row.name + "\n";
  }
  files.push_back({"names", names});
  velto_result r = run_velto({.args = {"-db", "-i", "names"}, .files = files});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("No language description"), std::string::npos) << r.err;

  std::map<int, std::string> heading_of;  // description -> heading
  std::istringstream out(r.out);
  for (const language_row& row : language_rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(std::getline(out, line));
    std::istringstream fields(line);
    std::string name;
    long lines = 0, comments = 0;
    fields >> name >> lines >> comments;
    // Report and table are read in step; a line left out or added would otherwise pin a count on
    // the wrong row.
    ASSERT_EQ(name, row.name);
    // A count of 0 would enter the map as a description that does not exist and upset the size
    // check at the end.
    ASSERT_GE(comments, 1);
    // The first row that a description takes sets its heading; emplace leaves an entry that is
    // already there alone, so later rows are compared with that first one.
    auto [at, fresh] = heading_of.emplace(int(comments), row.heading);
    EXPECT_EQ(at->second, row.heading)
        << "description " << comments << " also takes files of " << at->second;
  }
  // The keys lie between 1 and the number of descriptions, as the probe has no more lines than
  // that, so equal sizes mean that each number turned up.
  EXPECT_EQ(heading_of.size(), size_t(descriptions))
      << "a description of velto.pro that no block of the template names";
}

}  // namespace
