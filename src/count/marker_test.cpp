// Marker matching: the position rules at line level and at a scan point,
// and the order in which lists of pairs are tried.
#include <gtest/gtest.h>

#include "count/count.h"
#include "count/detail/shape.h"
#include "count/scan.h"
#include "count/test_support.h"

namespace {

const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// A scan point at no particular place, with a scratch for its searches.
const scan_point& plain_point() {
  static const scan_point point{0, 0, 0, 0, re_scratch_create()};
  return point;
}

struct field_case {
  const char* line;
  unsigned number;
  std::ptrdiff_t offset;
};
const field_case field_cases[] = {
    {"ab cd\n", 1, 0},   {"ab cd\n", 2, 3},   {"ab cd\n", 3, -1},  {"  a b c\n", 1, 0},
    {"  a b c\n", 2, 2}, {"  a b c\n", 3, 4}, {"  a b c\n", 4, 6}, {"  a b c\n", 5, -1},
    {"a\t\tb", 2, 3},    {"a ", 2, -1},       {"", 1, 0},          {"x y", 0, 0},
};

TEST(field_offset, follows_the_line_level_rule) {
  for (const field_case& c : field_cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.line << "\" field " << c.number);
    EXPECT_EQ(field_offset(u(c.line), c.number), c.offset);
  }
}

struct unanchored_case {
  mk marker;
  const char* line;
  std::ptrdiff_t result;
};
const unanchored_case unanchored_cases[] = {
    // Column: too short a line, no match at the column, an empty match.
    {at_c(5, "x"), "abcdefghi\n", -1},
    {at_c(5, "x"), "abc", -1},
    {at_c(5, "e"), "abcdefghi\n", 5},
    {at_c(5, ""), "abcd\n", 4},
    {at_c(5, ""), "abcd", -1},
    {at_c(6, "\n"), "abcde\n", 6},
    {at_c(0, ""), "abcdefghi\n", -1},  // C0 names no column
    // Field.
    {at_f(3, ""), "ab cd\n", -1},
    {at_f(2, "a"), "  a b c\n", 3},
    {at_f(3, "b"), "  a b c\n", 5},
    {at_f(3, "c"), "  a b c\n", -1},
    {at_f(0, " "), "  a b c\n", 1},  // F0 is field 1
    // Anywhere: where the first match begins plus its length.
    {any("xy"), "abcdxyxy\n", 6},
    {any("q"), "abcdxyxy\n", -1},
    {any(""), "abc\n", 0},
    // Start and line start both mean the beginning of the line here.
    {at_s("ab"), "abab\n", 2},
    {at_s("b"), "abab\n", -1},
    {at_l("a+"), "aab\n", 2},
    {at_l("b"), "aab\n", -1},
};

TEST(unanchored_match, applies_the_position_rule) {
  test_model m;
  re_scratch_t* scratch = re_scratch_create();
  for (const unanchored_case& c : unanchored_cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << int(c.marker.type) << " n " << int(c.marker.position) << " <"
                 << c.marker.pattern << "> on \"" << c.line << '"');
    const sym_marker marker = m.marker(c.marker);
    EXPECT_EQ(unanchored_match(scratch, u(c.line), &marker), c.result);
  }
  re_scratch_destroy(scratch);
}

