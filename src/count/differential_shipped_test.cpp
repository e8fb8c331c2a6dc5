// The shipped profile through every counting path against the plain step
// tables: generated text shaped like each language, markers at the edges
// of the lexer's windows, lines streamed window by window from a file's
// first byte, and the project's own files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "count/differential_support.h"
#include "count/test_support.h"
#include "profile/profile.h"

namespace {

// A quote that may open a comment at a line's first byte as well as a
// string past it: the lexer leaves the lines that begin with it to the
// per-line step, wherever in a window they begin.
void add_line_start(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->comment, at_l("\""), any("\n"));
  m.pair(&md->comment, any("//"), any("\n"));
  m.pair(&md->comment, any("/\\*"), any("\\*/"));
  m.pair(&md->ignore, any("\""), any("\"|\n"));
  m.pair(&md->escape, any("\\\\."), any(""));
}

// A block comment whose end's first byte is the second of its start, as
// in `(*)`, which does not end it.
void add_block_end(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n"));
  m.pair(&md->comment, any("\\(\\*"), any("\\*\\)"));
  m.pair(&md->comment, any("//"), any("\n"));
  m.pair(&md->ignore, any("\""), any("\"|\n"));
  m.pair(&md->escape, any("\\\\."), any(""));
}

// The shipped profile, read as the program reads it; freed when done.
struct shipped_profile {
  test_model model;  // holds the profile's descriptions, owns nothing of them
  shipped_profile() {
    const auto pro = std::filesystem::path(VELTO_SOURCE_DIR) / "velto.pro";
    std::FILE* in = std::fopen(pro.string().c_str(), "r");
    if (in == nullptr) {
      ADD_FAILURE() << "cannot read " << pro;
      return;
    }
    build_profile(in);
    std::fclose(in);
    model.head = descr;
    descr = nullptr;
  }
  shipped_profile(const shipped_profile&) = delete;
  shipped_profile& operator=(const shipped_profile&) = delete;
  ~shipped_profile() { free_descriptions(model.head); }
};

// Text shaped like the generated benchmark corpus: per language, lines of
// code with strings holding escapes and comment markers, character
// literals, raw strings and template literals over lines, line and block
// comments, doc comments, blank lines, deep indentation, lines over 255
// characters, CRLF line ends now and then, and often no last line end.
std::string shaped(std::mt19937& rng, const std::string& ext, std::size_t size) {
  static const char* const common[] = {"x = y + z * w - v;",
                                       "if (a && !b) { c(d, e); }",
                                       "return value;",
                                       "}",
                                       "{",
                                       "s = \"a \\\"quoted\\\" text\";",
                                       "p = \"/* not a comment */\";",
                                       "q = \"// nor this\";",
                                       "c = '\\'';",
                                       "d = '\"';",
                                       "e = '\\\\';",
                                       "n = 1'000'000;",
                                       "t = \"tab\\tend\\\\\";",
                                       "u = \"unterminated",
                                       "w = \"ends in a backslash \\",
                                       "",
                                       "",
                                       ""};
  static const char* const c_like[] = {"// a line comment",
                                       "/* a block comment */ x = 1;",
                                       "/*",
                                       " * inside a block",
                                       " */",
                                       "/** doc comment */",
                                       "y = 2; // trailing",
                                       "z = 3; /* trailing */",
                                       "/* a */ b /* c */",
                                       "r = R\"(raw \" // text)\";",
                                       "r = R\"d(raw )\" still)d\";",
                                       "k = u8R\"x(\n)x\";",
                                       "#include <stdio.h>",
                                       "#define M(a) ((a) * 2) /* macro */",
                                       "/* open",
                                       "close */ q();"};
  static const char* const py[] = {"# a comment",
                                   "x = 'single' + \"double\"",
                                   "\"\"\"",
                                   "a docstring line",
                                   "'''",
                                   "s = \"\"\"one line doc\"\"\"",
                                   "t = '''x''' # c",
                                   "r = r'\\d+' # raw",
                                   "f = f\"{a!r}\"",
                                   "u = '\\''",
                                   "v = \"\\\"\"",
                                   "w = ''",
                                   "z = \"\" # empty"};
  static const char* const go[] = {"// a line comment",    "/* block */", "s := `raw",
                                   "multi-line raw ` + x", "r := 'x'",    "b := '\\''",
                                   "m := `one line`",      "/* open",     "close */ f()",
                                   "t := \"a\\\"b\" // c"};
  static const char* const js[] = {"// a line comment",
                                   "/* block */",
                                   "t = `template ${a} \\` still`;",
                                   "`",
                                   "u = `over",
                                   "two lines`;",
                                   "r = /re\\/gex/;",
                                   "s = 'x' + \"y\";",
                                   "/* open",
                                   "close */ g();"};
  static const char* const sh[] = {"# a comment",      "echo \"a # not a comment\"",
                                   "x='# nor this'",   "y=$((1 + 2)) # c",
                                   "cat <<EOF",        "EOF",
                                   "echo \\# escaped", "z=\"a\\\"b\""};
  std::vector<const char*> pool(std::begin(common), std::end(common));
  if (ext == "py") {
    pool.insert(pool.end(), std::begin(py), std::end(py));
  } else if (ext == "go") {
    pool.insert(pool.end(), std::begin(go), std::end(go));
  } else if (ext == "js") {
    pool.insert(pool.end(), std::begin(js), std::end(js));
  } else if (ext == "sh") {
    pool.insert(pool.end(), std::begin(sh), std::end(sh));
  } else {
    pool.insert(pool.end(), std::begin(c_like), std::end(c_like));
  }
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::string text;
  while (text.size() < size) {
    const int r = static_cast<int>(rng() % 100);
    text += std::string(4 * (rng() % 15), ' ');
    if (r < 3) {
      text += std::string(200 + rng() % 400, "ab \"/*"[rng() % 6]);
    } else if (r < 5) {
      text += '\t';
    }
    text += pool[pick(rng)];
    if (rng() % 4 == 0) text += pool[pick(rng)];
    text += rng() % 20 == 0 ? "\r\n" : "\n";
  }
  if (rng() % 2 == 0) text.pop_back();
  return text;
}

