// count/detail/stops.h -- the stop search: the first byte of a few at or
// after an offset. Every fast path that walks a line looks for the bytes
// where a marker may begin this way, so it is inlined where it is used.
//
// Two forms with one interface: SSE2, sixteen bytes a compare, where the
// target has it (every x86-64), and a portable one, a byte at a time, that
// builds everywhere and is the reference the SSE2 form is tested against.
// `stop_set<N>` is the form the target builds with.
#ifndef VELTO_COUNT_DETAIL_STOPS_H_
#define VELTO_COUNT_DETAIL_STOPS_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace count_detail {

// White space as the scan sees it: blank, tab, newline, vertical tab, form
// feed, carriage return.
inline bool white_byte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// N stop bytes, searched a byte at a time.
template <int N>
struct portable_stops {
  unsigned char byte[N];
  portable_stops() = default;
  explicit portable_stops(const unsigned char* stops) {
    for (int k = 0; k < N; ++k) byte[k] = stops[k];
  }
  bool is_stop(unsigned char c) const {
    bool hit = false;
    for (int k = 0; k < N; ++k) hit = hit || c == byte[k];
    return hit;
  }
  // The first offset in [j, bound) holding a stop byte, or bound. When
  // `code` is given and still 0, it is set when a byte that is not white
  // space lies before that offset.
  std::ptrdiff_t find(const unsigned char* text, std::ptrdiff_t j, std::ptrdiff_t bound,
                      int32_t* code) const {
    if (code != nullptr && !*code) {
      for (; j < bound; ++j) {
        if (is_stop(text[j])) return j;
        if (!white_byte(text[j])) {
          *code = 1;
          break;
        }
      }
    }
    for (; j < bound; ++j) {
      if (is_stop(text[j])) return j;
    }
    return bound;
  }
};

#if defined(__SSE2__)
// N stop bytes, each in every lane of a vector: sixteen bytes a compare.
// The text may be read up to 15 bytes past `bound` (the slack behind every
// line, scan.h); bits past it are dropped.
template <int N>
struct sse2_stops {
  __m128i needle[N];
  sse2_stops() = default;
  explicit sse2_stops(const unsigned char* stops) {
    for (int k = 0; k < N; ++k) needle[k] = _mm_set1_epi8(static_cast<char>(stops[k]));
  }
  static __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  unsigned bits(__m128i v) const {
    __m128i hit = _mm_cmpeq_epi8(v, needle[0]);
    for (int k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, needle[k]));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  }
  [[gnu::always_inline]] std::ptrdiff_t find(const unsigned char* text, std::ptrdiff_t j,
                                             std::ptrdiff_t bound, int32_t* code) const {
    if (code != nullptr && !*code) {
      // Until a byte that is not white space is met before a stop byte.
      while (j < bound) {
        const __m128i v = load(text + j);
        const std::ptrdiff_t left = bound - j;
        const unsigned inside = left < 16 ? (1u << left) - 1 : 0xFFFFu;
        const unsigned hits = bits(v) & inside;
        // White space: blank, or 9 to 13 (byte - 9 at most 4, unsigned).
        const __m128i low = _mm_sub_epi8(v, _mm_set1_epi8(9));
        const __m128i white =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                         _mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low));
        const unsigned solid = ~static_cast<unsigned>(_mm_movemask_epi8(white));
        const unsigned before = hits != 0 ? (hits & (0u - hits)) - 1 : inside;
        if (solid & before) *code = 1;
        if (hits != 0) return j + __builtin_ctz(hits);
        j += 16;
        if (*code) break;
      }
    }
    for (; j + 16 <= bound; j += 16) {
      const unsigned hits = bits(load(text + j));
      if (hits != 0) return j + __builtin_ctz(hits);
    }
    if (j < bound) {
      const unsigned hits = bits(load(text + j)) & ((1u << (bound - j)) - 1);
      if (hits != 0) return j + __builtin_ctz(hits);
    }
    return bound;
  }
};

template <int N>
using stop_set = sse2_stops<N>;
#else
template <int N>
using stop_set = portable_stops<N>;
#endif

// The bytes a stop search looks for at most; more go through a table.
constexpr int max_stops = 8;

// A stop search for the stop bytes `stops`, whose needles are made at each
// call: for searches that run once in a while.
using stop_finder = std::ptrdiff_t (*)(const unsigned char* text, std::ptrdiff_t j,
                                       std::ptrdiff_t bound, const unsigned char* stops,
                                       int32_t* code);

template <int N>
std::ptrdiff_t find_stop(const unsigned char* text, std::ptrdiff_t j, std::ptrdiff_t bound,
                         const unsigned char* stops, int32_t* code) {
  return stop_set<N>(stops).find(text, j, bound, code);
}

// Calls f(std::integral_constant<int, n>{}) for a count of stop bytes n
// from 1 to Max, and f(std::integral_constant<int, 0>{}) for any other:
// the paths that walk a line inline their stop search for each count.
template <int Max, int N = 1, typename F>
[[gnu::always_inline]] inline decltype(auto) with_stop_count(int n, F&& f) {
  if constexpr (N > Max) {
    return f(std::integral_constant<int, 0>{});
  } else {
    if (n == N) return f(std::integral_constant<int, N>{});
    return with_stop_count<Max, N + 1>(n, f);
  }
}

// finders[n]: the search for n stop bytes; finders[0] is null.
inline constexpr stop_finder finders[max_stops + 1] = {nullptr,      find_stop<1>, find_stop<2>,
                                                       find_stop<3>, find_stop<4>, find_stop<5>,
                                                       find_stop<6>, find_stop<7>, find_stop<8>};

}  // namespace count_detail

#endif  // VELTO_COUNT_DETAIL_STOPS_H_
