// Cursors: stepping after deletion, insertion on both sides, moves in both
// directions and between arrays, swap, copy and compare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynarray/dynarray.h"
#include "dynarray/test_alloc.h"

namespace {

// An array of one-byte elements holding the letters given, so that a whole
// array reads as a string; destroyed at the end of the test.
struct letters {
  // Cursors from at() hold the address of this member, so a letters object has to outlive them and
  // stay where it is.
  dynarray_t a{};
  explicit letters(const std::string& text, std::size_t element_size = 1) {
    EXPECT_NE(dynarray_create(&a, element_size), nullptr);
    // Only the first byte carries the letter and the rest is filler, so the same expected strings
    // serve for elements of any size.
    std::vector<char> e(element_size, '.');
    for (char c : text) {
      e[0] = c;
      EXPECT_EQ(dynarray_append(&a, e.data()), TRUE);
    }
  }
  ~letters() { dynarray_destroy(&a); }
  // The first byte of every element in use.
  std::string text() const {
    std::string s;
    for (std::size_t i = 0; i < a.length; ++i) {
      s += static_cast<const char*>(a.array.data)[i * a.element_size];
    }
    return s;
  }
  // Builds the cursor without a range check, which dacursor_init_offset would not allow. Tests use
  // this to make cursors at or beyond the length.
  dacursor_t at(std::size_t index) {
    dacursor_t c{&a, index};
    return c;
  }
};

TEST(dacursor_init_offset, only_valid_indices) {
  letters l("AB");
  // The null pointer and 99 are marks: they must still be there after the refused call, which
  // shows that a failure leaves the cursor unwritten.
  dacursor_t c{nullptr, 99};
  EXPECT_EQ(dacursor_init_offset(&c, &l.a, 2), FALSE);
  EXPECT_EQ(c.da_ptr, nullptr);
  EXPECT_EQ(c.offset, 99u);
  ASSERT_EQ(dacursor_init_offset(&c, &l.a, 1), TRUE);
  EXPECT_EQ(c.da_ptr, &l.a);
  EXPECT_EQ(c.offset, 1u);
  letters empty("");
  EXPECT_EQ(dacursor_init_offset(&c, &empty.a, 0), FALSE);
  // An empty array has no valid index, not even 0, and the cursor still refers to the array it was
  // last set to.
  EXPECT_EQ(c.da_ptr, &l.a);
}

// One row: array, cursor index, then the array and cursor index after.
struct edit_case {
  const char* before;
  std::size_t index;
  const char* after;
  std::size_t cursor_after;
};

TEST(dacursor_delete, steps_back_only_off_the_end) {
  // In the second row, deleting C at 2 leaves length 2, so the offset is off the end and drops to
  // 1. In the last row the offset is already 0 and cannot step back.
  const edit_case cases[] = {
      {"ABC", 1, "AC", 1}, {"ABC", 2, "AB", 1}, {"ABC", 0, "BC", 0},
      {"A", 0, "", 0},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " @" << c.index);
    letters l(c.before);
    dacursor_t cur = l.at(c.index);
    EXPECT_EQ(dacursor_delete(&cur), TRUE);
    EXPECT_EQ(l.text(), c.after);
    EXPECT_EQ(cur.offset, c.cursor_after);
  }
}

TEST(dacursor_delete, invalid_cursor_fails) {
  letters l("A");
  dacursor_t cur = l.at(0);
  ASSERT_EQ(dacursor_delete(&cur), TRUE);
  // The cursor still stands at 0, but the length is now 0 as well, so it no longer passes the
  // validity test.
  EXPECT_EQ(dacursor_delete(&cur), FALSE);
  letters m("AB");
  dacursor_t past = m.at(2);
  EXPECT_EQ(dacursor_delete(&past), FALSE);
  EXPECT_EQ(m.text(), "AB");
}

TEST(dacursor_insert, before_and_after_keep_index) {
  // The offset does not change, so after an insertion before it the cursor refers to the new X,
  // not to the element it was on.
  const edit_case before[] = {
      {"AB", 0, "XAB", 0}, {"AB", 1, "AXB", 1}, {"ABCDE", 2, "ABXCDE", 2}};
  // Here the cursor stays on its old element. In the second row the insertion index is 2, the old
  // length, so the append alone does the work and nothing shifts.
  const edit_case after[] = {
      {"AB", 0, "AXB", 0}, {"AB", 1, "ABX", 1}, {"ABCDE", 2, "ABCXDE", 2}};
  const char x = 'X';
  for (const edit_case& c : before) {
    SCOPED_TRACE(testing::Message() << "before " << c.before << " @" << c.index);
    letters l(c.before);
    dacursor_t cur = l.at(c.index);
    EXPECT_EQ(dacursor_insert_before(&cur, &x), TRUE);
    EXPECT_EQ(l.text(), c.after);
    EXPECT_EQ(cur.offset, c.cursor_after);
  }
  for (const edit_case& c : after) {
    SCOPED_TRACE(testing::Message() << "after " << c.before << " @" << c.index);
    letters l(c.before);
    dacursor_t cur = l.at(c.index);
    EXPECT_EQ(dacursor_insert_after(&cur, &x), TRUE);
    EXPECT_EQ(l.text(), c.after);
    EXPECT_EQ(cur.offset, c.cursor_after);
  }
}

