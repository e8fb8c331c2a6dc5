// regex/diff_test.cpp -- generated patterns and subjects from fixed seeds:
// the fast paths against the plain machine, and the machine against the
// standard library's ECMAScript engine where the two languages agree.
#include <gtest/gtest.h>

#include <random>
// GCC's flow analysis of <regex> under the sanitizers reports its own
// std::function members as maybe uninitialised; the reference engine is
// only used here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <vector>

#include "regex/program.h"
#include "regex/regex.h"

namespace {

const unsigned char* as_bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

// Everything one search leaves behind: its result, offset and registers.
struct outcome {
  std::ptrdiff_t result = 0;
  std::ptrdiff_t offset = 0;
  std::vector<std::string> registers;
  bool operator==(const outcome&) const = default;
};

std::string describe(const outcome& o) {
  std::string s = "result " + std::to_string(o.result) + " offset " +
                  std::to_string(o.offset);
  for (std::size_t n = 0; n < o.registers.size(); ++n) {
    s += " r" + std::to_string(n) + "=" + o.registers[n];
  }
  return s;
}

outcome run(re_prog_t* p, const std::string& subject, bool unanchored) {
  outcome o;
  o.result = unanchored ? re_search_unanchored(p, as_bytes(subject), &o.offset)
                        : re_search(p, as_bytes(subject));
  unsigned char buffer[64];
  for (std::size_t n = 0; n < 10; ++n) {
    const unsigned char* text = re_read_register(p, buffer, sizeof buffer, n);
    o.registers.push_back(text == nullptr ? "(null)"
                                          : reinterpret_cast<const char*>(text));
  }
  return o;
}

std::string random_subject(std::mt19937& rng, const char* alphabet,
                           int max_length) {
  const std::size_t letters = std::char_traits<char>::length(alphabet);
  std::string s(std::uniform_int_distribution<int>(0, max_length)(rng), 'a');
  for (char& ch : s) ch = alphabet[rng() % letters];
  return s;
}

// Pieces from which patterns are strung together, many of them invalid.
const char* const tokens[] = {
    "a", "b", "c", "ab", ".", "[ab]", "[^b]", "[a-c]", "\\n", "(", "(", ")",
    ")", "|", "*", "+", "?", "{2}", "{0,2}", "{1,}", "\\1", "\\2", "$", "^",
};

std::string random_pattern(std::mt19937& rng) {
  std::string pattern;
  const int n = std::uniform_int_distribution<int>(1, 9)(rng);
  for (int i = 0; i < n; ++i) pattern += tokens[rng() % std::size(tokens)];
  return pattern;
}

TEST(fast_paths, agree_with_the_plain_machine) {
  std::mt19937 rng(20240611);
  int compiled = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string pattern = random_pattern(rng);
    re_prog_t* p = re_compile(as_bytes(pattern));
    if (p == nullptr) continue;
    ++compiled;
    for (int k = 0; k < 12; ++k) {
      const std::string subject = random_subject(rng, "abc\n", 10);
      for (bool unanchored : {false, true}) {
        re_scratch_set_fast_paths(re_default_scratch(p), false);
        const outcome plain = run(p, subject, unanchored);
        re_scratch_set_fast_paths(re_default_scratch(p), true);
        const outcome fast = run(p, subject, unanchored);
        ASSERT_EQ(plain, fast)
            << "pattern " << pattern << " subject " << subject
            << (unanchored ? " unanchored" : " anchored") << "\nplain "
            << describe(plain) << "\nfast  " << describe(fast) << "\n"
            << re_dump(p);
      }
    }
    re_destroy(p);
  }
  EXPECT_GT(compiled, 5000);  // the generator must not drift into errors
}

// The register-free searches of a caller's scratch, with the memo from the
// first step, against the plain machine of the default scratch, on what
// the counter reads: the length matched and where. Longer subjects give
// the memo states to meet again.
TEST(memo, agrees_with_the_plain_machine) {
  std::mt19937 rng(20261225);
  re_scratch_t* memo = re_scratch_create();
  ASSERT_NE(memo, nullptr);
  re_scratch_set_memo_after(memo, 0);
  for (int round = 0; round < 20000; ++round) {
    const std::string pattern = random_pattern(rng);
    re_prog_t* p = re_compile(as_bytes(pattern));
    if (p == nullptr) continue;
    re_scratch_set_fast_paths(re_default_scratch(p), false);
    for (int k = 0; k < 8; ++k) {
      const std::string subject = random_subject(rng, "abc\n", k < 4 ? 10 : 40);
      std::ptrdiff_t plain_offset = 0, memo_offset = 0;
      const std::ptrdiff_t plain = re_search(p, as_bytes(subject));
      const std::ptrdiff_t plain_any =
          re_search_unanchored(p, as_bytes(subject), &plain_offset);
      for (bool fast : {false, true}) {
        re_scratch_set_fast_paths(memo, fast);
        const std::ptrdiff_t anchored = re_search_with(memo, p, as_bytes(subject));
        const std::ptrdiff_t any =
            re_search_unanchored_with(memo, p, as_bytes(subject), &memo_offset);
        ASSERT_TRUE(anchored == plain && any == plain_any && memo_offset == plain_offset)
            << "pattern " << pattern << " subject " << subject << (fast ? " fast" : " plain")
            << "\nplain " << plain << " " << plain_any << " at " << plain_offset << "\nmemo  "
            << anchored << " " << any << " at " << memo_offset << "\n"
            << re_dump(p);
      }
    }
    re_destroy(p);
  }
  re_scratch_destroy(memo);
}

