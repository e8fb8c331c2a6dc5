// srchstr/srchstr.cpp -- Boyer-Moore search for a fixed byte string: the
// bad-character table delta1, the good-suffix table delta2, and at a mismatch
// the larger of the two shifts.
#include "srchstr/srchstr.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "srchstr/alloc_hook.h"

srh_allocate_fn srh_allocate = std::malloc;

namespace {

constexpr std::size_t alphabet_size = 256;

// Offsets come back as ptrdiff_t, so no text or pattern is longer.
constexpr std::size_t max_text_bytes =
    static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

// Allocates count objects of T through the seam, refusing a byte count that
// would overflow.
template <typename T>
T* allocate_array(std::size_t count) {
  std::size_t bytes;
  if (__builtin_mul_overflow(count, sizeof(T), &bytes)) return nullptr;
  return static_cast<T*>(srh_allocate(bytes == 0 ? 1 : bytes));
}

// delta1[c] is the distance from the last position of the rightmost of
// positions 0 .. m-2 that holds c, or m when there is none; it is never 0.
// The case-blind table sets both cases of each (lower-cased) pattern byte.
void fill_delta1(std::size_t* delta1, const byte_t* p, std::size_t m,
                 bool both_cases) {
  for (std::size_t c = 0; c < alphabet_size; ++c) delta1[c] = m;
  for (std::size_t j = 1; j < m; ++j) {
    delta1[p[j - 1]] = m - j;
    if (both_cases) delta1[std::toupper(p[j - 1])] = m - j;
  }
}

// delta2[k] is what the search adds to the text index when the comparison
// fails at pattern position k: the distance to the byte that the pattern's
// last position meets once the pattern is shifted to the rightmost
// plausible reoccurrence of the suffix matched so far, p[k+1 .. m-1].
// A reoccurrence is plausible when the byte before it differs from p[k]
// (or lies before the pattern's start, where any byte may stand).
//
// Taken as defined, by comparing pattern pieces directly, the table costs up
// to m^3, which a long pattern turns into a hang. This computes the same table in O(m) time: suffix[i] is the length of
// the longest common suffix of p[0 .. i] and p, found with the usual
// window over the last match; from it come first the shifts that only a
// border (a prefix that is also a suffix) allows, then the reoccurrences,
// left to right so that the rightmost wins. suffix has room for m entries.
void fill_delta2(std::size_t* delta2, std::size_t* suffix, const byte_t* p,
                 std::size_t m) {
  if (m == 0) return;
  using index = std::ptrdiff_t;
  const index n = static_cast<index>(m);
  // Longest common suffixes. [g+1, f] is the rightmost stretch known to
  // match the pattern's end, aligned so that f sits on n-1.
  suffix[n - 1] = m;
  index f = n - 1;
  index g = n - 1;
  for (index i = n - 2; i >= 0; --i) {
    if (i > g && static_cast<index>(suffix[i + n - 1 - f]) < i - g) {
      suffix[i] = suffix[i + n - 1 - f];
    } else {
      if (i < g) g = i;
      f = i;
      while (g >= 0 && p[g] == p[g + n - 1 - f]) --g;
      suffix[i] = static_cast<std::size_t>(f - g);
    }
  }
  // shift[k], kept in delta2 until the last loop: how far the pattern moves.
  // With no reoccurrence at all it moves its whole length.
  for (index k = 0; k < n; ++k) delta2[k] = m;
  // A border of length b = i + 1 serves every position k whose matched
  // suffix is at least b long (k < n - b); longer borders come first and so
  // claim the positions they serve.
  index k = 0;
  for (index i = n - 2; i >= 0; --i) {
    if (suffix[i] == static_cast<std::size_t>(i + 1)) {
      for (; k < n - 1 - i; ++k) delta2[k] = static_cast<std::size_t>(n - 1 - i);
    }
  }
  // The suffix of length suffix[i] recurs ending at i, and the byte before
  // that recurrence differs from the one before the pattern's suffix.
  for (index i = 0; i <= n - 2; ++i) {
    delta2[n - 1 - static_cast<index>(suffix[i])] =
        static_cast<std::size_t>(n - 1 - i);
  }
  // From shifts to index steps; at the last position nothing has matched and
  // delta1 alone decides, so its step is 1.
  for (index pos = 0; pos < n - 1; ++pos) {
    delta2[pos] += static_cast<std::size_t>(n - 1 - pos);
  }
  delta2[n - 1] = 1;
}

// Both families build the same record; case_blind adds the lower-cased copy
// and builds the tables from it.
srh_prog_t* compile(const byte_t* pattern, std::size_t m, bool case_blind) {
  // delta2 holds values up to 2m - 1, and texts are indexed by ptrdiff_t.
  if (m > max_text_bytes / 2) return nullptr;
  auto* prog = allocate_array<srh_prog_t>(1);
  if (prog == nullptr) return nullptr;
  prog->pattern = pattern;
  prog->lower_pattern = nullptr;
  prog->pattern_length = m;
  prog->delta1 = allocate_array<std::size_t>(alphabet_size);
  prog->delta2 = allocate_array<std::size_t>(m + 1);
  if (case_blind) prog->lower_pattern = allocate_array<byte_t>(m + 1);
  std::size_t* suffix = allocate_array<std::size_t>(m);
  if (prog->delta1 == nullptr || prog->delta2 == nullptr ||
      (case_blind && prog->lower_pattern == nullptr) || suffix == nullptr) {
    std::free(suffix);
    srh_destroy(prog);
    return nullptr;
  }
  const byte_t* p = pattern;
  if (case_blind) {
    for (std::size_t j = 0; j < m; ++j) {
      prog->lower_pattern[j] = static_cast<byte_t>(std::tolower(pattern[j]));
    }
    prog->lower_pattern[m] = 0;
    p = prog->lower_pattern;
  }
  fill_delta1(prog->delta1, p, m, case_blind);
  fill_delta2(prog->delta2, suffix, p, m);
  prog->delta2[m] = 0;  // never read
  std::free(suffix);
  return prog;
}

}  // namespace

