// The stop search: the form the target builds with (SSE2 on x86-64) finds
// what the portable one finds, at every offset and bound, with the code
// flag set alike.
#include "count/detail/stops.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using count_detail::portable_stops;
using count_detail::stop_set;

template <int N>
void compare_forms(const std::string& text, const unsigned char* stops) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const portable_stops<N> plain(stops);
  const stop_set<N> built(stops);
  // The text is followed by the 16 readable bytes the searches may load.
  const auto size = static_cast<std::ptrdiff_t>(text.size()) - 17;
  for (std::ptrdiff_t j = 0; j <= size; ++j) {
    for (std::ptrdiff_t bound : {j, j + 1, j + 15, j + 16, j + 17, size}) {
      if (bound > size || bound < j) continue;
      for (int32_t start : {0, 1}) {
        int32_t code_plain = start, code_built = start;
        const std::ptrdiff_t a = plain.find(bytes, j, bound, &code_plain);
        const std::ptrdiff_t b = built.find(bytes, j, bound, &code_built);
        ASSERT_EQ(a, b) << "N " << N << " from " << j << " to " << bound;
        ASSERT_EQ(code_plain, code_built) << "N " << N << " from " << j << " to " << bound;
        ASSERT_EQ(plain.find(bytes, j, bound, nullptr), a);
      }
    }
  }
}

TEST(stop_search, both_forms_agree) {
  std::mt19937 rng(5);
  static const char alphabet[] = "  \t\n\rab/*\"'\\x";
  for (int round = 0; round < 20; ++round) {
    std::string text;
    const std::size_t length = 1 + rng() % 200;
    for (std::size_t k = 0; k < length; ++k) text += alphabet[rng() % (sizeof alphabet - 1)];
    text.append(17, '\0');
    const unsigned char stops[8] = {'/', '"', '\'', '\\', '\n', '*', 'x', '\r'};
    compare_forms<1>(text, stops);
    compare_forms<2>(text, stops);
    compare_forms<4>(text, stops);
    compare_forms<8>(text, stops);
  }
}

}  // namespace
