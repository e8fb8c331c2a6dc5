// Tests of the driver's pieces of a run that the end-to-end tests cannot
// reach: a file list that changes under the run, the bound of a line.
#include "velto/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "count/count.h"
#include "file/file.h"
#include "velto/global.h"
#include "velto/text_line.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class run_test : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    std::string templ =
        (std::filesystem::temp_directory_path() / "velto-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    free_entries();
    reset_globals();
    std::filesystem::remove_all(root_);
  }

  // Appends an entry for `name` (in the scratch directory) to `counts`.
  sym_list* add_entry(const std::string& name) {
    const std::string full = (root_ / name).string();
    auto* entry = new sym_list{nullptr, strdup(full.c_str()), 0, 0, 0};
    (counts_tail != nullptr ? counts_tail->next : counts) = entry;
    counts_tail = entry;
    return entry;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> got;
    for (const sym_list* e = counts; e != nullptr; e = e->next) {
      got.push_back(std::filesystem::path(e->name).filename().string());
    }
    return got;
  }

  std::filesystem::path root_;
};

// An entry that became a FIFO after the expansion leaves the list (and so
// the template report), wherever it stands in the chain.
TEST_F(run_test, an_entry_that_is_no_longer_a_file_leaves_the_list) {
  for (const char* name : {"a.c", "c.c", "e.c"}) std::ofstream(root_ / name) << "x\n";
  for (const char* name : {"b.c", "d.c"}) {
    ASSERT_EQ(mkfifo((root_ / name).c_str(), 0644), 0);
  }
  sym_list* first = add_entry("z.c");  // an earlier name's entry
  std::ofstream(root_ / "z.c") << "";
  for (const char* name : {"b.c", "a.c", "c.c", "d.c"}) add_entry(name);
  CaptureStderr();
  {
    file_counter counter(1);
    for (sym_list* e = first->next; e != nullptr;) {
      sym_list* const next = e->next;  // a counted entry may be freed
      counter.count(e);
      e = next;
    }
  }
  std::string err = GetCapturedStderr();
  EXPECT_EQ(names(), (std::vector<std::string>{"z.c", "a.c", "c.c"}));
  EXPECT_EQ(std::filesystem::path(counts_tail->name).filename(), "c.c");
  EXPECT_NE(err.find("No files found matching the name " + (root_ / "b.c").string() + "\n"),
            std::string::npos);
  EXPECT_NE(err.find("No files found matching the name " + (root_ / "d.c").string() + "\n"),
            std::string::npos);
  // The list goes on growing at its tail; a chain at the head loses its
  // first entry.
  add_entry("e.c");
  EXPECT_EQ(names(), (std::vector<std::string>{"z.c", "a.c", "c.c", "e.c"}));
  free_entries();
  add_entry("b.c");
  add_entry("a.c");
  CaptureStderr();
  {
    file_counter counter(1);
    for (sym_list* e = counts; e != nullptr;) {
      sym_list* const next = e->next;
      counter.count(e);
      e = next;
    }
  }
  GetCapturedStderr();
  EXPECT_EQ(names(), (std::vector<std::string>{"a.c"}));
  EXPECT_EQ(counts_tail, counts);
}

// The bound of a line is its text: the line end, CRLF included, does not
// count, and a last line without one is bounded the same.
TEST(read_text_line, bounds_a_line_by_its_text) {
  const std::string full(text_line_room, 'x');
  const struct {
    std::string text;
    text_line_status status;
  } cases[] = {
      {full + "\n", text_line_read},       {full + "\r\n", text_line_read},
      {full, text_line_read},              {full + "x\n", text_line_too_long},
      {full + "\r", text_line_too_long},   {full + "xx", text_line_too_long},
      {"", text_line_none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), in);
    std::rewind(in);
    std::string line;
    EXPECT_EQ(read_text_line(in, line), c.status);
    if (c.status == text_line_read) {
      EXPECT_EQ(line, full + (c.text.back() == '\n' ? "\n" : ""));
    }
    std::fclose(in);
  }
}

// Line after line as they stand: NUL bytes kept (a line of one NUL is no
// empty line), a CR only before the line feed dropped, and lines about as
// long as the reader's chunk of 512 bytes, at the end of input too.
TEST(read_text_line, reads_every_line_as_it_stands) {
  using namespace std::string_literals;
  const std::string a510(510, 'a'), b511(511, 'b'), c512(512, 'c'), d1023(1023, 'd');
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\r\n\r\nx\ry\n", {"one\n", "two\n", "\n", "x\ry\n"}},
      {"\0\na\0b\n\0"s, {"\0\n"s, "a\0b\n"s, "\0"s}},
      {"last", {"last"}},
      {"\n\n", {"\n", "\n"}},
      {a510 + "\n" + b511 + "\n" + c512 + "\n" + d1023 + "\n",
       {a510 + "\n", b511 + "\n", c512 + "\n", d1023 + "\n"}},
      {a510 + "\r\n" + b511, {a510 + "\n", b511}},
      {a510, {a510}},
      {c512 + "\r", {c512 + "\r"}},
      {b511 + "\0"s, {b511 + "\0"s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), in);
    std::rewind(in);
    std::vector<std::string> lines;
    std::string line;
    while (read_text_line(in, line) == text_line_read) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    std::fclose(in);
  }
}

}  // namespace
