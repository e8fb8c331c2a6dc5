// regex/scratch_test.cpp -- searches through a caller's scratch: they
// leave the program alone, may run on several threads at once, and stay
// bounded where the plain machine's backtracking is exponential.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "regex/program.h"
#include "regex/regex.h"

namespace {

const unsigned char* as_bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

// A scratch for one test, destroyed at its end.
class scratch {
 public:
  scratch() : scratch_(re_scratch_create()) {}
  ~scratch() { re_scratch_destroy(scratch_); }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  re_scratch_t* get() const { return scratch_; }

 private:
  re_scratch_t* scratch_;
};

// A search through a scratch leaves the registers of the program's own
// latest search as they were.
TEST(scratch, leaves_the_programs_registers_alone) {
  re_prog_t* p = re_compile(as_bytes("x(a*)y"));
  ASSERT_NE(p, nullptr);
  const std::string first = "xaay", second = "xaaaaay";
  EXPECT_EQ(re_search(p, as_bytes(first)), 4);
  scratch s;
  EXPECT_EQ(re_search_with(s.get(), p, as_bytes(second)), 7);
  std::ptrdiff_t offset = 0;
  EXPECT_EQ(re_search_unanchored_with(s.get(), p, as_bytes("--" + second), &offset), 7);
  EXPECT_EQ(offset, 2);
  unsigned char buffer[16];
  const unsigned char* text = re_read_register(p, buffer, sizeof buffer, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(text), "aa");
  re_destroy(p);
}

// One scratch serves programs of different sizes in turn, and a back
// reference, which reads registers, still works through it.
TEST(scratch, serves_many_programs) {
  scratch s;
  const struct {
    const char* pattern;
    const char* subject;
    std::ptrdiff_t result;
  } cases[] = {
      {"a", "a", 1},          {"(a|b)*c", "ababc", 5}, {"((a+)b){2}c", "aabab c", -1},
      {"((a+)b){2}c", "aababc", 6}, {"(a)\\1", "aa", 2}, {"(a)\\1", "ab", -1},
      {"([ab])x\\1", "bxb", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    re_prog_t* p = re_compile(as_bytes(c.pattern));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(re_search_with(s.get(), p, as_bytes(c.subject)), c.result);
    re_destroy(p);
  }
}

// Markers whose backtracking doubles with every byte, on a line of 1 MB:
// the plain machine would not end; the memo bounds each search by the
// program's size times the line's length, and the searches at every scan
// point of the line together as one (re_search_line_with), as it does the
// attempts of an unanchored search.
TEST(memo, exponential_markers_end_on_a_long_line) {
  const std::string line(1 << 20, 'a');
  scratch s;
  for (const char* pattern : {"(a*)*b", "(a+)+b", "(a|a)*b", "(.*)*x", "(a|aa)*c", ".*.*.*.*.*b",
                              "(a{1,}){2,}b", "(a|b+)*c", "(a{1,3})*b"}) {
    SCOPED_TRACE(pattern);
    re_prog_t* p = re_compile(as_bytes(pattern));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(re_search_with(s.get(), p, as_bytes(line)), -1);
    // With the byte it looks for at the end, each finds the whole line.
    const std::string found = line + pattern[std::char_traits<char>::length(pattern) - 1];
    EXPECT_EQ(re_search_with(s.get(), p, as_bytes(found)),
              static_cast<std::ptrdiff_t>(found.size()));
    std::ptrdiff_t offset = 0;
    EXPECT_EQ(re_search_unanchored_with(s.get(), p, as_bytes(line), &offset), -1);
    EXPECT_EQ(offset, -1);
    std::ptrdiff_t matches = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
      matches += re_search_line_with(s.get(), p, as_bytes(line), at) != -1;
    }
    EXPECT_EQ(matches, 0);
    re_destroy(p);
  }
}

// The searches of one line share what they learnt only while each found
// nothing, and a line whose text changed is announced with
// re_scratch_forget: each search still finds what a fresh one finds.
TEST(memo, line_searches_agree_with_single_searches) {
  const char* const patterns[] = {"(a|ab)*c", "(a+)+b", "(a|b)*(ab|c)", "((a|b)b?)*c{2}"};
  const char* const lines[] = {"abababababc", "aaaaab", "abaabbabcc", "bbbbbbbbcc"};
  scratch line_scratch, fresh;
  re_scratch_set_memo_after(line_scratch.get(), 0);
  re_scratch_set_memo_after(fresh.get(), 0);
  for (const char* pattern : patterns) {
    re_prog_t* p = re_compile(as_bytes(pattern));
    ASSERT_NE(p, nullptr);
    std::string text;
    for (const char* l : lines) {
      text = l;  // the same buffer, new text
      re_scratch_forget(line_scratch.get());
      for (std::size_t at = 0; at <= text.size(); ++at) {
        SCOPED_TRACE(std::string(pattern) + " on " + text + " at " + std::to_string(at));
        EXPECT_EQ(re_search_line_with(line_scratch.get(), p, as_bytes(text), at),
                  re_search_with(fresh.get(), p, as_bytes(text) + at));
      }
    }
    re_destroy(p);
  }
}

// Two threads search the same programs at once, each through its own
// scratch, and find what one thread finds alone. (Run under
// ThreadSanitizer, this shows that a search writes nothing shared.)
TEST(scratch_threads, two_threads_search_one_program) {
  const char* const patterns[] = {"/\\*", "(a|b)*c", "[0-9]+", "(a+)+b", "x*$", "\"[^\"]*\""};
  // Two sets of the same programs: the threads search the second, whose
  // prefix tables the first of their unanchored searches make.
  std::vector<re_prog_t*> programs, fresh;
  for (const char* pattern : patterns) {
    programs.push_back(re_compile(as_bytes(pattern)));
    fresh.push_back(re_compile(as_bytes(pattern)));
    ASSERT_NE(programs.back(), nullptr);
    ASSERT_NE(fresh.back(), nullptr);
  }
  std::vector<std::string> subjects;
  for (int k = 0; k < 40; ++k) {
    subjects.push_back(std::string(static_cast<std::size_t>(k * 97 % 300), 'a') +
                       (k % 3 == 0 ? "b" : "c") + " 12 /* \"s\" */ x" + std::string(k % 5, 'x'));
  }
  // Every search of every program on every subject, anchored at each
  // offset and unanchored.
  const auto run_all = [&](re_scratch_t* s, const std::vector<re_prog_t*>& set) {
    std::vector<std::ptrdiff_t> results;
    for (const re_prog_t* p : set) {
      for (const std::string& subject : subjects) {
        for (std::size_t at = 0; at < subject.size(); at += 7) {
          results.push_back(re_search_with(s, p, as_bytes(subject) + at));
        }
        std::ptrdiff_t offset = 0;
        results.push_back(re_search_unanchored_with(s, p, as_bytes(subject), &offset));
        results.push_back(offset);
      }
    }
    return results;
  };
  scratch alone;
  const std::vector<std::ptrdiff_t> expected = run_all(alone.get(), programs);
  std::vector<std::ptrdiff_t> found[2];
  {
    scratch one, two;
    std::thread first([&] { found[0] = run_all(one.get(), fresh); });
    std::thread second([&] { found[1] = run_all(two.get(), fresh); });
    first.join();
    second.join();
  }
  EXPECT_EQ(found[0], expected);
  EXPECT_EQ(found[1], expected);
  for (re_prog_t* p : programs) re_destroy(p);
  for (re_prog_t* p : fresh) re_destroy(p);
}

}  // namespace