TEST_F(differential, shipped_profile_on_corpus_shapes) {
  shipped_profile pro;
  ASSERT_NE(pro.model.head, nullptr);
  std::mt19937 rng(20261222);
  for (const std::string ext : {"c", "h", "cpp", "java", "py", "go", "js", "sh"}) {
    for (int n = 0; n < 12; ++n) {
      std::string name = "f";
      name += std::to_string(n);
      name += '.';
      name += ext;
      write(name, shaped(rng, ext, 100 + rng() % 6000));
      EXPECT_GT(compare(pro.model, path(name), name).lines, 0u) << name;
      if (HasFailure()) return;
    }
  }
}

// Every description of the shipped profile on the random pieces that the
// models above react to, and on shaped code.
TEST_F(differential, shipped_profile_every_language) {
  shipped_profile pro;
  ASSERT_NE(pro.model.head, nullptr);
  static const char* const extensions[] = {
      "f",   "f90", "cob", "ada", "pas", "rex", "vb",  "asm", "s",   "vhd", "v",   "tcl", "bat",
      "lis", "scm", "el",  "clj", "hs",  "ml",  "fs",  "erl", "ex",  "nim", "zig", "d",   "jl",
      "r",   "lua", "vim", "tex", "xml", "css", "scs", "htm", "jso", "yml", "tom", "mk",  "cma",
      "tf",  "sql", "pro", "sh",  "ps1", "pl",  "rb",  "php", "py",  "sol", "dar", "swi", "gro",
      "sca", "kt",  "rs",  "cs",  "jav", "m",   "ts",  "js",  "go",  "sqc", "cpp", "h",   "c"};
  std::mt19937 rng(7);
  for (const char* ext : extensions) {
    std::string name = "g.";
    name += ext;
    write(name, generate(rng, 1500) + shaped(rng, ext, 1500));
    compare(pro.model, path(name), name);
    if (HasFailure()) return;
  }
}