// The scan context an anchored test runs in.
struct context {
  int32_t at_start, at_line_start;
  std::ptrdiff_t column, field;
};
struct anchored_case {
  mk marker;
  context where;
  const char* text;
  int32_t matched;
  std::ptrdiff_t length;  // -2: nothing stored
};
const anchored_case anchored_cases[] = {
    {any("ab"), {0, 0, 7, 0}, "abc", 1, 2},
    {any("ab"), {0, 0, 7, 0}, "xab", 0, -1},  // anchored: no search ahead
    {any(""), {0, 0, 7, 0}, "xab", 1, 0},     // an empty match is a match
    {at_s("a"), {1, 0, 1, 1}, "abc", 1, 1},
    {at_s("a"), {0, 0, 1, 1}, "abc", 0, -2},
    {at_l("a"), {0, 1, 3, 0}, "abc", 1, 1},
    {at_l("a"), {1, 0, 3, 0}, "abc", 0, -2},
    {at_f(2, "a"), {0, 0, 3, 2}, "abc", 1, 1},
    {at_f(2, "a"), {0, 0, 3, 0}, "abc", 0, -2},
    {at_f(2, "a"), {0, 0, 3, 3}, "abc", 0, -2},
    {at_f(0, "a"), {0, 0, 1, 1}, "abc", 1, 1},
    {at_c(3, "a"), {0, 0, 3, 0}, "abc", 1, 1},
    {at_c(3, "a"), {0, 0, 4, 0}, "abc", 0, -2},
    {at_c(3, "x"), {0, 0, 3, 0}, "abc", 0, -1},
    {at_c(0, ""), {0, 0, 0, 0}, "abc", 0, -2},  // C0 never matches
    {at_c(1, ""), {0, 0, 257, 0}, "abc", 0, -2},
};

// The described marker of the fast paths (fast_match) agrees with
// anchored_match on every case: whether it matches, and the length then.
TEST(anchored_match, checks_the_position_then_the_expression) {
  test_model m;
  scan_point sp;
  sp.scratch = re_scratch_create();
  for (const anchored_case& c : anchored_cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.marker.type) << " <" << c.marker.pattern
                                    << "> on \"" << c.text << '"');
    const sym_marker marker = m.marker(c.marker);
    sp.at_start = c.where.at_start;
    sp.at_line_start = c.where.at_line_start;
    sp.column = c.where.column;
    sp.field = c.where.field;
    std::ptrdiff_t length = -2;
    EXPECT_EQ(anchored_match(sp, u(c.text), &marker, &length), c.matched);
    EXPECT_EQ(length, c.length);
    const count_detail::fast_marker f = count_detail::describe(&marker);
    std::ptrdiff_t fast_length = -2;
    EXPECT_EQ(count_detail::fast_match(sp, f, u(c.text), &fast_length), c.matched != 0);
    if (c.matched) {
      EXPECT_EQ(fast_length, c.length);
    }
  }
  re_scratch_destroy(sp.scratch);
}

TEST(anchored_match, null_marker_never_matches) {
  std::ptrdiff_t length = 42;
  EXPECT_EQ(anchored_match(scan_point{}, u("abc"), nullptr, &length), 0);
  EXPECT_EQ(length, 42);
}

TEST(search_match, list_order_decides_not_length) {
  test_model m;
  sym_pair* list = nullptr;
  m.pair(&list, any("abc"), any("x"));
  m.pair(&list, any("a"), any("y"));  // later in the profile: the head
  std::ptrdiff_t length = -2;
  sym_pair* found = search_match(plain_point(), u("abcd"), list, &length);
  ASSERT_EQ(found, list);
  EXPECT_EQ(length, 1);
  found = search_match(plain_point(), u("bcd"), list, &length);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(search_match(plain_point(), u("abc"), nullptr, &length), nullptr);
}

TEST(search_mode, finds_in_every_mode_and_switches_to_the_next) {
  test_model m;
  description* d = m.add("x");
  alt_mode* second = m.add_mode(d);
  alt_mode* third = m.add_mode(d);
  m.pair(&d->mode->alternate, any("one"), any(";"));
  m.pair(&second->alternate, any("two"), any(";"));
  m.pair(&second->alternate, any("o"), any(";"));  // head of the second list
  std::ptrdiff_t length = -2;
  alt_mode* next = nullptr;
  EXPECT_EQ(search_mode(plain_point(), u("one"), d->mode, &next, &length), d->mode->alternate);
  EXPECT_EQ(next, second);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(search_mode(plain_point(), u("two"), d->mode, &next, &length), second->alternate->next);
  EXPECT_EQ(next, third);
  EXPECT_EQ(search_mode(plain_point(), u("of"), d->mode, &next, &length), second->alternate);
  EXPECT_EQ(length, 1);
  next = nullptr;
  EXPECT_EQ(search_mode(plain_point(), u("zz"), d->mode, &next, &length), nullptr);
  EXPECT_EQ(next, nullptr);  // nothing stored
}

}  // namespace
