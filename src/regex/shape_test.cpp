// regex/shape_test.cpp -- re_shape_of and re_shape_match: which shape a
// program gets, and that matching the shape in place gives what the plain
// machine gives, on written patterns (the shipped profile's markers among
// them) and on generated ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "regex/program.h"
#include "regex/regex.h"

namespace {

const unsigned char* as_bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

const char* kind_name(re_shape::kind_t kind) {
  static const char* const names[] = {"never", "empty", "literal", "one", "sequence", "machine"};
  return names[kind];
}

// Compares re_shape_match with the plain machine at every offset of
// `subject`; false (with a test failure) at the first difference. For a
// `machine` shape a -1 must be right, and no length is ever given.
bool agrees(re_prog_t* p, const std::string& pattern, const std::string& subject) {
  const re_shape& shape = *re_shape_of(p);
  const unsigned char* s = as_bytes(subject);
  re_set_fast_paths(false);
  bool same = true;
  for (std::size_t at = 0; at <= subject.size() && same; ++at) {
    const std::ptrdiff_t machine = re_search(p, s + at);
    const std::ptrdiff_t in_place = re_shape_match(shape, s + at);
    same = shape.kind == re_shape::machine
               ? in_place == re_undecided || (in_place == -1 && machine == -1)
               : in_place == machine;
    EXPECT_TRUE(same) << "pattern " << pattern << " (" << kind_name(shape.kind)
                      << ") at offset " << at << " of \"" << subject << "\": shape "
                      << in_place << ", machine " << machine << "\n"
                      << re_dump(p);
  }
  re_set_fast_paths(true);
  return same;
}

// Subjects made of `alphabet`, every one up to `length` bytes long.
std::vector<std::string> all_subjects(const std::string& alphabet, int length) {
  std::vector<std::string> out{""};
  for (std::size_t from = 0; from < out.size(); ++from) {
    if (out[from].size() == static_cast<std::size_t>(length)) continue;
    for (char c : alphabet) out.push_back(out[from] + c);
  }
  return out;
}

// One row: a pattern, the shape it gets, its piece count and its prefix.
struct shape_case {
  std::string pattern;
  re_shape::kind_t kind;
  int pieces;
  std::string prefix;  // empty: none
};

const std::string long_run(300, 'x');

const shape_case shape_cases[] = {
    // Markers of the shipped profile.
    {"", re_shape::empty, 0, ""},
    {"\n", re_shape::literal, 1, "\n"},
    {"\"", re_shape::literal, 1, "\""},
    {"/\\*", re_shape::literal, 1, "/*"},
    {"--\\[===\\[", re_shape::literal, 1, "--[===["},
    {"\"|\n", re_shape::one, 1, ""},
    {"'|\n", re_shape::one, 1, ""},
    {"\n|;", re_shape::one, 1, ""},
    {"[Cc*!Dd]", re_shape::one, 1, ""},
    {"[^ 0\n]", re_shape::one, 1, ""},
    {"\\\\.", re_shape::sequence, 2, "\\"},
    {"\\$.", re_shape::sequence, 2, "$"},
    {"\"[^\"\\\\\n]", re_shape::sequence, 2, "\""},
    {"'.'", re_shape::sequence, 3, "'"},
    {"'[^'\\\\\n]'", re_shape::sequence, 3, "'"},
    {"'\\\\.[^'\n]*'", re_shape::sequence, 4, "'\\"},
    {"R\"[A-Za-z0-9_]*\\(", re_shape::sequence, 3, "R\""},
    {"\\)[A-Za-z0-9_]*\"", re_shape::sequence, 3, ")"},
    {"`[^\n]*", re_shape::sequence, 2, "`"},
    {"=end[^\n]*", re_shape::sequence, 2, "=end"},
    {"--[=-?]", re_shape::sequence, 2, "--"},
    {"&[ \t]*[Rr][Ee][Mm][ \t]", re_shape::sequence, 6, "&"},
    {"<[Ss][Cc][Rr][Ii][Pp][Tt]", re_shape::sequence, 7, "<"},
    {"\"[^\"\\\\\n]*(\\\\.[^\"\\\\\n]*)*\"", re_shape::sequence, 4, "\""},
    {"\\$'[^'\\\\\n]*(\\\\.[^'\\\\\n]*)*'", re_shape::sequence, 4, "$'"},
    {"\n|.$", re_shape::machine, 0, ""},
    {"\"#+", re_shape::machine, 0, "\""},
    {"b?r\"", re_shape::machine, 0, ""},
    {".{0,6}", re_shape::machine, 0, ""},
    {"\\n|/[Ss][Tt][Yy][Ll][Ee]", re_shape::machine, 0, ""},
    {"[ \t]*@?[Rr][Ee][Mm]", re_shape::machine, 0, ""},
    {"/[Ss][Cc][Rr][Ii][Pp][Tt][ \t]*[=-?][ \t]*", re_shape::machine, 0, "/"},  // 10 pieces
    // A leading `^` holds where an anchored search stands.
    {"^", re_shape::empty, 0, ""},
    {"^ab", re_shape::literal, 1, "ab"},
    {"^a|b", re_shape::one, 1, ""},
    {"^a.", re_shape::sequence, 2, "a"},
    // Choices of single bytes, lists and `.` are one byte of a set.
    {"a|[bc]|.", re_shape::one, 1, ""},
    {".", re_shape::one, 1, ""},
    {"a|b|a", re_shape::one, 1, ""},
    {"a|", re_shape::machine, 0, ""},
    {"(a|b)", re_shape::machine, 0, ""},
    {"ab|c", re_shape::machine, 0, ""},
    // Sequences, and where they end.
    {"[ab]*", re_shape::sequence, 1, ""},
    {"a.b", re_shape::sequence, 3, "a"},
    {"a[^\n]", re_shape::sequence, 2, "a"},
    {"ab.cd.ef.g.", re_shape::sequence, 8, "ab"},
    {"ab.cd.ef.g.h", re_shape::machine, 0, "ab"},  // 9 pieces
    {long_run, re_shape::sequence, 2, long_run.substr(0, 255)},  // two strings
    {long_run + ".", re_shape::sequence, 3, long_run.substr(0, 255)},
    {"a[b]*b", re_shape::machine, 0, "a"},  // the run would give a byte back
    {"a*b*", re_shape::machine, 0, ""},
    {"a[b]+", re_shape::machine, 0, "a"},
    {"a(b)*", re_shape::machine, 0, "a"},
    // Loops of an escape, a byte and a run: neither the run before nor the
    // loop's run nor the piece after may take the escape or begin that piece.
    {"(\\\\.[^\\\\x]*)*x", re_shape::sequence, 2, ""},
    {"a(\\\\.[b]*)*", re_shape::sequence, 2, "a"},
    {"a(\\\\[^\n][^\\\\x]*)*", re_shape::sequence, 2, "a"},
    {"[^x]*(\\\\.[^\\\\x]*)*x", re_shape::machine, 0, ""},
    {"[^\\\\x]*(\\\\.[^x]*)*x", re_shape::machine, 0, ""},
    {"[^\\\\x]*(\\\\.[^\\\\x]*)*\\\\", re_shape::machine, 0, ""},
    {"[^\\\\x]*(\\\\.[^\\\\x]*)*[^a]", re_shape::machine, 0, ""},
    {"(\\\\.[^\\\\x]*)*[xa]*", re_shape::machine, 0, ""},
    {"(\\\\.x)*", re_shape::machine, 0, ""},
    {"(ab[^\\\\]*)*", re_shape::machine, 0, ""},
    {"a{2,3}", re_shape::machine, 0, ""},
    {"abc$", re_shape::machine, 0, "abc"},
    {"$", re_shape::machine, 0, ""},
    {"(a)\\1", re_shape::machine, 0, ""},
    {"ab|ac", re_shape::machine, 0, ""},
    {"a|bc", re_shape::machine, 0, ""},
    {"(ab).", re_shape::machine, 0, ""},
    {"(a)[b]", re_shape::machine, 0, ""},
    {"x", re_shape::literal, 1, "x"},
    {"a..", re_shape::sequence, 3, "a"},
    {"[ab]c", re_shape::sequence, 2, ""},
    {"ab[^c]", re_shape::sequence, 2, "ab"},
    // No byte can begin a match, and none is empty.
    {"[^\x01-\xff]", re_shape::never, 0, ""},
};

TEST(re_shape_of, gives_each_program_its_shape) {
  for (const shape_case& c : shape_cases) {
    SCOPED_TRACE(c.pattern.size() > 60 ? c.pattern.substr(0, 60) + "..." : c.pattern);
    re_prog_t* p = re_compile(as_bytes(c.pattern));
    ASSERT_NE(p, nullptr) << re_error_string;
    const re_shape& shape = *re_shape_of(p);
    EXPECT_STREQ(kind_name(shape.kind), kind_name(c.kind)) << re_dump(p);
    EXPECT_EQ(shape.piece_count, c.pieces);
    EXPECT_EQ(shape.start, re_start(p));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shape.prefix), shape.prefix_length),
              c.prefix);
    if (shape.kind == re_shape::one) {
      EXPECT_EQ(shape.pieces[0].bytes, shape.start->first);
    }
    for (int k = 0; k < shape.piece_count; ++k) {
      if (shape.pieces[k].kind != re_piece::literal) {
        EXPECT_EQ(shape.pieces[k].bytes[0], 0);
      }
    }
    re_destroy(p);
  }
}

