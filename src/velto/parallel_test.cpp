// The pool of counting threads: it writes what counting on the calling
// thread writes, in the same order, and a file that ends the run ends it
// at its turn. (Run under ThreadSanitizer by `make tsan`.)
#include "velto/parallel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "count/count.h"
#include "file/file.h"
#include "profile/profile.h"
#include "velto/global.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct written {
  std::string out, err;
  std::optional<int> ended;  // the exit code when the run ended
  uint64_t files, lines, comments, code;
  std::vector<std::string> kept;  // the names left on `counts`
};

class threads : public testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    detailed = 1;
    std::FILE* profile = std::fopen(VELTO_SOURCE_DIR "/velto.pro", "r");
    ASSERT_NE(profile, nullptr);
    CaptureStderr();  // "Processing ..." and nothing else
    build_profile(profile);
    GetCapturedStderr();
    std::fclose(profile);
    dir_ = fs::temp_directory_path() / ("velto-pool-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    count_forget();
    free_descriptions(descr);
    reset_globals();
  }

  // Writes file f<n><ext> and returns its path.
  std::string write(int n, const char* ext, const std::string& text) {
    std::string name = "f";
    name += std::to_string(n);
    name += ext;
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Counts `names` with `workers` threads, their entries on `counts` as
  // an expansion hangs them there, and returns what was written. The
  // window is small, so that the ring wraps and the writer waits.
  written count(const std::vector<std::string>& names, int workers, std::size_t window = 4) {
    total_files = total_lines = total_comments = total_code = 0;
    char* text = nullptr;
    std::size_t size = 0;
    output = open_memstream(&text, &size);
    written w;
    CaptureStderr();
    try {
      file_counter counter(workers, window);
      for (const std::string& name : names) {
        sym_list* entry = new sym_list{nullptr, strdup(name.c_str()), 0, 0, 0};
        (counts == nullptr ? counts : counts_tail->next) = entry;
        counts_tail = entry;
        counter.count(entry);
      }
      counter.drain();
    } catch (const run_end& end) {
      w.ended = end.code;
    }
    w.err = GetCapturedStderr();
    std::fclose(output);
    output = nullptr;
    w.out.assign(text, size);
    std::free(text);
    w.files = total_files;
    w.lines = total_lines;
    w.comments = total_comments;
    w.code = total_code;
    for (sym_list* e = counts; e != nullptr; e = e->next) w.kept.push_back(e->name);
    EXPECT_EQ(counts_tail != nullptr ? counts_tail->name : "", w.kept.empty() ? "" : w.kept.back());
    free_entries();
    return w;
  }

  fs::path dir_;
};

void expect_same(const written& a, const written& b) {
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(a.ended, b.ended);
  EXPECT_EQ(a.files, b.files);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.comments, b.comments);
  EXPECT_EQ(a.code, b.code);
  // A run that ended hung entries on the list as far as it had read.
  if (!a.ended) {
    EXPECT_EQ(a.kept, b.kept);
  }
}

// Many small files of a few languages, more than a small window holds, so
// that the ring wraps and the workers wait for the writer; FIFOs among
// them (no longer files: they leave the list), the first one included.
TEST_F(threads, a_pool_writes_what_one_thread_writes) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    if (i % 50 == 0) {
      std::string fifo = (dir_ / "p").string();
      fifo += std::to_string(i);
      ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
      names.push_back(fifo);
    }
    std::string text;
    for (int k = 0; k < i % 37; ++k) text += "int a; /* c */\n// d\n'x' # e\n";
    static const char* const kinds[] = {".c", ".py", ".sh", ".xyz", ".h"};
    names.push_back(write(i, kinds[i % 5], text + (i % 7 == 0 ? "/* open" : "")));
  }
  const written one = count(names, 1);
  EXPECT_EQ(one.files, 320u);
  EXPECT_EQ(one.kept.size(), 400u);
  EXPECT_NE(one.err.find("No files found matching the name " + names[0]), std::string::npos);
  EXPECT_NE(one.err.find("No language description for extension .xyz"), std::string::npos);
  EXPECT_NE(one.err.find("Reached end of file while in a comment region"), std::string::npos);
  for (int workers : {2, 7}) {
    for (std::size_t window : {std::size_t{4}, file_counter::default_window}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, window " << window);
      expect_same(one, count(names, workers, window));
    }
  }
}

// A file that cannot be opened ends the run after everything before it
// was written and before anything after it: the workers that counted
// later files are stopped with their results.
TEST_F(threads, a_file_that_cannot_be_opened_ends_the_run_at_its_turn) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back(i == 40 ? (dir_ / "gone.c").string()
                            : write(i, ".c", "x;\n/* y */\n"));
  }
  const written one = count(names, 1);
  ASSERT_EQ(one.ended, exit_source);
  EXPECT_EQ(one.files, 40u);
  expect_same(one, count(names, 6));
}

}  // namespace