// A back reference reads registers, so its searches have no memo: the
// budget bounds them together, over every scratch that shares it. A search
// within it is unchanged; the one that spends it, and every later one of
// such a program, finds nothing, and the first program cut is named.
// Programs with a memo do not draw on it.
TEST(budget, bounds_the_searches_with_a_back_reference) {
  const std::string line(64, 'a');
  re_prog_t* exponential = re_compile(as_bytes("(a|a)*\\1b"));
  re_prog_t* pair = re_compile(as_bytes("(a)\\1"));
  re_prog_t* plain = re_compile(as_bytes("(a|a)*b"));
  ASSERT_NE(exponential, nullptr);
  ASSERT_NE(pair, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(re_pattern(exponential)), "(a|a)*\\1b");
  EXPECT_EQ(re_pattern(plain), nullptr);
  scratch s, other;
  re_budget budget{100000, nullptr};
  re_scratch_set_budget(s.get(), &budget);
  re_scratch_set_budget(other.get(), &budget);
  EXPECT_EQ(re_scratch_budget(s.get()), &budget);
  EXPECT_EQ(re_search_with(s.get(), pair, as_bytes("aa")), 2);
  EXPECT_EQ(budget.cut, nullptr);
  EXPECT_EQ(re_search_with(other.get(), exponential, as_bytes(line + "b")), 65);
  EXPECT_LT(budget.left, 100000u);
  EXPECT_EQ(re_search_with(s.get(), exponential, as_bytes(line)), -1);
  EXPECT_TRUE(re_scratch_step_limit_reached(s.get()));
  EXPECT_EQ(budget.cut, exponential);
  EXPECT_EQ(budget.left, 0u);
  // Spent: even a match of one step is cut, in either scratch, and so is
  // a search of a line.
  EXPECT_EQ(re_search_with(other.get(), pair, as_bytes("aa")), -1);
  EXPECT_EQ(re_search_line_with(s.get(), pair, as_bytes("xaa"), 1), -1);
  EXPECT_EQ(budget.cut, exponential);
  EXPECT_EQ(re_search_line_with(s.get(), plain, as_bytes(line + "b"), 0), 65);
  std::ptrdiff_t offset = 0;
  EXPECT_EQ(re_search_unanchored_with(s.get(), plain, as_bytes("xx" + line + "b"), &offset), 65);
  EXPECT_EQ(offset, 2);
  // Steps given again serve again; without a budget nothing is cut, and a
  // program's own searches never draw on one.
  budget = re_budget{100000, nullptr};
  EXPECT_EQ(re_search_unanchored_with(s.get(), pair, as_bytes("xaa"), &offset), 2);
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(budget.cut, nullptr);
  re_scratch_set_budget(s.get(), nullptr);
  budget.left = 0;
  EXPECT_EQ(re_search_with(s.get(), pair, as_bytes("aa")), 2);
  EXPECT_EQ(re_search(pair, as_bytes("aa")), 2);
  re_destroy(exponential);
  re_destroy(pair);
  re_destroy(plain);
}
