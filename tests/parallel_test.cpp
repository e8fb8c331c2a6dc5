// A run that counts on several threads writes exactly what a run on one
// thread writes: standard output, standard error, the -o file and the exit
// code, for every kind of message a file or a name can give. Each case runs
// at -j 1 and at -j 8 on one generated tree and the two runs are compared
// byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "harness.h"

namespace {

std::string shipped_profile() {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/velto.pro");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Text in C: comments, strings and code, `lines` lines of it.
std::string c_text(std::mt19937& rng, int lines) {
  static const char* const pieces[] = {
      "int a = 1;\n", "/* one */ x++;\n", "// two\n", "\"str \\\" ing\";\n",
      "/* open\n", " still */ y;\n", "\n", "  f(a, \"/*\");\n"};
  std::string text;
  for (int k = 0; k < lines; ++k) text += pieces[rng() % 8];
  return text;
}

// Files of every kind, big and small, so that workers finish out of order;
// and the names file that lists them, with names that match several files
// and names that match none between them.
text_pairs tree() {
  std::mt19937 rng(17);
  text_pairs files{{"velto.pro", shipped_profile() + "\nzz$: LINE = <> ... <>\n"}};
  std::string names;
  for (int i = 0; i < 48; ++i) {
    const std::string n = std::to_string(i);
    std::string name;
    std::string text;
    switch (i % 8) {
      case 0:  // large: longer than a read block
        name = "big" + n + ".c";
        text = c_text(rng, 30000);
        break;
      case 1:  // ends inside a comment
        name = "open" + n + ".c";
        text = c_text(rng, 50) + "/* never closed\n";
        break;
      case 2:
        name = "src/s" + n + ".py";
        text = "# comment\nx = 'a # b'\n\"\"\"doc\n\"\"\"\n";
        break;
      case 3:  // no description
        name = "data" + n + ".xyz";
        text = "whatever\n";
        break;
      case 4:  // markers that match the empty string
        name = "stall" + n + ".zz";
        text = "ab\ncd\n";
        break;
      case 5:  // an unterminated string at the end
        name = "str" + n + ".c";
        text = "x = \"abc";
        break;
      default:
        name = "h/f" + n + ".h";
        text = c_text(rng, 1 + static_cast<int>(rng() % 400));
        break;
    }
    files.emplace_back(name, text);
    if (i % 8 != 7) names += name + "\n";
    if (i == 20) names += "h/*.h\nnothing*.q\n";  // several files, then none
    if (i == 3) names += "h\nlocked/x.c\n";        // a directory; a file in one
    if (i == 30) names += "**/*.c\nsrc/**\n**/*.xyz\n";  // walks
  }
  files.emplace_back("locked/x.c", "x;\n");
  files.emplace_back("nul.c", std::string("a;\0b\n/* x\0 */\n", 15));
  files.emplace_back("names", names + "missing.c\nnul.c\nbig0.c\n");
  return files;
}

const text_pairs files = tree();

// Runs `args` (with -i names unless the case reads names itself) at -j 1
// and at `threads`, and compares everything.
void same_as_one_thread(const std::string& name, velto_run run, const std::string& threads = "8") {
  SCOPED_TRACE(name);
  run.files.insert(run.files.begin(), files.begin(), files.end());
  velto_run one = run, many = run;
  one.args.insert(one.args.begin(), {"-j", "1"});
  many.args.insert(many.args.begin(), {"-j", threads});
  const velto_result a = run_velto(one);
  const velto_result b = run_velto(many);
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.out, b.out);
  // The options echo names the number of threads, the one difference.
  std::string b_err = b.err;
  const std::string echo = "  Threads: " + threads + "\n";
  if (const std::size_t at = b_err.find(echo); at != std::string::npos) {
    b_err.replace(at, echo.size(), "  Threads: 1\n");
  }
  EXPECT_EQ(a.err, b_err);
  EXPECT_EQ(a.file("out"), b.file("out"));
}

// The one-thread run holds every kind of message, so that the comparisons
// compare them.
TEST(parallel, the_tree_gives_every_message) {
  velto_run run{.args = {"-d", "-i", "names"}, .files = files};
  const velto_result r = run_velto(run);
  EXPECT_EQ(r.code, 0);
  for (const char* message :
       {"No language description for extension .xyz", "stall the scan of stall4.zz at line 1",
        "Reached end of file while in a comment region",
        "Reached end of file while in an ignore region", "No files found matching the name nothing*.q",
        "No files found matching the name missing.c", "Counting source lines in h/f7.h",
        "nul.c holds NUL bytes", "No files found matching the name h\n",
        "6 files under **/*.xyz have no language description and were passed over"}) {
    EXPECT_NE(r.err.find(message), std::string::npos) << message;
  }
}

TEST(parallel, same_bytes_as_one_thread) {
  const std::string tpl = VELTO_SOURCE_DIR "/templates/by-language.tpl";
  same_as_one_thread("full report", {.args = {"-d", "-i", "names"}});
  same_as_one_thread("every processor", {.args = {"-d", "-i", "names"}}, "1024");
  same_as_one_thread("brief report to a file", {.args = {"-db", "-i", "names", "-o", "out"}});
  same_as_one_thread("template report", {.args = {"-r", tpl, "-i", "names"}});
  same_as_one_thread("template and detail", {.args = {"-d", "-r", tpl, "-i", "names"}});
  same_as_one_thread("one language for all", {.args = {"-l", "c", "-d", "-i", "names"}});
  same_as_one_thread("the trace", {.args = {"-DEBUG", "-d", "-i", "names"}});
  same_as_one_thread("-j from VELTO", {.args = {"-i", "names"}, .env = {{"VELTO", "-J 3"}}});
  same_as_one_thread("a report that cannot be written",
                     {.args = {"-d", "-i", "names", "-o", "/dev/full"}});
  // Names that a worker opens before anything looks at them: a FIFO (it
  // opens without waiting, and is no file), a file behind a link, a link
  // to a directory, a file named as a directory, a link that leads nowhere.
  same_as_one_thread("names that are no regular file",
                     {.args = {"-d", "-i", "odd"},
                      .files = {{"odd", "big0.c\npipe.c\nto-big.c\nto-h\nbig0.c/\ngone.c\nopen1.c\n"}},
                      .fifos = {"pipe.c"},
                      .setup = "ln -s big0.c to-big.c && ln -s h to-h && ln -s none.c gone.c"});
  same_as_one_thread("names typed at the prompt",
                     {.args = {"-d"}, .input = "big0.c\nh/*.h\nnone.c\nopen1.c\n\n"});
}

// Names that are no regular file, looked at by opening them, say what
// their expansion says, and get no "Counting source lines in" line.
TEST(parallel, names_that_are_no_regular_file) {
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    velto_run run{.args = {"-j", threads, "-d", "-i", "odd"},
                  .files = {{"a.c", "x;\n"}, {"h/b.h", "y;\n"},
                            {"odd", "pipe.c\nto-h\na.c/\ngone.c\nh\nto-a.c\n"}},
                  .fifos = {"pipe.c"},
                  .setup = "ln -s a.c to-a.c && ln -s h to-h && ln -s none.c gone.c"};
    const velto_result r = run_velto(run);
    EXPECT_EQ(r.code, 0);
    for (const char* name : {"pipe.c", "to-h", "a.c/", "gone.c", "h"}) {
      EXPECT_NE(r.err.find(std::string("No files found matching the name ") + name + "\n"),
                std::string::npos)
          << name;
      EXPECT_EQ(r.err.find(std::string("Counting source lines in ") + name + "\n"),
                std::string::npos)
          << name;
    }
    EXPECT_NE(r.err.find("Counting source lines in to-a.c\n"), std::string::npos);
    EXPECT_NE(r.out.find("to-a.c ::= 1 physical lines"), std::string::npos);
  }
}

