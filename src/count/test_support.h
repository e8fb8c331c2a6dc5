// count/test_support.h -- models built in code and files counted in-process
// for the counter's tests. A test_model owns every node and compiled
// expression it makes and frees them when it goes; count_fixture writes a
// file into a fresh directory, counts it with record_count and hands back
// what went to standard output, standard error and the report.
#ifndef VELTO_COUNT_TEST_SUPPORT_H_
#define VELTO_COUNT_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "count/count.h"
#include "profile/profile.h"
#include "regex/regex.h"
#include "velto/global.h"

// A marker as a test writes it: position kind, number, pattern.
struct mk {
  uint8_t type;
  uint8_t position;
  const char* pattern;
};
inline mk any(const char* pattern) { return {pos_any, 0, pattern}; }
inline mk at_s(const char* pattern) { return {pos_start, 0, pattern}; }
inline mk at_l(const char* pattern) { return {pos_line_start, 0, pattern}; }
inline mk at_f(uint8_t n, const char* pattern) { return {pos_field, n, pattern}; }
inline mk at_c(uint8_t n, const char* pattern) { return {pos_column, n, pattern}; }

class test_model {
 public:
  test_model() = default;
  test_model(const test_model&) = delete;
  test_model& operator=(const test_model&) = delete;
  ~test_model() {
    count_forget();
    for (re_prog_t* p : programs_) re_destroy(p);
  }

  // A new description with one empty mode, put at the head of the list as
  // the reader does.
  description* add(const char* ext) {
    count_forget();
    descriptions_.push_back(std::make_unique<description>());
    description* d = descriptions_.back().get();
    d->next = head;
    d->ext = compile(ext);
    d->mode = new_mode();
    head = d;
    return d;
  }

  // Appends a mode to the chain of `d`.
  alt_mode* add_mode(description* d) {
    count_forget();
    alt_mode* m = d->mode;
    while (m->next != nullptr) m = m->next;
    m->next = new_mode();
    return m->next;
  }

  // Puts a pair at the head of `list`.
  void pair(sym_pair** list, mk start, mk end, bool nestable = false) {
    count_forget();
    pairs_.push_back(std::make_unique<sym_pair>());
    sym_pair* p = pairs_.back().get();
    p->next = *list;
    p->start = marker(start);
    p->end = marker(end);
    p->nestable = nestable ? 1 : 0;
    *list = p;
  }

  // Puts a single indicator at the head of `list`.
  void indicator(sym_pair** list, mk start) {
    count_forget();
    pairs_.push_back(std::make_unique<sym_pair>());
    sym_pair* p = pairs_.back().get();
    p->next = *list;
    p->start = marker(start);
    p->end = sym_marker{0, 0, nullptr};
    p->nestable = 0;
    *list = p;
  }

  sym_marker marker(mk m) { return sym_marker{m.type, m.position, compile(m.pattern)}; }

  re_prog_t* compile(const char* pattern) {
    re_prog_t* p = re_compile(reinterpret_cast<const unsigned char*>(pattern));
    if (p == nullptr) {
      ADD_FAILURE() << "pattern " << pattern << " does not compile: "
                    << (re_error_string ? reinterpret_cast<const char*>(re_error_string) : "");
    } else {
      programs_.push_back(p);
    }
    return p;
  }

  description* head = nullptr;

 private:
  alt_mode* new_mode() {
    modes_.push_back(std::make_unique<alt_mode>());
    alt_mode* m = modes_.back().get();
    *m = alt_mode{};
    return m;
  }

  std::vector<std::unique_ptr<description>> descriptions_;
  std::vector<std::unique_ptr<alt_mode>> modes_;
  std::vector<std::unique_ptr<sym_pair>> pairs_;
  std::vector<re_prog_t*> programs_;
};

// The example mode used throughout: a line from anywhere to the newline,
// block comments, strings in double quotes, and a backslash escaping any
// one character. `nestable` makes the comment pair nestable.
inline description* add_example(test_model& m, const char* ext = "c$", bool nestable = false) {
  description* d = m.add(ext);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, any("/\\*"), any("\\*/"), nestable);
  m.pair(&d->mode->ignore, any("\""), any("\""));
  m.pair(&d->mode->escape, any("\\\\"), any("."));
  return d;
}

// Redirects standard output and standard error into temporary files until
// finish().
class capture {
 public:
  capture() {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    dup2(fileno(out_), 1);
    dup2(fileno(err_), 2);
  }
  capture(const capture&) = delete;
  capture& operator=(const capture&) = delete;
  ~capture() {
    if (out_ != nullptr) finish();
  }

  void finish() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    out = slurp(out_);
    err = slurp(err_);
    out_ = err_ = nullptr;
  }

  static std::string slurp(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    return text;
  }

  std::string out;
  std::string err;

 private:
  std::FILE* out_;
  std::FILE* err_;
  int saved_out_;
  int saved_err_;
};

// What counting one file gave.
struct count_result {
  std::string out;     // the trace
  std::string err;     // messages
  std::string report;  // the report line
  uint64_t lines, comments, code;
  bool ended;  // the run was ended
  int exit;    // its exit code
};

class count_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    std::string templ = (std::filesystem::temp_directory_path() / "velto-count-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }

  void TearDown() override {
    reset_globals();
    count_force_path(count_best_path());
    std::filesystem::remove_all(root_);
  }

  // The path of `name` in the scratch directory.
  std::string path(const std::string& name) const { return (root_ / name).string(); }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  // Writes `text` to `name` and counts it against `model` with the trace
  // on (unless `trace` is false) and the long report.
  count_result count(const test_model& model, const std::string& name, const std::string& text,
                     bool trace = true) {
    write(name, text);
    return count_at(model, path(name), trace);
  }

  count_result count_at(const test_model& model, const std::string& file, bool trace = true) {
    descr = model.head;
    debug = trace ? 1 : 0;
    detailed = 1;
    std::FILE* report = std::tmpfile();
    output = report;
    std::string name = file;
    sym_list item{nullptr, name.data(), 0, 0, 0};
    count_result r{};
    {
      capture cap;
      try {
        record_count(&item);
      } catch (const run_end& e) {
        r.ended = true;
        r.exit = e.code;
      }
      cap.finish();
      r.out = cap.out;
      r.err = cap.err;
    }
    output = nullptr;
    r.report = capture::slurp(report);
    r.lines = item.lines;
    r.comments = item.comments;
    r.code = item.code;
    return r;
  }

  std::filesystem::path root_;
};

#endif  // VELTO_COUNT_TEST_SUPPORT_H_
