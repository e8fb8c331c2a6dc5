// count/kernel_avx2.cpp -- the lexer's masks from AVX2 compares: 64 bytes in
// two loads of 32. Compiled with -mavx2 -mpclmul and run only where the
// machine has both (select.cpp asks).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "count/detail/kernels.h"

namespace count_detail::avx2 {

[[gnu::always_inline]] inline __m256i needle256(int byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}

// The lexer's bytes, each in every lane, and its class tables.
struct needles {
  // Only the first byte_count entries are filled, so classify's K must not exceed byte_count.
  __m256i byte[line_lexer::role_count];
  __m256i lo, hi;
  explicit needles(const line_lexer& x) {
    for (int k = 0; k < x.byte_count; ++k) byte[k] = needle256(x.bytes[k]);
    // The aligned load needs x.lo and x.hi on a 32-byte boundary. It takes the first 32 bytes of
    // each table, two copies of the same 16 entries, because the shuffle looks up within each
    // 128-bit lane separately.
    lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(x.lo));
    hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(x.hi));
  }
};

template <int K>
void classify(const unsigned char* text, std::ptrdiff_t at, std::ptrdiff_t bound,
              const line_lexer& x, const needles& n, line_masks& m);

}  // namespace count_detail::avx2

#define VELTO_ISA avx2
#include "count/detail/masks.h"

namespace count_detail::avx2 {

// The cast to uint32_t must come before the widening: a hit at byte 31 makes the movemask
// negative, and sign extension would turn 0x80000000 into 0xFFFFFFFF80000000, false hits for the
// other half.
[[gnu::always_inline]] inline uint64_t bits32(__m256i v, __m256i needle, int half) {
  const __m256i hit = _mm256_cmpeq_epi8(v, needle);
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hit))) << (32 * half);
}

template <int K>
[[gnu::always_inline]] inline void classify(const unsigned char* text, std::ptrdiff_t at,
                                            std::ptrdiff_t bound, const line_lexer& x,
                                            const needles& n, line_masks& m) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  for (int k = 0; k < K; ++k) m.of[k] = 0;
  // Roles the mode lacks have x.at set to this slot, so their lookups find an empty mask without a
  // branch.
  m.of[line_lexer::none] = 0;
  m.solid = m.other = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32 * half));
    for (int k = 0; k < K; ++k) m.of[k] |= bits32(v, n.byte[k], half);
    // A byte is in a class when its low-nibble and high-nibble entries share a bit. Tab, 0x09,
    // finds 0x40 in both lo[9] and hi[0]; space, 0x20, finds 0x80 in lo[0] and hi[2]. The shift
    // works on 16-bit units and drags in bits of the neighbouring byte, which the nibble mask
    // removes.
    const __m256i cls = _mm256_and_si256(
        _mm256_shuffle_epi8(n.lo, _mm256_and_si256(v, nibble)),
        _mm256_shuffle_epi8(n.hi, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
    const int shift = 32 * half;
    // AVX2 has only the compare for equality here, so the bytes with none of the six bucket bits
    // are found and the result is inverted.
    m.other |= static_cast<uint64_t>(static_cast<uint32_t>(~_mm256_movemask_epi8(
                   _mm256_cmpeq_epi8(_mm256_and_si256(cls, _mm256_set1_epi8(0x3F)), zero))))
               << shift;
    m.solid |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                   _mm256_and_si256(cls, _mm256_set1_epi8(static_cast<char>(0xC0))), zero))))
               << shift;
  }
  // All 64 bytes are loaded even when bound falls inside them. Only the newline mask is cut there;
  // the other masks may still hold bits past bound.
  if (bound - at < 64) m.of[x.at[line_lexer::role_newline]] &= below(static_cast<int>(bound - at));
}

// Returns the position comment_step has left in p, which can lie short of bound: a tail with fewer
// than 66 readable bytes is not looked at. With bound and readable both 200, windows start at 0,
// 64 and 128, and the last 8 bytes stay with the caller.
std::ptrdiff_t comment_lines(const situation& s, const unsigned char* text, std::ptrdiff_t bound,
                             std::ptrdiff_t readable, uint64_t* lines, bool* ends) {
  std::ptrdiff_t p = 0;
  const __m256i n_nl = needle256('\n'), n_cr = needle256('\r');
  __m256i n_end[3], n_nest[3];
  for (int k = 0; k < 3; ++k) {
    n_end[k] = needle256(k < s.end_length ? s.end_bytes[k] : 0);
    n_nest[k] = needle256(k < s.nest_length ? s.nest_bytes[k] : 0);
  }
  // The bytes compared in place reach two past the window.
  for (std::ptrdiff_t at = 0; at < bound && at + 66 <= readable; at += 64) {
    // Both halves are ORed in, so each window needs a fresh object whose masks start at zero.
    comment_window w;
    for (int half = 0; half < 2; ++half) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32 * half));
      w.newline |= bits32(v, n_nl, half);
      w.cr |= bits32(v, n_cr, half);
      for (int k = 0; k < 3; ++k) {
        w.end[k] |= bits32(v, n_end[k], half);
        w.nest[k] |= bits32(v, n_nest[k], half);
      }
    }
    if (comment_step(s, text, at, bound, w, lines, &p, ends)) return p;
  }
  return p;
}

}  // namespace count_detail::avx2

const count_detail::kernel count_detail::avx2_kernel = {count_detail::avx2::lexer_runs,
                                                        count_detail::avx2::comment_lines};
