// Element arrays: writes inside and beyond the end, bounded reads, reset and
// duplication, and their failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "dynarray/dynarray.h"
#include "dynarray/test_alloc.h"

namespace {

constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();

// A created array of 4-byte elements, destroyed at the end of the test.
struct int_array {
  dynarray_t a{};
  int_array() { EXPECT_EQ(dynarray_create(&a, sizeof(int32_t)), &a); }
  ~int_array() { dynarray_destroy(&a); }
  int32_t at(std::size_t i) {
    int32_t v = -1;
    EXPECT_EQ(dynarray_read(&a, &v, i), TRUE) << "index " << i;
    return v;
  }
};

TEST(dynarray_create, refuses_zero_size_and_null) {
  dynarray_t a{};
  EXPECT_EQ(dynarray_create(&a, 0), nullptr);
  EXPECT_EQ(dynarray_create(nullptr, 4), nullptr);
  failing_alloc fail(1);
  EXPECT_EQ(dynarray_create(&a, 4), nullptr);
}

TEST(dynarray_destroy, clears_fields) {
  dynarray_t a{};
  ASSERT_NE(dynarray_create(&a, 8), nullptr);
  dynarray_destroy(&a);
  EXPECT_EQ(a.length, 0u);
  EXPECT_EQ(a.element_size, 0u);
  EXPECT_EQ(a.array.data, nullptr);
  dynarray_destroy(&a);
  dynarray_destroy(nullptr);
  dynarray_reset(nullptr);
}

// Writing beyond the end counts the elements in between as in use; their
// storage was cleared by the growth.
TEST(dynarray_write, beyond_end_extends_length) {
  int_array d;
  const int32_t v = 77;
  ASSERT_EQ(dynarray_write(&d.a, &v, 5), TRUE);
  EXPECT_EQ(d.a.length, 6u);
  EXPECT_EQ(d.a.array.length, 32u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(d.at(i), 0);
  EXPECT_EQ(d.at(5), 77);
  int32_t out = 5;
  EXPECT_EQ(dynarray_read(&d.a, &out, 6), FALSE);
  EXPECT_EQ(out, 5);
  // A write below the end changes no length and no storage.
  const int32_t w = 9;
  void* storage = d.a.array.data;
  ASSERT_EQ(dynarray_write(&d.a, &w, 2), TRUE);
  EXPECT_EQ(d.a.length, 6u);
  EXPECT_EQ(d.a.array.data, storage);
  EXPECT_EQ(d.at(2), 9);
}

TEST(dynarray_append, many_elements_read_back) {
  int_array d;
  for (int32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(dynarray_append(&d.a, &i), TRUE);
  }
  EXPECT_EQ(d.a.length, 1000u);
  EXPECT_EQ(d.a.array.length, 4096u);
  for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(d.at(i), i);
}

// Odd element sizes straddle the power-of-two storage ends.
TEST(dynarray_append, odd_element_size) {
  dynarray_t a{};
  ASSERT_NE(dynarray_create(&a, 3), nullptr);
  for (unsigned char i = 0; i < 100; ++i) {
    const unsigned char e[3] = {i, static_cast<unsigned char>(i + 1),
                                static_cast<unsigned char>(i + 2)};
    ASSERT_EQ(dynarray_append(&a, e), TRUE);
  }
  EXPECT_EQ(a.array.length, 512u);
  for (unsigned char i = 0; i < 100; ++i) {
    unsigned char e[3];
    ASSERT_EQ(dynarray_read(&a, e, i), TRUE);
    EXPECT_EQ(e[0], i);
    EXPECT_EQ(e[2], i + 2);
  }
  dynarray_destroy(&a);
}

// An index whose byte offset overflows is refused, not wrapped onto the
// storage.
TEST(dynarray_write, refuses_overflowing_index) {
  int_array d;
  const int32_t v = 1;
  for (std::size_t index : {size_max, size_max / 4 + 1, size_max / 8}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(dynarray_write(&d.a, &v, index), FALSE);
    EXPECT_EQ(d.a.length, 0u);
    EXPECT_EQ(d.a.array.length, 1u);
  }
}

TEST(dynarray_write, failed_growth_keeps_array) {
  int_array d;
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(dynarray_append(&d.a, &i), TRUE);
  void* storage = d.a.array.data;
  const int32_t v = 4;
  {
    failing_alloc fail(1);
    EXPECT_EQ(dynarray_append(&d.a, &v), FALSE);
  }
  EXPECT_EQ(d.a.length, 4u);
  EXPECT_EQ(d.a.array.data, storage);
  EXPECT_EQ(d.a.array.length, 16u);
  EXPECT_EQ(d.at(3), 3);
  EXPECT_EQ(dynarray_append(&d.a, &v), TRUE);
  EXPECT_EQ(d.at(4), 4);
}

// An element copied from the array itself to an index that grows it.
TEST(dynarray_write, copies_own_element_while_growing) {
  int_array d;
  const int32_t v = 0x1234;
  ASSERT_EQ(dynarray_append(&d.a, &v), TRUE);
  ASSERT_EQ(dynarray_write(&d.a, d.a.array.data, 300), TRUE);
  EXPECT_EQ(d.at(300), 0x1234);
}

TEST(dynarray_reset, empties_and_keeps_storage) {
  int_array d;
  for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(dynarray_append(&d.a, &i), TRUE);
  void* storage = d.a.array.data;
  dynarray_reset(&d.a);
  int32_t out;
  EXPECT_EQ(dynarray_read(&d.a, &out, 0), FALSE);
  const int32_t v = 42;
  ASSERT_EQ(dynarray_append(&d.a, &v), TRUE);
  EXPECT_EQ(d.a.length, 1u);
  EXPECT_EQ(d.a.array.data, storage);
  EXPECT_EQ(d.a.array.length, 64u);
  EXPECT_EQ(d.at(0), 42);
}

TEST(dynarray_dup, copies_elements_in_use_only) {
  int_array d;
  for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(dynarray_append(&d.a, &i), TRUE);
  dynarray_reset(&d.a);
  for (int32_t i = 0; i < 5; ++i) {
    int32_t v = 100 + i;
    ASSERT_EQ(dynarray_append(&d.a, &v), TRUE);
  }
  dynarray_t copy{};
  ASSERT_EQ(dynarray_dup(&copy, &d.a), &copy);
  EXPECT_EQ(copy.length, 5u);
  EXPECT_EQ(copy.element_size, 4u);
  EXPECT_EQ(copy.array.length, 32u);  // 20 bytes in use, storage of 64
  EXPECT_NE(copy.array.data, d.a.array.data);
  for (std::size_t i = 0; i < 5; ++i) {
    int32_t v;
    ASSERT_EQ(dynarray_read(&copy, &v, i), TRUE);
    EXPECT_EQ(v, 100 + static_cast<int32_t>(i));
  }
  dynarray_destroy(&copy);
}

TEST(dynarray_dup, empty_array) {
  dynarray_t src{};
  ASSERT_NE(dynarray_create(&src, 12), nullptr);
  dynarray_t copy{};
  ASSERT_EQ(dynarray_dup(&copy, &src), &copy);
  EXPECT_EQ(copy.length, 0u);
  EXPECT_EQ(copy.element_size, 12u);
  EXPECT_EQ(copy.array.length, 1u);
  dynarray_destroy(&copy);
  dynarray_destroy(&src);
}

// Creating the copy fails (first allocation) or filling it does (second);
// the second leaves the copy destroyed, and neither touches the source.
TEST(dynarray_dup, failures_give_null) {
  int_array d;
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(dynarray_append(&d.a, &i), TRUE);
  for (int fail_at : {1, 2}) {
    SCOPED_TRACE(fail_at);
    dynarray_t copy{};
    {
      failing_alloc fail(fail_at);
      EXPECT_EQ(dynarray_dup(&copy, &d.a), nullptr);
    }
    EXPECT_EQ(copy.array.data, nullptr);
    EXPECT_EQ(d.a.length, 3u);
    EXPECT_EQ(d.at(2), 2);
  }
  EXPECT_EQ(dynarray_dup(&d.a, &d.a), nullptr);
  EXPECT_EQ(d.at(2), 2);
}

}  // namespace