// Runs that root's privileges would spoil run unprivileged, so that modes
// stop them. A directory that cannot be searched is reported where -j 1
// reports it: for a name in it, and in the middle of a walk. A file that
// cannot be opened in the middle of the list ends the run with exit 4:
// everything before it is written, and nothing after it.
TEST(parallel, unreadable_files_and_directories) {
  const std::vector<std::pair<std::string, unsigned>> locked_dir{{"locked", 0}};
  const std::vector<std::pair<std::string, unsigned>> and_file{{"locked", 0}, {"h/f14.h", 0}};
  for (const auto& modes : {locked_dir, and_file}) {
    SCOPED_TRACE(modes.size());
    velto_run run{.args = {"-d", "-i", "names"}, .files = files, .modes = modes,
                  .unprivileged = true};
    velto_run one = run, many = run;
    one.args.insert(one.args.end(), {"-j", "1"});
    many.args.insert(many.args.end(), {"-j", "8"});
    const velto_result a = run_velto(one);
    const velto_result b = run_velto(many);
    EXPECT_EQ(a.code, modes.size() == 1 ? 0 : 4);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_NE(a.err.find("Unable to search directory locked: Permission denied\n"),
              std::string::npos);
    if (modes.size() == 1) {
      // Once for the name, once in each of the two walks of the top.
      int seen = 0;
      for (std::size_t at = 0; (at = a.err.find("directory locked:", at)) != std::string::npos;
           ++at) {
        ++seen;
      }
      EXPECT_EQ(seen, 3);
    } else {
      const std::string last = "Unable to open file h/f14.h for reading\n";
      ASSERT_GE(a.err.size(), last.size());
      EXPECT_EQ(a.err.substr(a.err.size() - last.size()), last);
    }
  }
}

}  // namespace