// Counted repeats inside loops, whose counts the memo keeps only as far as
// they can change what follows (as a set of classes, of one word or of
// several, or past 256 classes as one recorded state): the memo from the
// first step, on whole searches and on the searches of every scan point of
// a line (which share it), against the plain machine.
TEST(memo, agrees_on_nested_counted_repeats) {
  const char* const patterns[] = {
      "(a+)+b",        "(a{1,}){2,}b", "(a|b+)*c",       "(a{1,3})*b",  "(a{2,}b?)+c",
      "((ab){1,2}a?)+b", "(a+|b)+$",   "(a{2,3}|b)*a{3}", "((a+b?){2})+", "(a?){3,}b",
      "(a{0,2}b){2,}",  "(b?a+){1,4}c", "((a|b){1,2})+ab", "(a{1,10}){2,10}b", "(a+){20,}b",
      "(a{1,20}){1,20}c",
  };
  std::mt19937 rng(18);
  re_scratch_t* memo = re_scratch_create();
  ASSERT_NE(memo, nullptr);
  re_scratch_set_memo_after(memo, 0);
  for (const char* pattern : patterns) {
    re_prog_t* p = re_compile(as_bytes(pattern));
    ASSERT_NE(p, nullptr) << pattern;
    re_scratch_set_fast_paths(re_default_scratch(p), false);
    for (int k = 0; k < 150; ++k) {
      const std::string subject = random_subject(rng, k % 2 ? "ab" : "aab", 40);
      const unsigned char* s = as_bytes(subject);
      SCOPED_TRACE(std::string(pattern) + " on " + subject);
      std::ptrdiff_t plain_offset = 0, memo_offset = 0;
      const std::ptrdiff_t plain_any = re_search_unanchored(p, s, &plain_offset);
      for (bool fast : {false, true}) {
        re_scratch_set_fast_paths(memo, fast);
        ASSERT_EQ(re_search_unanchored_with(memo, p, s, &memo_offset), plain_any);
        ASSERT_EQ(memo_offset, plain_offset);
        for (std::size_t at = 0; at <= subject.size(); ++at) {
          ASSERT_EQ(re_search_line_with(memo, p, s, static_cast<std::ptrdiff_t>(at)),
                    re_search(p, s + at))
              << "at " << at;
        }
      }
    }
    re_destroy(p);
  }
  re_scratch_destroy(memo);
}

// A small syntax tree printed both ways. Loop bodies never match the empty
// string, where the two languages handle an empty repetition differently.
struct node_text {
  std::string ours, theirs;
  bool nullable;
};

node_text random_node(std::mt19937& rng, int depth);

node_text random_sequence(std::mt19937& rng, int depth) {
  node_text seq{"", "", true};
  const int n = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int i = 0; i < n; ++i) {
    const node_text e = random_node(rng, depth);
    seq.ours += e.ours;
    seq.theirs += e.theirs;
    seq.nullable = seq.nullable && e.nullable;
  }
  return seq;
}

node_text random_atom(std::mt19937& rng, int depth) {
  static const char* const atoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "[b-c]"};
  if (depth > 0 && rng() % 4 == 0) {
    node_text group = random_sequence(rng, depth - 1);
    if (rng() % 2 == 0) {
      const node_text other = random_sequence(rng, depth - 1);
      group.ours += "|" + other.ours;
      group.theirs += "|" + other.theirs;
      group.nullable = group.nullable || other.nullable;
    }
    return {"(" + group.ours + ")", "(" + group.theirs + ")", group.nullable};
  }
  const std::string a = atoms[rng() % std::size(atoms)];
  return {a, a, false};
}

node_text random_node(std::mt19937& rng, int depth) {
  const node_text atom = random_atom(rng, depth);
  static const char* const ops[] = {"", "", "*", "+", "?", "{2}", "{1,2}", "{0,3}"};
  const std::string op = ops[rng() % std::size(ops)];
  if (op.empty() || atom.nullable) return atom;
  // A single character is wrapped so that '?' and '{' cannot take in a
  // run before it.
  const std::string ours =
      atom.ours.size() == 1 && op != "*" && op != "+" ? "(" + atom.ours + ")"
                                                      : atom.ours;
  const bool may_be_empty = op == "*" || op == "?" || op == "{0,3}";
  return {ours + op, "(?:" + atom.theirs + ")" + op, may_be_empty};
}

TEST(machine, agrees_with_ecmascript_on_common_patterns) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const node_text t = random_sequence(rng, 2);
    re_prog_t* p = re_compile(as_bytes(t.ours));
    ASSERT_NE(p, nullptr) << t.ours;
    const std::regex theirs(t.theirs, std::regex::ECMAScript);
    for (int k = 0; k < 8; ++k) {
      const std::string subject = random_subject(rng, "abc", 8);
      SCOPED_TRACE(t.ours + " (" + t.theirs + ") on " + subject);
      std::smatch m;
      const bool anchored = std::regex_search(subject, m, theirs,
                                              std::regex_constants::match_continuous);
      EXPECT_EQ(re_search(p, as_bytes(subject)), anchored ? m.length(0) : -1);
      const bool found = std::regex_search(subject, m, theirs);
      std::ptrdiff_t offset = 0;
      EXPECT_EQ(re_search_unanchored(p, as_bytes(subject), &offset),
                found ? m.length(0) : -1);
      EXPECT_EQ(offset, found ? m.position(0) : -1);
    }
    re_destroy(p);
  }
}

}  // namespace
