// Byte arrays: growth by doubling, bounded reads and writes, the line reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dynarray/dynarray.h"
#include "dynarray/test_alloc.h"

namespace {

constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();

// A created byte array, destroyed at the end of the test.
struct byte_array {
  sdynarray_t a{};
  byte_array() { EXPECT_EQ(sdynarray_create(&a), &a); }
  ~byte_array() { sdynarray_destroy(&a); }
  unsigned char* bytes() { return static_cast<unsigned char*>(a.data); }
};

TEST(sdynarray_create, starts_at_one_byte) {
  byte_array b;
  EXPECT_EQ(b.a.length, 1u);
  EXPECT_NE(b.a.data, nullptr);
  EXPECT_EQ(sdynarray_create(nullptr), nullptr);
}

TEST(sdynarray_create, reports_failed_allocation) {
  failing_alloc fail(1);
  sdynarray_t a{};
  EXPECT_EQ(sdynarray_create(&a), nullptr);
}

TEST(sdynarray_destroy, clears_and_tolerates_repeats) {
  sdynarray_t a{};
  ASSERT_NE(sdynarray_create(&a), nullptr);
  sdynarray_destroy(&a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.length, 0u);
  sdynarray_destroy(&a);
  sdynarray_destroy(nullptr);
}

// One row: a write into a new array and the storage size it leaves.
struct growth_case {
  std::size_t offset, length, storage;
};
const growth_case growth_cases[] = {
    {0, 0, 1},   {0, 1, 1},   {1, 1, 2},      {10, 1, 16},
    {0, 17, 32}, {5, 0, 8},   {4096, 1, 8192}, {0, 4096, 4096},
};

TEST(sdynarray_write, grows_to_smallest_power_of_two) {
  for (const growth_case& c : growth_cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    byte_array b;
    std::vector<unsigned char> src(c.length, 0xAB);
    ASSERT_EQ(sdynarray_write(&b.a, src.data(), c.offset, c.length), TRUE);
    EXPECT_EQ(b.a.length, c.storage);
    for (std::size_t i = 0; i < c.storage; ++i) {
      bool written = i >= c.offset && i < c.offset + c.length;
      EXPECT_EQ(b.bytes()[i], written ? 0xAB : 0) << "byte " << i;
    }
  }
}

TEST(sdynarray_write, growth_clears_added_bytes_and_keeps_old_ones) {
  byte_array b;
  unsigned char x = 'x';
  ASSERT_EQ(sdynarray_write(&b.a, &x, 0, 1), TRUE);
  ASSERT_EQ(sdynarray_write(&b.a, &x, 2, 1), TRUE);
  b.bytes()[3] = 0x55;  // a byte of old storage, left alone by the growth
  ASSERT_EQ(sdynarray_write(&b.a, &x, 10, 1), TRUE);
  EXPECT_EQ(b.a.length, 16u);
  const std::string want = std::string("x\0x\x55", 4) +
                           std::string(6, '\0') + "x" + std::string(5, '\0');
  EXPECT_EQ(std::string(static_cast<char*>(b.a.data), 16), want);
}

TEST(sdynarray_write, null_data_writes_zeros_and_empty_write_is_noop) {
  byte_array b;
  const unsigned char ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(sdynarray_write(&b.a, ones, 0, 8), TRUE);
  ASSERT_EQ(sdynarray_write(&b.a, nullptr, 2, 3), TRUE);
  ASSERT_EQ(sdynarray_write(&b.a, ones, 7, 0), TRUE);
  const unsigned char want[8] = {1, 1, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(b.a.length, 8u);
  EXPECT_EQ(std::memcmp(b.a.data, want, 8), 0);
}

// Offsets and sizes whose sum overflows, or whose storage no size_t can
// describe, are refused and change nothing.
TEST(sdynarray_write, refuses_overflowing_extent) {
  const growth_case refused[] = {
      {size_max, 2, 0}, {2, size_max, 0}, {size_max / 2 + 1, 1, 0},
      {size_max / 4 + 1, 1, 0}};
  for (const growth_case& c : refused) {
    SCOPED_TRACE(c.offset);
    byte_array b;
    void* before = b.a.data;
    EXPECT_EQ(sdynarray_write(&b.a, nullptr, c.offset, c.length), FALSE);
    EXPECT_EQ(b.a.data, before);
    EXPECT_EQ(b.a.length, 1u);
  }
}

// A failed enlargement leaves the array as it was and fit for use.
TEST(sdynarray_write, failed_growth_keeps_storage) {
  byte_array b;
  const char text[] = "abcdefgh";
  ASSERT_EQ(sdynarray_write(&b.a, text, 0, 8), TRUE);
  void* before = b.a.data;
  {
    failing_alloc fail(1);
    EXPECT_EQ(sdynarray_write(&b.a, text, 100, 8), FALSE);
    EXPECT_EQ(fail.calls(), 1);  // one reallocation for the whole growth
  }
  EXPECT_EQ(b.a.data, before);
  EXPECT_EQ(b.a.length, 8u);
  EXPECT_EQ(std::memcmp(b.a.data, text, 8), 0);
  EXPECT_EQ(sdynarray_write(&b.a, text, 100, 8), TRUE);
  EXPECT_EQ(b.a.length, 128u);
}

// Bytes taken from the array itself survive the reallocation that moves it.
TEST(sdynarray_write, copies_from_own_storage_while_growing) {
  byte_array b;
  ASSERT_EQ(sdynarray_write(&b.a, "wxyz", 0, 4), TRUE);
  ASSERT_EQ(sdynarray_write(&b.a, b.bytes() + 1, 1000, 3), TRUE);
  EXPECT_EQ(std::string(static_cast<char*>(b.a.data) + 1000, 3), "xyz");
}

TEST(sdynarray_read, bounded_by_storage) {
  byte_array b;
  ASSERT_EQ(sdynarray_write(&b.a, "0123456789abcdef", 0, 16), TRUE);
  char out[17] = {};
  EXPECT_EQ(sdynarray_read(&b.a, out, 10, 6), TRUE);
  EXPECT_STREQ(out, "abcdef");
  EXPECT_EQ(sdynarray_read(&b.a, out, 0, 16), TRUE);
  EXPECT_EQ(sdynarray_read(&b.a, out, 16, 0), TRUE);
  std::memset(out, '-', 16);
  EXPECT_EQ(sdynarray_read(&b.a, out, 10, 7), FALSE);
  EXPECT_EQ(sdynarray_read(&b.a, out, 17, 0), FALSE);
  EXPECT_EQ(sdynarray_read(&b.a, out, size_max, 2), FALSE);
  EXPECT_EQ(sdynarray_read(&b.a, out, 2, size_max), FALSE);
  EXPECT_EQ(sdynarray_read(&b.a, nullptr, 0, 1), FALSE);
  EXPECT_EQ(std::string(out, 16), std::string(16, '-'));
}

// A stream holding the given bytes, closed at the end of the test.
struct stream {
  std::FILE* fp = std::tmpfile();
  explicit stream(const std::string& text) {
    EXPECT_NE(fp, nullptr);
    std::fwrite(text.data(), 1, text.size(), fp);
    std::rewind(fp);
  }
  ~stream() { std::fclose(fp); }
};

// One row: a stream's contents, then the result and text of each call.
struct fgets_case {
  const char* name;
  std::string input;
  std::vector<std::pair<bool_t, std::string>> calls;
};

TEST(sdynarray_fgets, reads_lines_of_any_length) {
  const std::string long_line(10000, 'q');
  const std::string block(4095, 'b');
  const fgets_case cases[] = {
      {"empty stream", "", {{FALSE, ""}}},
      {"empty line", "\n", {{TRUE, ""}, {FALSE, ""}}},
      {"two lines", "ab\ncd\n", {{TRUE, "ab"}, {TRUE, "cd"}, {FALSE, ""}}},
      {"last line unended", "ab\ncd", {{TRUE, "ab"}, {FALSE, "cd"}}},
      {"long line", long_line + "\nx\n",
       {{TRUE, long_line}, {TRUE, "x"}, {FALSE, ""}}},
      {"one block exactly", block + "\n", {{TRUE, block}, {FALSE, ""}}},
      {"block and newline apart", block + "b\n",
       {{TRUE, block + "b"}, {FALSE, ""}}},
      {"long line unended", long_line, {{FALSE, long_line}}},
  };
  for (const fgets_case& c : cases) {
    SCOPED_TRACE(c.name);
    stream in(c.input);
    byte_array b;
    for (const auto& [result, text] : c.calls) {
      EXPECT_EQ(sdynarray_fgets(&b.a, in.fp), result);
      EXPECT_EQ(std::string(static_cast<char*>(b.a.data)), text);
    }
  }
}

TEST(sdynarray_fgets, long_line_storage) {
  stream in(std::string(10000, 'q') + "\n");
  byte_array b;
  ASSERT_EQ(sdynarray_fgets(&b.a, in.fp), TRUE);
  EXPECT_EQ(b.a.length, 16384u);
}

TEST(sdynarray_fgets, failed_growth_is_false) {
  stream in(std::string(9000, 'q') + "\n");
  byte_array b;
  failing_alloc fail(2);  // the first block fits; the second cannot grow
  EXPECT_EQ(sdynarray_fgets(&b.a, in.fp), FALSE);
  EXPECT_EQ(b.a.length, 8192u);
}

}  // namespace