srh_prog_t* srh_compile(const byte_t* pattern, std::size_t pat_len) {
  return compile(pattern, pat_len, false);
}

srh_prog_t* srhi_compile(const byte_t* pattern, std::size_t pat_len) {
  return compile(pattern, pat_len, true);
}

namespace {

// The search itself, exact or ignoring case (Fold). Folded, the last
// position accepts either case of the last byte, the backward comparisons
// lower-case the text byte, and delta1, set for both cases, takes the text
// byte as it stands. While the byte under the pattern's last position is not
// the last byte, the text index advances by delta1 alone, up to m bytes at
// once, without looking at the bytes passed over.
template <bool Fold>
std::ptrdiff_t search(const srh_prog_t* prog, const byte_t* text,
                      std::size_t text_len) {
  const std::size_t m = prog->pattern_length;
  if (m == 0) return 0;
  // No object is larger than PTRDIFF_MAX bytes; the bound also keeps every
  // shifted index below SIZE_MAX.
  if (text_len < m || text_len > max_text_bytes) return -1;
  const byte_t* p = Fold ? prog->lower_pattern : prog->pattern;
  const std::size_t lastpos = m - 1;
  const byte_t lastchar = p[lastpos];
  const byte_t upperchar =
      Fold ? static_cast<byte_t>(std::toupper(lastchar)) : lastchar;
  if (!Fold && m == 1) {  // nothing to skip: a memchr
    const void* at = std::memchr(text, lastchar, text_len);
    return at == nullptr ? -1 : static_cast<const byte_t*>(at) - text;
  }
  const std::size_t* delta1 = prog->delta1;
  const std::size_t* delta2 = prog->delta2;
  std::size_t i = lastpos;
  while (i < text_len) {
    byte_t c = text[i];
    if (c != lastchar && c != upperchar) {
      i += delta1[c];
      continue;
    }
    std::size_t j = lastpos;
    for (;;) {
      if (j == 0) return static_cast<std::ptrdiff_t>(i);
      --j;
      --i;
      c = text[i];
      if ((Fold ? static_cast<byte_t>(std::tolower(c)) : c) != p[j]) break;
    }
    std::size_t skip1 = delta1[c];
    std::size_t skip2 = delta2[j];
    i += skip1 > skip2 ? skip1 : skip2;
  }
  return -1;
}

}  // namespace

// Runs at every scan point of every line.
std::ptrdiff_t srh_search(const srh_prog_t* prog, const byte_t* text,
                          std::size_t text_len) {
  return search<false>(prog, text, text_len);
}

std::ptrdiff_t srhi_search(const srh_prog_t* prog, const byte_t* text,
                           std::size_t text_len) {
  return search<true>(prog, text, text_len);
}

void srh_destroy(srh_prog_t* prog) {
  if (prog == nullptr) return;
  std::free(prog->delta1);
  std::free(prog->delta2);
  std::free(prog->lower_pattern);
  prog->pattern = nullptr;
  prog->lower_pattern = nullptr;
  prog->pattern_length = 0;
  prog->delta1 = nullptr;
  prog->delta2 = nullptr;
  std::free(prog);
}

void srhi_destroy(srh_prog_t* prog) { srh_destroy(prog); }

std::ptrdiff_t strsrh(const char* text, const char* pattern) {
  srh_prog_t* prog = srh_compile(reinterpret_cast<const byte_t*>(pattern),
                                 std::strlen(pattern));
  std::ptrdiff_t match_offset =
      prog == nullptr ? -1
                      : srh_search(prog, reinterpret_cast<const byte_t*>(text),
                                   std::strlen(text));
  srh_destroy(prog);
  return match_offset;
}

std::ptrdiff_t strsrhi(const char* text, const char* pattern) {
  srh_prog_t* prog = srhi_compile(reinterpret_cast<const byte_t*>(pattern),
                                  std::strlen(pattern));
  std::ptrdiff_t match_offset =
      prog == nullptr
          ? -1
          : srhi_search(prog, reinterpret_cast<const byte_t*>(text),
                        std::strlen(text));
  srhi_destroy(prog);
  return match_offset;
}
