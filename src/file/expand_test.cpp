// Tests of build_list and the directory search beneath it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file/dirsearch.h"
#include "file/file.h"
#include "file/test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::vector<std::string> chain_names(const sym_list* entry) {
  std::vector<std::string> names;
  for (; entry != nullptr; entry = entry->next) names.emplace_back(entry->name);
  return names;
}

class build_list_test : public scratch_dir {
 protected:
  void SetUp() override {
    scratch_dir::SetUp();
    // A directory with files, things that are not regular files, and
    // names that differ only in where they sort.
    for (const char* f : {"b.c", "a.c", "c.c", "B.c", "d.h", "Makefile",
                          ".hidden.c", "[id].c", "sub/a.c", "sub/b.c",
                          "sub/x.h"}) {
      write(f, f);
    }
    mkdir("dir.c");
    std::filesystem::create_symlink("a.c", "link.c");
    std::filesystem::create_symlink("missing.c", "dangling.c");
    std::filesystem::create_directory_symlink("sub", "sublink.c");
  }
};

// One row: a pattern, its style and the names of the chain it yields, in
// chain order; an empty list means "No files found" and nullptr.
struct expand_case {
  const char* pattern;
  path_style style;
  std::vector<std::string> names;
};

const expand_case expand_cases[] = {
    // Regular files only, symlinks followed, ascending byte order.
    {"*.c", style_host, {"B.c", "[id].c", "a.c", "b.c", "c.c", "link.c"}},
    {"?.c", style_host, {"B.c", "a.c", "b.c", "c.c"}},
    {"*", style_host, {"B.c", "Makefile", "[id].c", "a.c", "b.c", "c.c", "d.h", "link.c"}},
    {".*", style_host, {".hidden.c"}},  // hidden files need a leading '.'
    {"*hidden*", style_host, {}},
    {"sub/*.c", style_host, {"sub/a.c", "sub/b.c"}},
    {"./sub/*", style_host, {"./sub/a.c", "./sub/b.c", "./sub/x.h"}},
    {"sub//*.h", style_host, {"sub//x.h"}},  // directory part as typed
    {"sublink.c/*.h", style_host, {"sublink.c/x.h"}},
    {"[*].c", style_host, {"[id].c"}},  // '[' is no wildcard
    {"[id].c", style_host, {"[id].c"}},
    {"a.c", style_host, {"a.c"}},
    {"A.c", style_host, {}},  // case matters on this host
    {"Makefile", style_host, {"Makefile"}},  // no '.' appended
    {"sub/b.c", style_host, {"sub/b.c"}},
    {"dir.c", style_host, {}},
    {"dangling.c", style_host, {}},
    {"*.x", style_host, {}},
    {"nodir/*.c", style_host, {}},
    {"*/a.c", style_host, {}},  // wildcards only in the last component
    {"sub/", style_host, {}},
    {"", style_host, {}},
    // The OS/2 style: '\' and the drive make the directory part, and a name
    // without a dot gets one.
    {"*", style_os2, {"B.c", "Makefile.", "[id].c", "a.c", "b.c", "c.c", "d.h", "link.c"}},
    {"sub\\*.c", style_os2, {"sub\\a.c", "sub\\b.c"}},
    {"C:*.h", style_os2, {"C:d.h"}},
    {"C:sub\\x.h", style_os2, {"C:sub\\x.h"}},
    {"sub/*.c", style_os2, {"a.c", "b.c"}},  // '/' searched, not repeated
    {"Makefile", style_os2, {"Makefile."}},
};

TEST_F(build_list_test, expands_each_pattern) {
  for (const expand_case& c : expand_cases) {
    SCOPED_TRACE(std::string(c.pattern) + (c.style == style_os2 ? " (OS/2)" : ""));
    sym_list* const before = counts_tail;
    CaptureStderr();
    sym_list* head = build_list(c.pattern, c.style);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(chain_names(head), c.names);
    if (c.names.empty()) {
      EXPECT_EQ(head, nullptr);
      EXPECT_EQ(err, "No files found matching the name " + std::string(c.pattern) + "\n");
      EXPECT_EQ(counts_tail, before);
    } else {
      EXPECT_EQ(err, "");
      for (sym_list* e = head; e != nullptr; e = e->next) {
        EXPECT_EQ(e->lines + e->comments + e->code, 0u);
      }
    }
  }
}