// Markers at and across the edges of the 64-byte windows that whole lines
// are counted in: each piece put at every offset around 64 and 128 bytes
// into a line, the line padded with code or blanks, lines of 63 to 65 and
// of 127 to 129 bytes, escape runs split by an edge.
TEST_F(differential, shipped_profile_at_window_edges) {
  shipped_profile pro;
  ASSERT_NE(pro.model.head, nullptr);
  static const char* const pieces[] = {
      "\"a\\\"b\"", "\"\\\\\"", "'\\''", "// c", "/* d */", "/* e", "*/",           "/**/x",
      "R\"(r)\"",   "`t`",      "# h",   "\\",   "\"\"\"",  "''",   "\"x\" // \"y", "\"\"# i"};
  std::string text;
  for (const char* piece : pieces) {
    const std::string p = piece;
    for (std::size_t at : {56u, 60u, 61u, 62u, 63u, 64u, 65u, 120u, 124u, 126u, 127u, 128u}) {
      for (const char pad : {' ', 'x'}) {
        std::string line(at, pad);
        line += p;
        text += line + "\n";
        text += std::string(at, pad) + "\n";          // lines around the edge alone
        text += p + std::string(at, pad) + p + "\n";  // the piece at both ends
      }
    }
    text += "/*\n" + std::string(62, '*') + "/\n" + std::string(63, ' ') + "*/\n";
  }
  for (const std::string ext : {"c", "cpp", "java", "go", "js", "py", "sh"}) {
    const std::string name = "edges." + ext;
    write(name, text);
    compare(pro.model, path(name), name, false);
    if (HasFailure()) return;
  }
}

// Lines counted window by window from a file's first byte: each piece at
// the start of a line that begins at a window's first byte, and again in
// the lines that follow, among whole lines that share their windows; block
// comments that end in their line with something inside or after them.
TEST_F(differential, shipped_profile_in_streamed_windows) {
  shipped_profile pro;
  ASSERT_NE(pro.model.head, nullptr);
  test_model line_start, block_end;
  add_line_start(line_start);
  add_block_end(block_end);
  static const char* const pieces[] = {"\"s\" x",
                                       "'c' x",
                                       "\\x",
                                       "`t` x",
                                       "# h",
                                       "x = \"a\\\"b\";",
                                       "/* a // b */ x = 1;",
                                       "/* a */ x;",
                                       "x; /* a */",
                                       "/* a */ /* b */",
                                       "/* \" */ x",
                                       "/* ' */ x",
                                       "/*/ x */ y",
                                       "/* a */ \"s\"",
                                       "/* a *// b",
                                       "\"/*\" x // c",
                                       "x; /* a",
                                       "*/ x",
                                       "x // a /* b",
                                       "/**/",
                                       "(*) x *)",
                                       "(* a *) x",
                                       "x (* a // b *)",
                                       "(* a"};
  int n = 0;
  for (const char* piece : pieces) {
    const std::string p = piece;
    // The first line ends at the window's last byte; then lines of 20 to
    // 40 bytes with the piece at places that move against the edges.
    std::string text = std::string(63, 'x') + "\n" + p + "\n";
    for (int k = 0; k < 24; ++k) {
      text += std::string(static_cast<std::size_t>(k % 7), ' ') +
              "y = " + std::string(static_cast<std::size_t>(k), 'z') + ";" + (k % 3 == 0 ? p : "") +
              "\n";
    }
    for (const std::string ext : {"c", "cpp", "java", "go", "js", "py", "sh"}) {
      const std::string name = "stream" + std::to_string(n++) + "." + ext;
      write(name, text);
      compare(pro.model, path(name), name, false);
      if (HasFailure()) return;
    }
    write("start.c", text);
    compare(line_start, path("start.c"), "line start: " + p, false);
    compare(block_end, path("start.c"), "block end: " + p, false);
    if (HasFailure()) return;
  }
  // An escape at a window's last byte takes the first byte of the next
  // (the lines after it keep the windows within the bytes read).
  std::string escaped = "x = " + std::string(59, 'a') + "\\// c\n" + "x = \"" +
                        std::string(58, 'a') + "\\\" // in the string\" y\n";
  for (int k = 0; k < 30; ++k) escaped += "y = 1;\n";
  for (const std::string ext : {"c", "java", "js"}) {
    write("escaped." + ext, escaped);
    compare(pro.model, path("escaped." + ext), "escape at the edge ." + ext, false);
  }
}

// The project's own files of every kind, counted with the shipped profile.
TEST_F(differential, shipped_profile_on_project_files) {
  shipped_profile pro;
  ASSERT_NE(pro.model.head, nullptr);
  const std::filesystem::path root = std::filesystem::path(VELTO_SOURCE_DIR);
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"src", "bench", "fuzz", "tests", "templates", "docs", "cmake"}) {
    if (!std::filesystem::exists(root / dir)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / dir)) {
      if (e.is_regular_file() && e.path().has_extension() && e.file_size() < (1u << 20))
        files.push_back(e.path());
    }
  }
  files.push_back(root / "velto.pro");
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 20u);
  for (const auto& f : files) {
    compare(pro.model, f.string(), f.string());
    if (HasFailure()) return;
  }
}

}  // namespace
