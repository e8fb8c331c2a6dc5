// The fast path against the plain step tables: every file is counted both
// ways, with the trace on, and trace, messages, report and counts must be
// the same byte for byte. Generated files (fixed seed) stress the markers;
// the project's own sources are real text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "count/test_support.h"

namespace {

using differential = count_fixture;

// Models that between them use every region kind, nesting, every position
// kind, views, continuation, alternatives and markers that match the empty
// string.
void add_c(test_model& m) {
  description* d = add_example(m, "");
  m.pair(&d->mode->comment, any("//"), any("\n"));
  m.pair(&d->mode->ignore, any("'"), any("'"));
}

void add_nested(test_model& m) {
  description* d = add_example(m, "", true);
  m.pair(&d->mode->ignore, any("\\("), any("\\)"), true);
  m.pair(&d->mode->line, any("\\{"), any("\\}"));
}

void add_positions(test_model& m) {
  description* d = m.add("");
  alt_mode* md = d->mode;
  m.pair(&md->line, any(""), any("\n|;"));
  m.pair(&md->comment, at_s("#"), any("\n"));
  m.pair(&md->comment, at_f(2, "--"), any("\n"));
  m.pair(&md->comment, at_f(1, "%"), any("\n"));
  m.pair(&md->comment, at_l("\\*"), any("\\*/|\n"));
  m.pair(&md->ignore, at_c(5, "'"), any("'"));
  m.pair(&md->ignore, at_f(3, ""), at_c(9, ""));
  m.pair(&md->escape, at_c(3, ""), any("."));
  m.pair(&md->escape, any("\\\\"), any("."));
  m.pair(&md->view, any("&"), at_c(40, ""));
  m.indicator(&md->cont_next, any("\\\\\n"));
  m.indicator(&md->cont_prev, at_s("[ \t]*&"));
}

void add_alternatives(test_model& m) {
  description* d = m.add("");
  alt_mode* sql = m.add_mode(d);
  alt_mode* third = m.add_mode(d);
  m.pair(&d->mode->line, any(""), any("\n"));
  m.pair(&d->mode->comment, any("/\\*"), any("\\*/"));
  m.pair(&d->mode->ignore, any("\""), any("\""));
  m.pair(&d->mode->alternate, any("EXEC"), any(";"));
  m.pair(&d->mode->alternate, any("\\("), any("\\)"), true);
  m.pair(&sql->ignore, any("'"), any("'"));
  m.pair(&sql->comment, any("--"), any("\n"));
  m.pair(&sql->escape, any("\\\\"), any("."));
  m.pair(&sql->line, at_l("x"), any(";|\n"));
  m.pair(&sql->alternate, any("\\{"), any("\\}"));
  m.pair(&third->comment, any("#"), any("\n"));
  m.pair(&third->line, any(""), any("\\}"));
}

void add_empty(test_model& m) {
  description* d = m.add("");
  m.pair(&d->mode->line, any("x*"), any("y*"));
  m.pair(&d->mode->comment, any("#"), any("b*"), true);
  m.pair(&d->mode->ignore, any("\""), any("\"?"));
}

// Random text from pieces that the models above react to.
std::string generate(std::mt19937& rng, std::size_t size) {
  static const char* const pieces[] = {
      "/*", "*/", "//", "\"", "'", "\\", "\n", "\n", "\n", " ", "  ", "\t", "x", "y",
      "abc", "int", "#", "--", "(", ")", "{", "}", "EXEC", ";", "&", "\r\n", "*", "b",
      "\\\n", "    ", "a b c d e", "%"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> rare(0, 199);
  std::string text;
  while (text.size() < size) {
    const int r = rare(rng);
    if (r == 0) {
      text += '\0';
    } else if (r == 1) {
      text += std::string(300 + rng() % 700, "xy "[rng() % 3]);
    } else if (r == 2) {
      text += static_cast<char>(0x80 + rng() % 128);
    } else {
      text += pieces[pick(rng)];
    }
  }
  return text;
}

void expect_same(const count_result& fast, const count_result& plain, const std::string& what) {
  EXPECT_EQ(fast.lines, plain.lines) << what;
  EXPECT_EQ(fast.comments, plain.comments) << what;
  EXPECT_EQ(fast.code, plain.code) << what;
  EXPECT_EQ(fast.err, plain.err) << what;
  EXPECT_EQ(fast.report, plain.report) << what;
  if (fast.out != plain.out) {
    const auto diff = std::mismatch(fast.out.begin(), fast.out.end(), plain.out.begin(),
                                    plain.out.end());
    const std::size_t at = diff.first - fast.out.begin();
    const std::size_t from = at < 200 ? 0 : at - 200;
    ADD_FAILURE() << what << ": traces differ at byte " << at << "\nfast:  "
                  << fast.out.substr(from, 400) << "\nplain: " << plain.out.substr(from, 400);
  }
}

TEST_F(differential, generated_files) {
  void (*const models[])(test_model&) = {add_c, add_nested, add_positions, add_alternatives,
                                         add_empty};
  std::mt19937 rng(20240611);
  for (std::size_t k = 0; k < std::size(models); ++k) {
    test_model m;
    models[k](m);
    // Stalled scans take a thousand steps an offset: small files, no trace.
    const bool stalls = models[k] == add_empty;
    for (int n = 0; n < (stalls ? 3 : 40); ++n) {
      const std::string text = generate(rng, stalls ? 100 : 200 + rng() % 3000);
      const bool trace = !stalls;
      write("g.c", text);
      count_set_fast_paths(true);
      const count_result fast = count_path(m, path("g.c"), trace);
      count_set_fast_paths(false);
      const count_result plain = count_path(m, path("g.c"), trace);
      expect_same(fast, plain, "model " + std::to_string(k) + " file " + std::to_string(n));
      if (HasFailure()) return;
    }
  }
}

TEST_F(differential, project_sources) {
  const std::filesystem::path src = std::filesystem::path(__FILE__).parent_path().parent_path();
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 10u);
  test_model c, nested;
  add_c(c);
  add_nested(nested);
  for (const test_model* m : {&c, &nested}) {
    for (const auto& f : files) {
      count_set_fast_paths(true);
      const count_result fast = count_path(*m, f.string());
      count_set_fast_paths(false);
      const count_result plain = count_path(*m, f.string());
      expect_same(fast, plain, f.string());
      EXPECT_GT(fast.lines, 0u) << f;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