TEST_F(build_list_test, appends_each_chain_behind_the_earlier_ones) {
  sym_list* first = build_list("sub/*");
  sym_list* second = build_list("?.c");
  sym_list* none = nullptr;
  CaptureStderr();
  none = build_list("*.none");
  GetCapturedStderr();
  sym_list* third = build_list("sub/a.c");  // the same file again
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(counts, first);
  EXPECT_EQ(chain_names(counts),
            (std::vector<std::string>{"sub/a.c", "sub/b.c", "sub/x.h", "B.c",
                                      "a.c", "b.c", "c.c", "sub/a.c"}));
  EXPECT_EQ(chain_names(second).size(), 5u);
  EXPECT_EQ(chain_names(third), (std::vector<std::string>{"sub/a.c"}));
  EXPECT_EQ(counts_tail, third);
  EXPECT_EQ(counts_tail->next, nullptr);
}

TEST_F(build_list_test, looks_up_a_literal_name_without_reading_the_directory) {
  const std::size_t scans = dir_scan_count();
  for (const char* name : {"a.c", "sub/b.c", "dir.c", "nothing.c", "nodir/a.c"}) {
    CaptureStderr();
    build_list(name);
    GetCapturedStderr();
  }
  EXPECT_EQ(dir_scan_count(), scans);
  build_list("a.?");
  EXPECT_EQ(dir_scan_count(), scans + 1);
}

TEST_F(build_list_test, takes_names_of_any_length) {
  const std::string stem(250, 'n');
  const std::string dir = std::string(200, 'd') + "/" + std::string(200, 'e');
  write(dir + "/" + stem + ".c", "");
  write(dir + "/" + stem + ".h", "");
  EXPECT_EQ(chain_names(build_list(dir + "/" + stem + ".*")),
            (std::vector<std::string>{dir + "/" + stem + ".c", dir + "/" + stem + ".h"}));
  // Beyond what the system takes: no file, a message, no crash.
  const std::string huge(100000, 'x');
  for (const std::string& name : {huge, huge + "*", huge + "/a.c"}) {
    CaptureStderr();
    EXPECT_EQ(build_list(name), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "No files found matching the name " + name + "\n");
  }
}

TEST_F(build_list_test, delivers_matches_in_descending_byte_order) {
  // Bytes above 0x7f sort after ASCII, as unsigned bytes.
  write("z\xc3\xa9.t");
  write("Z.t");
  write("z.t");
  write("_.t");
  dir_search search;
  std::string name;
  std::vector<std::string> order;
  ASSERT_EQ(dir_find_first("*.t", &search, &name), dir_found);
  do order.push_back(name);
  while (dir_find_next(&search, &name));
  EXPECT_EQ(order, (std::vector<std::string>{"z\xc3\xa9.t", "z.t", "_.t", "Z.t"}));
  EXPECT_EQ(dir_find_first("*.none", &search, &name), dir_no_match);
  EXPECT_EQ(dir_find_first("nodir/*", &search, &name), dir_no_match);
}

// A name that names a regular file is that file, even with '*' or '?' in
// it, as a list made by `find` gives it; any other name with a wildcard
// is a pattern, and may find that file among others.
TEST_F(build_list_test, a_file_named_like_a_pattern_is_that_file) {
  for (const char* f : {"lit/a*.c", "lit/ab.c", "lit/ac.c"}) write(f, f);
  mkdir("lit/z*.c");
  const struct {
    const char* name;
    std::vector<std::string> names;
  } cases[] = {
      {"lit/a*.c", {"lit/a*.c"}},
      {"lit/a?.c", {"lit/a*.c", "lit/ab.c", "lit/ac.c"}},
      {"lit/*", {"lit/a*.c", "lit/ab.c", "lit/ac.c"}},
      {"lit/z*.c", {}},  // a directory of that name: a pattern, no match
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    EXPECT_EQ(chain_names(build_list(c.name)), c.names);
    GetCapturedStderr();
  }
}

}  // namespace
