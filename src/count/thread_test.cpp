// Counting one file touches only its own context: files of two languages
// counted on two threads at once, and one language on both, count exactly
// as they do one after the other. (Meant to run under ThreadSanitizer.)
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "count/test_support.h"

namespace {

using threads = count_fixture;

struct counts {
  uint64_t lines, comments, code;
  bool operator==(const counts& o) const {
    return lines == o.lines && comments == o.comments && code == o.code;
  }
};

// Counts `file` `times` times with one context, the last counts kept.
counts count_with_own_context(const std::string& file, int times) {
  const count_context_ptr ctx = make_count_context();
  counts last{};
  for (int k = 0; k < times; ++k) {
    std::string name = file;
    sym_list item{nullptr, name.data(), 0, 0, 0};
    EXPECT_EQ(count_file(&item, *ctx), count_counted);
    last = counts{item.lines, item.comments, item.code};
  }
  return last;
}

TEST_F(threads, two_files_at_once_count_as_one_after_the_other) {
  test_model m;
  add_example(m, "c$");
  description* sh = m.add("sh$");
  m.pair(&sh->mode->line, any(""), any("\n"));
  m.pair(&sh->mode->comment, any("#"), any("\n"));
  m.pair(&sh->mode->ignore, any("'"), any("'"));
  descr = m.head;
  std::string c_text, sh_text;
  for (int k = 0; k < 2000; ++k) {
    c_text += "int a = 1; /* one */\n\"str \\\" ing\" // two\n/* open\n still */ x;\n\n";
    sh_text += "echo 'a # b' # c\n# d\n\nls\n";
  }
  write("a.c", c_text);
  write("b.sh", sh_text);
  const std::string files[] = {path("a.c"), path("b.sh")};
  const counts alone[] = {count_with_own_context(files[0], 1), count_with_own_context(files[1], 1)};
  EXPECT_EQ(alone[0].lines, 10000u);
  EXPECT_EQ(alone[1].comments, 4000u);
  for (const auto& pair : {std::vector<int>{0, 1}, std::vector<int>{0, 0}}) {
    count_forget();
    counts got[2];
    std::thread first([&] { got[0] = count_with_own_context(files[pair[0]], 20); });
    std::thread second([&] { got[1] = count_with_own_context(files[pair[1]], 20); });
    first.join();
    second.join();
    EXPECT_EQ(got[0], alone[pair[0]]);
    EXPECT_EQ(got[1], alone[pair[1]]);
  }
}

}  // namespace
