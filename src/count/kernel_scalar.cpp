// count/kernel_scalar.cpp -- the lexer's masks in plain C++, a byte at a
// time through one table: the kernel of every machine without wide
// compares (aarch64 among them), and the reference the vector kernels are
// tested against.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "count/detail/kernels.h"

namespace count_detail::scalar {

// Per byte value: bit k set when it is the lexer's byte k, bit 16 when it
// is another stop byte's class, bit 17 when it is not white space.
struct needles {
  uint32_t of[256];
  static constexpr int other_bit = 16, solid_bit = 17;
  explicit needles(const line_lexer& x) {
    for (int c = 0; c < 256; ++c) {
      uint32_t bits = 0;
      for (int k = 0; k < x.byte_count; ++k) {
        if (x.bytes[k] == c) bits |= 1u << k;
      }
      const unsigned cls = x.lo[c & 15] & x.hi[c >> 4];
      if (cls & 0x3F) bits |= 1u << other_bit;
      if ((cls & 0xC0) == 0) bits |= 1u << solid_bit;
      of[c] = bits;
    }
  }
};

template <int K>
void classify(const unsigned char* text, std::ptrdiff_t at, std::ptrdiff_t bound,
              const line_lexer& x, const needles& n, line_masks& m);

}  // namespace count_detail::scalar

#define VELTO_ISA scalar
#include "count/detail/masks.h"

namespace count_detail::scalar {

template <int K>
[[gnu::always_inline]] inline void classify(const unsigned char* text, std::ptrdiff_t at,
                                            std::ptrdiff_t bound, const line_lexer& x,
                                            const needles& n, line_masks& m) {
  for (int k = 0; k < K; ++k) m.of[k] = 0;
  m.of[line_lexer::none] = 0;
  m.solid = m.other = 0;
  for (int i = 0; i < 64; ++i) {
    const uint32_t bits = n.of[text[at + i]];
    const uint64_t bit = 1ull << i;
    for (int k = 0; k < K; ++k) m.of[k] |= (bits >> k & 1u) != 0 ? bit : 0;
    m.other |= (bits >> needles::other_bit & 1u) != 0 ? bit : 0;
    m.solid |= (bits >> needles::solid_bit & 1u) != 0 ? bit : 0;
  }
  if (bound - at < 64) m.of[x.at[line_lexer::role_newline]] &= below(static_cast<int>(bound - at));
}

std::ptrdiff_t comment_lines(const situation& s, const unsigned char* text, std::ptrdiff_t bound,
                             std::ptrdiff_t readable, uint64_t* lines, bool* ends) {
  std::ptrdiff_t p = 0;
  // The bytes compared in place reach two past the window.
  for (std::ptrdiff_t at = 0; at < bound && at + 66 <= readable; at += 64) {
    comment_window w;
    for (int i = 0; i < 64; ++i) {
      const unsigned char c = text[at + i];
      const uint64_t bit = 1ull << i;
      if (c == '\n') w.newline |= bit;
      if (c == '\r') w.cr |= bit;
      for (int k = 0; k < 3; ++k) {
        if (c == (k < s.end_length ? s.end_bytes[k] : 0)) w.end[k] |= bit;
        if (c == (k < s.nest_length ? s.nest_bytes[k] : 0)) w.nest[k] |= bit;
      }
    }
    if (comment_step(s, text, at, bound, w, lines, &p, ends)) return p;
  }
  return p;
}

}  // namespace count_detail::scalar

const count_detail::kernel count_detail::scalar_kernel = {count_detail::scalar::lexer_runs,
                                                          count_detail::scalar::comment_lines};