// A literal followed by `.` is told from one followed by a list that takes
// other bytes, so callers can keep their path for `\\.`.
TEST(re_shape_of, tells_any_byte_from_a_list) {
  const struct {
    const char* pattern;
    bool any;
  } rows[] = {{"\\\\.", true}, {"a[^\n]", true}, {"\"[^\"\\\\\n]", false}, {"a[^a]", false}};
  for (const auto& r : rows) {
    re_prog_t* p = re_compile(as_bytes(r.pattern));
    ASSERT_NE(p, nullptr);
    const re_shape& shape = *re_shape_of(p);
    ASSERT_EQ(shape.piece_count, 2) << r.pattern;
    EXPECT_EQ(re_set_is_any(shape.pieces[1].bytes), r.any) << r.pattern;
    re_destroy(p);
  }
}

// A program whose every way is one string gives those strings; any other
// way, or too many, gives none.
TEST(re_string_ways, gives_the_strings_of_an_alternation) {
  const struct {
    const char* pattern;
    int count;
    const char* first;  // the first way's string
  } rows[] = {{"\n|\"\"\"", 2, "\n"}, {"abc", 1, "abc"}, {"a|bc|def", 3, "a"},
              {"\n|[ab]", 0, ""},     {"a*|b", 0, ""},   {"a|b|c|d|e", 0, ""}};
  for (const auto& r : rows) {
    re_prog_t* p = re_compile(as_bytes(r.pattern));
    ASSERT_NE(p, nullptr);
    re_piece ways[4];
    const int n = re_string_ways(p, ways, 4);
    EXPECT_EQ(n, r.count) << r.pattern;
    if (n > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ways[0].bytes), ways[0].length), r.first)
          << r.pattern;
    }
    re_destroy(p);
  }
  EXPECT_EQ(re_string_ways(nullptr, nullptr, 0), 0);
}

