// count/kernel_avx512.cpp -- the lexer's masks from AVX-512 compares: 64
// bytes in one load. Compiled with -mavx512bw -mpclmul and run only where
// the machine has both (select.cpp asks).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "count/detail/kernels.h"

namespace count_detail::avx512 {

[[gnu::always_inline]] inline __m512i needle512(int byte) {
  return _mm512_set1_epi8(static_cast<char>(byte));
}

// The lexer's bytes, each in every lane, and its class tables.
struct needles {
  // Entries from byte_count on stay unset; classify reads the first K of them.
  __m512i byte[line_lexer::role_count];
  __m512i lo, hi;
  explicit needles(const line_lexer& x) {
    for (int k = 0; k < x.byte_count; ++k) byte[k] = needle512(x.bytes[k]);
    // The aligned load needs x.lo and x.hi on a 64-byte boundary and reads all four copies of the
    // 16 entries, one for each 128-bit lane of the shuffle.
    lo = _mm512_load_si512(x.lo);
    hi = _mm512_load_si512(x.hi);
  }
};

template <int K>
void classify(const unsigned char* text, std::ptrdiff_t at, std::ptrdiff_t bound,
              const line_lexer& x, const needles& n, line_masks& m);

}  // namespace count_detail::avx512

#define VELTO_ISA avx512
#include "count/detail/masks.h"

namespace count_detail::avx512 {

// Needs 64 readable bytes at text + at, whatever bound is. Bit i of every mask stands for text[at
// + i], the same layout the AVX2 version builds from its two halves.
template <int K>
[[gnu::always_inline]] inline void classify(const unsigned char* text, std::ptrdiff_t at,
                                            std::ptrdiff_t bound, const line_lexer& x,
                                            const needles& n, line_masks& m) {
  const __m512i v = _mm512_loadu_si512(text + at);
  for (int k = 0; k < K; ++k) m.of[k] = _mm512_cmpeq_epi8_mask(v, n.byte[k]);
  // Stays empty for the roles whose x.at names no byte.
  m.of[line_lexer::none] = 0;
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  // If '{', 0x7B, is the only stop byte in these tables, its bucket bit is in lo[11] and hi[7].
  // 'k', 0x6B, reads the same lo[11] but hi[6] lacks the bit, so the AND gives zero.
  const __m512i cls = _mm512_and_si512(
      _mm512_shuffle_epi8(n.lo, _mm512_and_si512(v, nibble)),
      _mm512_shuffle_epi8(n.hi, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
  // test sets a bit where the AND is nonzero, testn where it is zero. So other marks bytes with a
  // bucket bit, and solid marks those with neither white space bit, 0x40 or 0x80. One byte can be
  // in both.
  m.other = _mm512_test_epi8_mask(cls, _mm512_set1_epi8(0x3F));
  m.solid = _mm512_testn_epi8_mask(cls, _mm512_set1_epi8(static_cast<char>(0xC0)));
  // Newlines at or past bound must not end a line in this window.
  if (bound - at < 64) m.of[x.at[line_lexer::role_newline]] &= below(static_cast<int>(bound - at));
}

// Comparing only the bytes the markers have.
std::ptrdiff_t comment_lines(const situation& s, const unsigned char* text, std::ptrdiff_t bound,
                             std::ptrdiff_t readable, uint64_t* lines, bool* ends) {
  std::ptrdiff_t p = 0;
  const __m512i n_nl = needle512('\n'), n_cr = needle512('\r');
  __m512i n_end[3], n_nest[3];
  for (int k = 0; k < 3; ++k) {
    // The zero only fills the vector: the loops below stop at the marker lengths and do not
    // compare it. Those lengths must be at most 3, the size of these arrays.
    n_end[k] = needle512(k < s.end_length ? s.end_bytes[k] : 0);
    n_nest[k] = needle512(k < s.nest_length ? s.nest_bytes[k] : 0);
  }
  // With readable at 193 the window at 128 is skipped, since 128 + 66 is 194, and the function
  // returns the p reached by then.
  for (std::ptrdiff_t at = 0; at < bound && at + 66 <= readable; at += 64) {
    comment_window w;
    const __m512i v = _mm512_loadu_si512(text + at);
    w.newline = _mm512_cmpeq_epi8_mask(v, n_nl);
    w.cr = _mm512_cmpeq_epi8_mask(v, n_cr);
    for (int k = 0; k < s.end_length; ++k) w.end[k] = _mm512_cmpeq_epi8_mask(v, n_end[k]);
    for (int k = 0; k < s.nest_length; ++k) w.nest[k] = _mm512_cmpeq_epi8_mask(v, n_nest[k]);
    // p carries over from window to window, and a true result ends the scan at once with p as
    // comment_step left it.
    if (comment_step(s, text, at, bound, w, lines, &p, ends)) return p;
  }
  return p;
}

}  // namespace count_detail::avx512

const count_detail::kernel count_detail::avx512_kernel = {count_detail::avx512::lexer_runs,
                                                          count_detail::avx512::comment_lines};
