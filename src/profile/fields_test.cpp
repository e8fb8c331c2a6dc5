// profile/fields_test.cpp -- each shape of fields.h against its pattern run
// by the regular expression machine: whether it matches, where the match
// ends and what every group holds.
#include "profile/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "regex/regex.h"

namespace {

struct shape_case {
  const char* name;
  const char* pattern;  // "\t" is a tab already; "\\." an escaped dot
  bool (*match)(const char*, profile_match*);
  int groups;
};

const shape_case shapes[] = {
    {"ext", "[ \t]*([^ \t:]*)[ \t]*:", match_ext_field, 1},
    {"key", "[ \t]*([^ \t=]*)[ \t]*=", match_key_field, 1},
    {"indicator", "[ \t]*([Ss]|[Ll]|[Ff][0-9]+|[Cc][0-9]+|[^<]*)<([^>]*)>",
     match_indicator_field, 2},
    {"range",
     "[ \t]*([Ss]|[Ll]|[Ff][0-9]+|[Cc][0-9]+|[^<]*)<([^>]*)>[ \t]*\\.([.n])\\."
     "[ \t]*([Ss]|[Ll]|[Ff][0-9]+|[Cc][0-9]+|[^>]*)<([^>]*)>",
     match_range_field, 5},
};

const unsigned char* as_bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

// Compares the shape with its program on `subject`; the failure names both.
void expect_same(const shape_case& shape, re_prog_t* program, const std::string& subject) {
  SCOPED_TRACE(std::string(shape.name) + " on \"" + subject + "\"");
  profile_match match{};
  const bool matched = shape.match(subject.c_str(), &match);
  const std::ptrdiff_t length = re_search(program, as_bytes(subject.c_str()));
  ASSERT_EQ(matched, length >= 0);
  if (!matched) return;
  EXPECT_EQ(match.end - subject.c_str(), length);
  for (int group = 1; group <= shape.groups; ++group) {
    unsigned char* text = re_read_register(program, nullptr, 0, group);
    ASSERT_NE(text, nullptr) << "group " << group;
    EXPECT_EQ(std::string(match.field[group].begin, match.field[group].length),
              reinterpret_cast<const char*>(text))
        << "group " << group;
    std::free(text);
  }
}

// Lines of the format and the near misses around each of its choices.
const char* const written[] = {
    "", " ", "\t", ":", "=", "c:", " c :", "c\t:x", "c x:", "c:d:", "\n", "c\n:",
    "ALTERNATE = <a> ... <b>", "COMMENTS\t=\t", "a=b=", " = ",
    "<a>", "<>", "S<a>", "s<a>", "L<\\n>", "l<>", "F1<a>", "f12<a>", "C3<a>",
    "c300<a>", "F<a>", "Fx<a>", "F1x<a>", "Sx<a>", "x<a>", "x>y<a>", "a<b", "<a",
    "S<a", "\t S<a> rest", "<a<b>", "<a>b>",
    "<a> ... <b>", "<a>...<b>", "<a> .n. <b>", "<a>.N.<b>", "<a> .. <b>",
    "<a> ... b", "<a> ... <b", "<a> ... S<b<c>", "<a> ... s<b<c>>", "<a> ... L<>",
    "<a> ... F1<b<c>", "<a> ... F<b<c>", "<a> ... F1x<b<c>", "<a> ... C12<b>",
    "<a> ... x<y<z>", "<a> ... <<<>", "<a> ... >", "<a> ... S<", "<a> ... S>",
    "<a> ... Sx<b>", "<a> ... \t<b> <c> ... <d>", "S<a> ... L<b>\n",
    "<a>\t.n.\t<b>\n", "<\"> ... <\"|\\n>", "<a> ....<b>", "<a> . . <b>",
};

// Bytes the shapes turn on, for the random lines.
const char alphabet[] = " \t\n:=<>.nNSsLlFfCc019x";

TEST(ProfileFields, AgreeWithTheirPatterns) {
  std::mt19937 random(19);
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  std::uniform_int_distribution<int> size(0, 14);
  for (const shape_case& shape : shapes) {
    re_prog_t* program = re_compile(as_bytes(shape.pattern));
    ASSERT_NE(program, nullptr) << shape.name;
    for (const char* line : written) expect_same(shape, program, line);
    for (int round = 0; round < 20000; ++round) {
      std::string line;
      for (int k = size(random); k > 0; --k) line.push_back(alphabet[pick(random)]);
      expect_same(shape, program, line);
    }
    re_destroy(program);
  }
}

// Random lines hardly ever form a whole range; these are ranges whose parts
// are drawn from the cases that matter.
TEST(ProfileFields, RangesOfEveryPart) {
  const char* const positions[] = {"", "S", "l", "F1", "c12", "F", "Fx", "x", " ", "<"};
  const char* const indicators[] = {"", "a", "<", "a<b", ">"};
  const char* const separators[] = {"...", ".n.", ".N.", " ... ", "..", "\t.n.\t"};
  const shape_case& range = shapes[3];
  re_prog_t* program = re_compile(as_bytes(range.pattern));
  ASSERT_NE(program, nullptr);
  for (const char* p1 : positions)
    for (const char* i1 : indicators)
      for (const char* s : separators)
        for (const char* p2 : positions)
          for (const char* i2 : indicators)
            expect_same(range, program,
                        std::string(p1) + "<" + i1 + ">" + s + p2 + "<" + i2 + ">\n");
  re_destroy(program);
}

}  // namespace