TEST(dacursor_insert, invalid_cursor_or_failed_growth_changes_nothing) {
  const char x = 'X';
  letters l("ABCD");  // storage full: the next element must grow it
  dacursor_t past = l.at(4);
  EXPECT_EQ(dacursor_insert_before(&past, &x), FALSE);
  EXPECT_EQ(dacursor_insert_after(&past, &x), FALSE);
  dacursor_t cur = l.at(1);
  {
    // With the storage full, the append inside insert_at fails before any element is shifted,
    // which is why the text is intact afterwards.
    failing_alloc fail(1, true);
    EXPECT_EQ(dacursor_insert_before(&cur, &x), FALSE);
    EXPECT_EQ(dacursor_insert_after(&cur, &x), FALSE);
  }
  EXPECT_EQ(l.text(), "ABCD");
}

// The element inserted is a copy of one of the array's own, and inserting
// it both moves the storage and shifts the original.
TEST(dacursor_insert, copy_of_own_element) {
  letters l("ABCD");
  // The case depends on full storage: only then must the append enlarge it while the source
  // element lies inside it.
  ASSERT_EQ(l.a.array.length, 4u);
  dacursor_t cur = l.at(0);
  // Offset 2 is C. The append gives ABCDC, the shift AABCD, and storing the saved copy at 0 gives
  // CABCD.
  EXPECT_EQ(dacursor_insert_before(&cur, static_cast<char*>(l.a.array.data) + 2),
            TRUE);
  EXPECT_EQ(l.text(), "CABCD");
  // The data pointer is fetched again because the first insertion may have moved the storage.
  // Offset 4 is now D, which goes in at index 1.
  EXPECT_EQ(dacursor_insert_after(&cur, static_cast<char*>(l.a.array.data) + 4),
            TRUE);
  EXPECT_EQ(l.text(), "CDABCD");
}

// One row: array, from index, to index, array after.
struct move_case {
  const char* before;
  std::size_t from, to;
  const char* after;
};
// Both indices count before the deletion. For 0 to 2, removing A leaves BCD and inserting at 2
// gives BCAD; for 0 to 3, index 3 equals the new length, so A is appended.
const move_case move_cases[] = {
    {"ABCD", 0, 2, "BCAD"}, {"ABCD", 3, 1, "ADBC"}, {"ABCD", 1, 3, "ACDB"},
    {"ABCD", 0, 3, "BCDA"}, {"ABCD", 3, 3, "ABCD"}, {"ABCD", 2, 2, "ABCD"},
    {"ABCD", 3, 0, "DABC"}, {"AB", 0, 1, "BA"},
};

// Also with elements too large for the move's inline buffer.
TEST(dacursor_move, within_one_array) {
  for (std::size_t element_size : {std::size_t{1}, std::size_t{100}}) {
    for (const move_case& c : move_cases) {
      SCOPED_TRACE(testing::Message() << c.before << " " << c.from << "->"
                                      << c.to << " size " << element_size);
      letters l(c.before, element_size);
      // Two separate cursors, even where the indices are equal, so those rows go through the
      // deletion and insertion instead of the early return for one and the same cursor.
      dacursor_t from = l.at(c.from), to = l.at(c.to);
      EXPECT_EQ(dacursor_move(&to, &from), TRUE);
      EXPECT_EQ(l.text(), c.after);
      EXPECT_EQ(to.offset, c.to);
    }
  }
}

TEST(dacursor_move, cursor_onto_itself_stays) {
  letters l("ABC");
  dacursor_t cur = l.at(2);
  // The same cursor is passed twice, so the move returns before deleting; a deletion would have
  // stepped the offset back from 2 to 1.
  EXPECT_EQ(dacursor_move(&cur, &cur), TRUE);
  EXPECT_EQ(l.text(), "ABC");
  EXPECT_EQ(cur.offset, 2u);
}

TEST(dacursor_move, between_arrays) {
  letters src("ABC"), dst("XYZW");
  dacursor_t from = src.at(2), to = dst.at(1);
  {
    failing_alloc fail(1);  // dst's storage is full and cannot grow
    EXPECT_EQ(dacursor_move(&to, &from), FALSE);
  }
  EXPECT_EQ(src.text(), "ABC");
  EXPECT_EQ(dst.text(), "XYZW");
  EXPECT_EQ(dacursor_move(&to, &from), TRUE);
  EXPECT_EQ(src.text(), "AB");
  EXPECT_EQ(dst.text(), "XCYZW");
  // C was the last element of the source, so deleting it steps this cursor back.
  EXPECT_EQ(from.offset, 1u);
}

