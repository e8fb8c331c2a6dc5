// file/test_support.h -- a fresh working directory for the file tests.
// Each test runs in a new temporary directory that it may fill freely; the
// previous working directory, DPATH, PATH, data_dir and the file list are
// put back afterwards, and every entry build_list made is freed.
#ifndef VELTO_FILE_TEST_SUPPORT_H_
#define VELTO_FILE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "file/file.h"
#include "velto/global.h"

class scratch_dir : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    std::string templ =
        (std::filesystem::temp_directory_path() / "velto-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    std::filesystem::current_path(root_);
    for (const char* name : {"DPATH", "PATH"}) {
      const char* value = std::getenv(name);
      saved_env_[name == std::string("PATH")] =
          value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    reset_globals();
  }

  void TearDown() override {
    free_entries();
    reset_globals();
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(root_);
    const char* names[] = {"DPATH", "PATH"};
    for (int i = 0; i < 2; ++i) {
      if (saved_env_[i]) setenv(names[i], saved_env_[i]->c_str(), 1);
    }
  }

  // Writes `text` to `path` (relative to the scratch directory), making
  // the directories on the way.
  static void write(const std::string& path, const std::string& text = "") {
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  static void mkdir(const std::string& path) {
    std::filesystem::create_directories(path);
  }

  std::filesystem::path root_;

 private:
  std::filesystem::path saved_cwd_;
  std::optional<std::string> saved_env_[2];
};

#endif  // VELTO_FILE_TEST_SUPPORT_H_
