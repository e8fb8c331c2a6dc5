// regex/share_test.cpp -- a program with several owners lives until the
// last of them releases it (the sanitizer build reports a use after free
// or a leak when the count is wrong).
#include <gtest/gtest.h>

#include "regex/regex.h"

namespace {

const unsigned char* as_bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

TEST(re_share, last_owner_frees) {
  re_prog_t* program = re_compile(as_bytes("a+b"));
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(re_share(program), program);
  EXPECT_EQ(re_share(program), program);
  re_destroy(program);
  re_destroy(program);
  // One owner is left: the program still searches, its default scratch too.
  EXPECT_EQ(re_search(program, as_bytes("aab")), 3);
  re_scratch_t* scratch = re_scratch_create();
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(re_search_with(scratch, program, as_bytes("ab")), 2);
  re_scratch_destroy(scratch);
  re_destroy(program);
}

}  // namespace
