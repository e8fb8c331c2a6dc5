// Tests of fnsplit, the order of xfopen's tries, and xfopen on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file/file.h"
#include "file/path.h"
#include "file/test_support.h"

namespace {

// Checks three layers through tables of rows: how fnsplit cuts a name, which names walk_tries
// offers, and which real file xfopen ends up opening. The first needs no setup. The second runs
// walk_tries with a callback that records each name, so none of the names has to exist. The third
// builds a small tree for each row and tells the opened file by its text. Search lists and
// data_dir are process-wide state: scratch_dir resets them between tests only, so a loop over rows
// has to set them again for each row.
struct split_case {
  const char* name;
  path_style style;
  name_parts parts;  // drive, dir, name, ext
};

// The last dot after the directory starts the extension, so "a.b.c" gives "a.b" and ".c", while
// the dot in "dir.x/file" counts for nothing. The name is cut to 8 characters and the extension to
// 4 with its dot: "LONGFILENAME.TEXT" gives "LONGFILE" and ".TEX". A name without a dot still gets
// "." as its extension, even the empty name.
const split_case split_cases[] = {
    // OS/2 style.
    {"C:\\OS2\\APPS\\VELTO.EXE", style_os2, {"C:", "\\OS2\\APPS\\", "VELTO", ".EXE"}},
    {"C:\\TOOLS\\VELTOCOUNTER.EXE", style_os2, {"C:", "\\TOOLS\\", "VELTOCOU", ".EXE"}},
    {"velto", style_os2, {"", "", "velto", "."}},
    {"a.b.c", style_os2, {"", "", "a.b", ".c"}},
    {"LONGFILENAME.TEXT", style_os2, {"", "", "LONGFILE", ".TEX"}},
    {".profile", style_os2, {"", "", "", ".pro"}},
    {"dir.x\\file", style_os2, {"", "dir.x\\", "file", "."}},
    {"MAKEFILE.", style_os2, {"", "", "MAKEFILE", "."}},
    {"\\foo.c", style_os2, {"", "\\", "foo", ".c"}},
    {"AB:x.c", style_os2, {"A:", "", "x", ".c"}},  // only the first character
    {":x.c", style_os2, {":", "", "x", ".c"}},
    {"c:/usr/x.c", style_os2, {"c:", "", "/usr/x", ".c"}},  // '/' is ordinary
    {"Main.java", style_os2, {"", "", "Main", ".jav"}},
    {"", style_os2, {"", "", "", "."}},
    // The same cases in the host style.
    {"/OS2/APPS/VELTO.EXE", style_host, {"", "/OS2/APPS/", "VELTO", ".EXE"}},
    {"C:/TOOLS/VELTOCOUNTER.EXE", style_host, {"", "C:/TOOLS/", "VELTOCOU", ".EXE"}},
    {"velto", style_host, {"", "", "velto", "."}},
    {"a.b.c", style_host, {"", "", "a.b", ".c"}},
    {"LONGFILENAME.TEXT", style_host, {"", "", "LONGFILE", ".TEX"}},
    {".profile", style_host, {"", "", "", ".pro"}},
    {"dir.x/file", style_host, {"", "dir.x/", "file", "."}},
    {"MAKEFILE.", style_host, {"", "", "MAKEFILE", "."}},
    {"/foo.c", style_host, {"", "/", "foo", ".c"}},
    {"a:b.c", style_host, {"", "", "a:b", ".c"}},  // ':' is ordinary
    {"x\\y.c", style_host, {"", "", "x\\y", ".c"}},  // so is '\'
    {"./build/velto", style_host, {"", "./build/", "velto", "."}},
    {"", style_host, {"", "", "", "."}},
};

TEST(fnsplit, splits_each_example) {
  for (const split_case& c : split_cases) {
    // The style belongs in the trace because names such as "velto" stand in the table once for
    // each style.
    SCOPED_TRACE(std::string(c.name) + (c.style == style_os2 ? " (OS/2)" : " (host)"));
    const name_parts got = fnsplit(c.name, c.style);
    EXPECT_EQ(got.drive, c.parts.drive);
    EXPECT_EQ(got.dir, c.parts.dir);
    EXPECT_EQ(got.name, c.parts.name);
    EXPECT_EQ(got.ext, c.parts.ext);
  }
}

// The directory expected here is 5000 + 1 + 5000 + 1 = 10002 bytes, and unlike name and extension
// it must come back uncut. The call passes no style, so it also relies on '/' separating by
// default.
TEST(fnsplit, keeps_a_directory_of_any_length) {
  const std::string dir(5000, 'd');
  const name_parts got = fnsplit(dir + "/" + dir + "/source.cpp");
  EXPECT_EQ(got.dir, dir + "/" + dir + "/");
  EXPECT_EQ(got.name, "source");
  EXPECT_EQ(got.ext, ".cpp");
}

// One row: DPATH and PATH (nullptr: unset), and every try made for "n".
struct tries_case {
  const char* dpath;
  const char* path;
  path_style style;
  std::vector<std::string> tries;
};

// A separator is added only where the entry doesn't end in one: "A\\;C:" gives "A\\n" without a
// doubled backslash, and "C:\\n". Empty entries vanish wherever they stand, so a list of nothing
// but separators leaves just the plain name.
const tries_case tries_cases[] = {
    {"A;B", "P", style_os2, {"n", "A\\n", "B\\n", "P\\n"}},
    {"A;B;", "P", style_os2, {"n", "A\\n", "B\\n", "P\\n"}},
    {"A\\;C:", nullptr, style_os2, {"n", "A\\n", "C:\\n"}},
    {";A", "P", style_os2, {"n", "A\\n", "P\\n"}},  // leading ';' skipped
    {"A;;B", nullptr, style_os2, {"n", "A\\n", "B\\n"}},
    {";", ";;", style_os2, {"n"}},
    {"", "P", style_os2, {"n", "P\\n"}},
    {nullptr, nullptr, style_os2, {"n"}},
    {"a b", nullptr, style_os2, {"n", "a b\\n"}},  // taken verbatim
    {"A:B", nullptr, style_os2, {"n", "A:B\\n"}},  // ':' separates nothing
    {"/a:/b", "/p", style_host, {"n", "/a/n", "/b/n", "/p/n"}},
    {"/a:/b:", "/p", style_host, {"n", "/a/n", "/b/n", "/p/n"}},
    {"/a/:c", nullptr, style_host, {"n", "/a/n", "c/n"}},
    {":/a", "/p", style_host, {"n", "/a/n", "/p/n"}},
    {"/a::/b", nullptr, style_host, {"n", "/a/n", "/b/n"}},
    {"a;b", nullptr, style_host, {"n", "a;b/n"}},  // ';' separates nothing
};

// Null and "" are different cases in the tables, and setenv needs a real string, so null has to go
// through unsetenv. The final 1 overwrites what an earlier row left behind.
void set_or_unset(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

std::vector<std::string> all_tries(const std::string& fname, bool use_data_dir,
                                   path_style style) {
  std::vector<std::string> tries;
  // Answering false to every name keeps the walk going, so the result is the complete order.
  walk_tries(fname, use_data_dir, style, [&](const std::string& name) {
    tries.push_back(name);
    return false;
  });
  return tries;
}

using xfopen_test = scratch_dir;

TEST_F(xfopen_test, tries_each_list_entry_in_order) {
  for (const tries_case& c : tries_cases) {
    SCOPED_TRACE(std::string("DPATH=") + (c.dpath ? c.dpath : "(unset)") +
                 " PATH=" + (c.path ? c.path : "(unset)"));
    set_or_unset("DPATH", c.dpath);
    set_or_unset("PATH", c.path);
    EXPECT_EQ(all_tries("n", false, c.style), c.tries);
  }
}

TEST_F(xfopen_test, data_dir_comes_last_and_only_when_asked) {
  setenv("DPATH", "/a", 1);
  data_dir = "/usr/share/velto";
  EXPECT_EQ(all_tries("n", true, style_host),
            (std::vector<std::string>{"n", "/a/n", "/usr/share/velto/n"}));
  EXPECT_EQ(all_tries("n", false, style_host),
            (std::vector<std::string>{"n", "/a/n"}));
  // An empty data_dir adds no try even when the caller asks for it.
  data_dir.clear();
  EXPECT_EQ(all_tries("n", true, style_host),
            (std::vector<std::string>{"n", "/a/n"}));
}

TEST_F(xfopen_test, stops_at_the_first_success) {
  setenv("DPATH", "A;B;C", 1);
  setenv("PATH", "P", 1);
  std::vector<std::string> tries;
  walk_tries("n", true, style_os2, [&](const std::string& name) {
    tries.push_back(name);
    // Success comes in the middle of DPATH, so the walk must drop both the rest of that list (C)
    // and the list after it (P).
    return name == "B\\n";
  });
  EXPECT_EQ(tries, (std::vector<std::string>{"n", "A\\n", "B\\n"}));
}

// Closes the stream as well, so the caller must not touch it afterwards, and must rule out null
// before the call.
std::string read_all(std::FILE* stream) {
  std::string text;
  char chunk[256];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    text.append(chunk, got);
  }
  std::fclose(stream);
  return text;
}

// Which file xfopen opens for "velto.pro" in a tree of DPATH, PATH and
// data directories; "" when it opens none.
struct open_case {
  // Also names the row's directory under root_, so it must be unique and hold no '/'.
  const char* what;
  std::vector<std::string> files;  // each file's text is its own path
  std::vector<std::string> dirs;
  std::vector<std::string> fifos;  // FIFOs that nothing writes to
  const char* dpath;
  const char* path;
  bool use_data_dir;
  // "<fifo>" is a marker, not a path: the stream must open and read as empty.
  std::string opened;
};

// The plain name and the list entries follow different rules: a directory at the plain name ends
// the search with nothing opened, but one found through DPATH is skipped. In "PATH after DPATH",
// the tries are velto.pro, a/velto.pro, x/velto.pro and p/velto.pro, and only the last exists.
const open_case open_cases[] = {
    {"plain name first", {"velto.pro", "b/velto.pro"}, {}, {}, "b", nullptr, false, "velto.pro"},
    {"second DPATH entry", {"b/velto.pro"}, {"a"}, {}, "a:b", nullptr, false, "b/velto.pro"},
    {"DPATH before PATH", {"b/velto.pro", "p/velto.pro"}, {}, {}, "b", "p", false,
     "b/velto.pro"},
    {"PATH after DPATH", {"p/velto.pro"}, {"a"}, {}, "a:", "x::p", false, "p/velto.pro"},
    {"absent everywhere", {}, {"a", "p"}, {}, "a", "p", true, ""},
    {"a directory ends the search", {"b/velto.pro"}, {"velto.pro"}, {}, "b", nullptr, false,
     ""},
    {"a directory in DPATH is passed over", {"p/velto.pro"}, {"b/velto.pro"}, {}, "b", "p",
     false, "p/velto.pro"},
    {"a FIFO in DPATH is passed over", {"p/velto.pro"}, {"b"}, {"b/velto.pro"}, "b", "p", false,
     "p/velto.pro"},
    {"only FIFOs in the lists", {}, {"b"}, {"b/velto.pro"}, "b", nullptr, false, ""},
    {"a FIFO named as such opens at once", {"b/velto.pro"}, {}, {"velto.pro"}, "b", nullptr,
     false, "<fifo>"},
    {"data dir last", {"share/velto.pro"}, {"a"}, {}, "a", nullptr, true, "share/velto.pro"},
    {"data dir only when asked", {"share/velto.pro"}, {}, {}, nullptr, nullptr, false, ""},
};

TEST_F(xfopen_test, opens_the_first_file_found) {
  for (const open_case& c : open_cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path case_dir = root_ / c.what;
    mkdir(case_dir.string());
    // Must come before the files are made: their paths and the list entries are relative to the
    // row's own directory.
    std::filesystem::current_path(case_dir);
    for (const std::string& f : c.files) write(f, f);
    for (const std::string& d : c.dirs) mkdir(d);
    // mkfifo makes no parent directories, so a FIFO's directory must come from `files` or `dirs`,
    // which are handled first.
    for (const std::string& f : c.fifos) ASSERT_EQ(mkfifo(f.c_str(), 0644), 0);
    set_or_unset("DPATH", c.dpath);
    set_or_unset("PATH", c.path);
    // Set even for rows that don't ask for it, so that `use_data_dir` alone decides whether share/
    // is searched.
    data_dir = (case_dir / "share").string();
    std::FILE* stream = xfopen("velto.pro", "r", c.use_data_dir);
    if (c.opened.empty()) {
      EXPECT_EQ(stream, nullptr);
      if (stream != nullptr) std::fclose(stream);
    } else if (c.opened == "<fifo>") {
      // Opened without a writer: it reads as empty, and does not block.
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(read_all(stream), "");
    } else {
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(read_all(stream), c.opened);
    }
  }
}

TEST_F(xfopen_test, joins_names_of_any_length) {
  // 200 bytes stay below the usual limit of 255 for one component, so the tree can be created;
  // `deep` is 602 bytes long.
  const std::string dir(200, 'd');
  const std::string deep = dir + "/" + dir + "/" + dir;
  write(deep + "/velto.pro", "deep");
  // The 3000-byte entry can't be opened, and the search has to go on to the entry behind it.
  setenv("DPATH", (std::string(3000, 'x') + ":" + deep).c_str(), 1);
  std::FILE* stream = xfopen("velto.pro", "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_all(stream), "deep");
  // Too long for a file name, both as it stands and under each DPATH entry, so the result must be
  // a plain null.
  EXPECT_EQ(xfopen(std::string(10000, 'n'), "r"), nullptr);
}

}  // namespace