TEST(dacursor_move, refusals_change_nothing) {
  letters l("ABCD"), wide("PQ", 2), big("ABC", 100);
  dacursor_t from = l.at(0), past = l.at(4), to_wide = wide.at(0);
  EXPECT_EQ(dacursor_move(&past, &from), FALSE);
  EXPECT_EQ(dacursor_move(&from, &past), FALSE);
  EXPECT_EQ(dacursor_move(&to_wide, &from), FALSE);
  EXPECT_EQ(l.text(), "ABCD");
  EXPECT_EQ(wide.text(), "PQ");
  dacursor_t big_from = big.at(0), big_to = big.at(2);
  {
    failing_alloc fail(1);  // the buffer for a 100-byte element
    // The buffer is obtained before the element is deleted, so a failure here loses nothing.
    EXPECT_EQ(dacursor_move(&big_to, &big_from), FALSE);
  }
  EXPECT_EQ(big.text(), "ABC");
}

TEST(dacursor_swap, exchanges_equal_sized_elements) {
  letters l("ABC"), other("XYZ");
  dacursor_t a = l.at(0), c = l.at(2), x = other.at(1);
  EXPECT_EQ(dacursor_swap(&a, &c), TRUE);
  EXPECT_EQ(l.text(), "CBA");
  EXPECT_EQ(dacursor_swap(&a, &x), TRUE);
  EXPECT_EQ(l.text(), "YBA");
  EXPECT_EQ(other.text(), "XCZ");
  dacursor_t a2 = l.at(0);
  // Different cursors on one element: the swap compares element addresses, not cursors, and
  // returns early.
  EXPECT_EQ(dacursor_swap(&a, &a2), TRUE);
  EXPECT_EQ(l.text(), "YBA");
}

// Elements larger than the swap's chunk, and not a multiple of it.
TEST(dacursor_swap, large_elements) {
  letters l("AB", 150);
  // Each element takes chunks of 64, 64 and 22 bytes. Bytes 149 and 299 are the last of each
  // element, so they show that the short final chunk is exchanged too; text() sees only first
  // bytes.
  static_cast<char*>(l.a.array.data)[149] = 'a';
  static_cast<char*>(l.a.array.data)[299] = 'b';
  dacursor_t a = l.at(0), b = l.at(1);
  EXPECT_EQ(dacursor_swap(&a, &b), TRUE);
  EXPECT_EQ(l.text(), "BA");
  EXPECT_EQ(static_cast<char*>(l.a.array.data)[149], 'b');
  EXPECT_EQ(static_cast<char*>(l.a.array.data)[299], 'a');
}

TEST(dacursor_swap, refuses_mismatch_or_outside_storage) {
  letters l("ABC"), wide("PQ", 2);
  dacursor_t a = l.at(0), p = wide.at(0);
  EXPECT_EQ(dacursor_swap(&a, &p), FALSE);
  dacursor_t beyond = l.at(4);  // storage is 4 bytes: index 4 lies outside
  EXPECT_EQ(dacursor_swap(&a, &beyond), FALSE);
  EXPECT_EQ(l.text(), "ABC");
  EXPECT_EQ(wide.text(), "PQ");
}

TEST(dacursor_copy, copies_between_valid_cursors) {
  letters l("ABC"), other("XY"), wide("PQ", 2);
  // Index 3 lies inside the 4 bytes of storage but not below the length of 3. Copy goes by the
  // length and refuses it, whereas swap goes by the storage.
  dacursor_t a = l.at(0), c = l.at(2), y = other.at(1), past = l.at(3),
             p = wide.at(0);
  EXPECT_EQ(dacursor_copy(&a, &a), TRUE);
  EXPECT_EQ(dacursor_copy(&a, &c), TRUE);
  EXPECT_EQ(l.text(), "CBC");
  EXPECT_EQ(dacursor_copy(&c, &y), TRUE);
  EXPECT_EQ(l.text(), "CBY");
  EXPECT_EQ(dacursor_copy(&past, &a), FALSE);
  EXPECT_EQ(dacursor_copy(&a, &past), FALSE);
  EXPECT_EQ(dacursor_copy(&p, &a), FALSE);
  EXPECT_EQ(l.text(), "CBY");
  EXPECT_EQ(wide.text(), "PQ");
}

// Records the pointers it is called with and returns a set value.
struct seen {
  static inline const void* first = nullptr;
  static inline const void* second = nullptr;
  static int32_t compare(const void* a, const void* b) {
    first = a;
    second = b;
    // A value other than -1, 0 or 1 shows that the result is handed back unaltered.
    return -7;
  }
};

TEST(dacursor_compare, passes_elements_in_order) {
  letters l("ABC", 4), other("XY", 4);
  dacursor_t b = l.at(1), y = other.at(1);
  EXPECT_EQ(dacursor_compare(&b, &y, seen::compare), -7);
  EXPECT_EQ(seen::first, static_cast<char*>(l.a.array.data) + 4);
  EXPECT_EQ(seen::second, static_cast<char*>(other.a.array.data) + 4);
  const int key = 0;
  // The cursor's element comes first and the caller's pointer second, passed on as it is.
  EXPECT_EQ(dacursor_compare_contents(&y, &key, seen::compare), -7);
  EXPECT_EQ(seen::first, static_cast<char*>(other.a.array.data) + 4);
  EXPECT_EQ(seen::second, &key);
}

}  // namespace