TEST(re_shape_of, null_program_never_matches) {
  const re_shape& shape = *re_shape_of(nullptr);
  EXPECT_EQ(shape.kind, re_shape::never);
  ASSERT_NE(shape.start, nullptr);
  EXPECT_EQ(shape.start->nullable, 0);
  EXPECT_EQ(re_shape_match(shape, as_bytes("x")), -1);
}

const std::string matched_texts[] = {
    "&  rem x", "&Rem\t", "<ScRiPt>", "R\"id_9(x", ")id\"", "'\\n'", "'\\nab'x", "'a'",
    "=end of it\n", "--=", "\"ab\"", "$(x", "ab.cd.ef.g.h", "/script =", long_run + "..x",
    "\"a\\\"b\\\\\"x", "$'\\'a'", "a\\x\\\\x\\\nx",
};

// The written patterns on every subject of up to three bytes of a few
// that they name, on every byte followed by a few, on random subjects of
// the bytes each pattern holds, and on texts that they match.
TEST(re_shape_match, agrees_with_the_machine_on_written_patterns) {
  const std::vector<std::string> subjects = all_subjects("'\\\n\"ab.x;", 3);
  std::mt19937 rng(5);
  for (const shape_case& c : shape_cases) {
    re_prog_t* p = re_compile(as_bytes(c.pattern));
    ASSERT_NE(p, nullptr);
    bool same = true;
    for (const std::string& subject : subjects) {
      if (!(same = agrees(p, c.pattern, subject))) break;
    }
    for (int b = 1; b < 256 && same; ++b) {
      same = agrees(p, c.pattern, std::string(1, static_cast<char>(b)) + "ab'\"");
    }
    const std::string bytes = c.pattern.substr(0, 40) + "\nAz_ \t";
    for (int n = 0; n < 2000 && same; ++n) {
      std::string subject;
      for (int k = rng() % 12; k > 0; --k) subject += bytes[rng() % bytes.size()];
      same = agrees(p, c.pattern, subject);
    }
    // Texts the patterns match, cut at every length so that the subject's
    // end falls into each piece.
    for (const std::string& text : matched_texts) {
      for (std::size_t cut = 0; cut <= text.size() && same; ++cut) {
        same = agrees(p, c.pattern, text.substr(0, cut));
      }
    }
    re_destroy(p);
  }
}

// Generated patterns, on every subject of up to four of a, b and the
// newline; each shape but `never` must turn up, so that no comparison is
// idle.
TEST(re_shape_match, agrees_with_the_machine_on_generated_patterns) {
  const char* const tokens[] = {"a", "b", "ab", ".", "[ab]", "[^a]", "[^\\n]", "\\n",
                                "a*", "[b]*", ".*", "|", "^", "$", "(", ")", "+", "?",
                                "(\\\\.[^\\\\a]*)*", "[^\\\\a\\n]*"};
  const std::vector<std::string> subjects = all_subjects("ab\n\\", 4);
  std::mt19937 rng(16);
  int seen[re_shape::machine + 1] = {};
  for (int round = 0; round < 6000; ++round) {
    std::string pattern;
    for (int n = 1 + rng() % 5; n > 0; --n) pattern += tokens[rng() % std::size(tokens)];
    re_prog_t* p = re_compile(as_bytes(pattern));
    if (p == nullptr) continue;
    ++seen[re_shape_of(p)->kind];
    for (const std::string& subject : subjects) {
      if (!agrees(p, pattern, subject)) break;
    }
    re_destroy(p);
    if (HasFailure()) return;
  }
  for (int kind = re_shape::empty; kind <= re_shape::machine; ++kind) {
    EXPECT_GT(seen[kind], 0) << kind_name(static_cast<re_shape::kind_t>(kind));
  }
}

}  // namespace
