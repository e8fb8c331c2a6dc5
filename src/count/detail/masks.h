// count/detail/masks.h -- the line lexer's logic over the bit masks of 64
// bytes: strings, escapes, comments and whole lines worked out with
// integer operations alone, the same for every instruction set. A kernel
// (kernel_*.cpp) gives the masks; this file turns them into counts.
//
// Each kernel file is compiled with its own target flags, so it includes
// this header in a namespace of its own (VELTO_ISA): no inline function
// here is shared between kernels built for different machines. Before
// including it, the kernel declares in that namespace
//   struct needles { explicit needles(const line_lexer&); };
//   template <int K> void classify(const unsigned char* text,
//       std::ptrdiff_t at, std::ptrdiff_t bound, const line_lexer& x,
//       const needles& n, line_masks& m);
// which fills the masks of the 64 bytes at `at` (newlines at or past
// `bound` left out; K is the lexer's byte_count).
#ifndef VELTO_ISA
#error "a kernel defines VELTO_ISA before it includes count/detail/masks.h"
#endif

#include <cstddef>
#include <cstdint>

#if defined(__PCLMUL__)
#include <immintrin.h>
#endif

#include "count/detail/context.h"
#include "count/detail/kernels.h"
#include "count/detail/plan.h"

namespace count_detail::VELTO_ISA {

// Bit i set where bits i and i + 1 of the pair (a, b) are set, or of a
// alone when the marker is one byte long.
inline uint64_t starts_of(uint64_t a, uint64_t b, int second) {
  return second < 0 ? a : a & (b >> 1);
}

inline uint64_t below(int n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// Bit i: an odd number of bits set at or below i.
inline uint64_t prefix_xor(uint64_t v) {
  v ^= v << 1;
  v ^= v << 2;
  v ^= v << 4;
  v ^= v << 8;
  v ^= v << 16;
  v ^= v << 32;
  return v;
}

// prefix_xor in one carry-less multiply by all ones, where there is one.
[[gnu::always_inline]] inline uint64_t prefix_xor_fast(uint64_t v) {
#if defined(__PCLMUL__)
  const __m128i r =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_set1_epi8(-1), 0);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(r));
#else
  return prefix_xor(v);
#endif
}

// What the lexer carries from one window of a long line to the next.
struct line_carry {
  bool seen = false;     // code seen in the windows before
  bool comment = false;  // a comment to the newline began in them
  int8_t in = 0;         // the kind of string open at the window's first byte (1, 2); 0: none
  uint64_t escaped = 0;  // 1 when the window's first byte is escaped
  bool fresh = true;     // stream_window: the line begins at the window's first byte
  bool leading = false;  // stream_window: the line holds only white space up to the window
};

// The first byte that is not white space of each line that begins at a
// bit of `starts`, or runs on from the window before with only white space
// (`leading`), in a window whose white space but newlines is `blank`;
// *on: the last line's white space runs past the window.
inline uint64_t first_solid(uint64_t blank, uint64_t starts, bool leading, bool* on) {
  uint64_t sum;
  *on = __builtin_add_overflow(blank, starts | (leading ? 1 : 0), &sum);
  return sum & ~blank;
}

// Whether the rest of a comment start of x.lead_tails matches at `here`,
// a line's first byte past its blanks, which is one of x.lead and followed
// by one of x.lead_next. Matched without the line cut at its newline:
// where the cut line matches, so does this.
[[gnu::noinline]] inline bool lead_tail(const line_lexer& x, const unsigned char* here) {
  for (unsigned tails = x.lead[here[0]]; tails != 0; tails &= tails - 1) {
    if (re_shape_match(x.lead_tails[__builtin_ctz(tails)], here) >= 0) return true;
  }
  return false;
}

// Whether a comment of x.lead_tails may open at `here`, a line's first
// byte past its blanks; a line not whole before `bound` is handed on.
[[gnu::always_inline]] inline bool lead_here(const line_lexer& x, const unsigned char* here,
                                             const unsigned char* bound) {
  if (here >= bound) return true;
  // here[1] is at most the NUL at `bound`, and here[2] only behind it.
  return x.lead[here[0]] != 0 && x.lead_next[here[1]] != 0 &&
         (here[1] == 0 || x.lead_third[here[2]] != 0) && lead_tail(x, here);
}

// The bits of `firsts` (lines' first bytes past their blanks) where a
// comment of x.lead_tails may open, in the window at `window`.
[[gnu::always_inline]] inline uint64_t lead_at(const line_lexer& x, const unsigned char* window,
                                               const unsigned char* bound, uint64_t firsts) {
  uint64_t hit = 0;
  for (; firsts != 0; firsts &= firsts - 1) {
    const int k = __builtin_ctzll(firsts);
    if (lead_here(x, window + k, bound)) [[unlikely]]
      hit |= 1ull << k;
  }
  return hit;
}

// Where the byte after a line's first past its blanks may go on with a
// comment of x.lead_tails, when that can be told from the masks (the
// window's last byte always may); all ones otherwise.
[[gnu::always_inline]] inline uint64_t lead_next_of(const line_lexer& x, const line_masks& m) {
  if (!x.lead_quotes) return ~0ull;
  const uint64_t next = m.role(x, line_lexer::role_quote) | m.role(x, line_lexer::role_quote2);
  return (next >> 1) | 1ull << 63;
}

// Whether a comment of x.lead_tails may open in the line at p.
inline bool lead_line(const line_lexer& x, const unsigned char* text, std::ptrdiff_t p,
                      std::ptrdiff_t bound) {
  while (p < bound && (text[p] == ' ' || text[p] == '\t')) ++p;
  return lead_here(x, text + p, text + bound);
}

// Bytes escaped in the window: each one after a run of escape bytes of
// odd length, the escapes `b` (the first byte is left out of them when it
// is escaped itself, `carry`).
inline uint64_t escaped_of(uint64_t b, uint64_t carry) {
  b &= ~carry;
  if (b == 0) return carry;
  constexpr uint64_t even = 0x5555555555555555ull;
  const uint64_t starts = b & ~(b << 1);
  const uint64_t from_even = (b + (starts & even)) & ~b;
  const uint64_t from_odd = (b + (starts & ~even)) & ~b;
  return (from_even & ~even) | (from_odd & even) | carry;
}

// Whether the escapes `b` of a window (its first byte left out when
// escaped, as in escaped_of) escape the first byte of the next.
inline uint64_t escape_carry(uint64_t b, uint64_t carry) {
  b &= ~carry;
  if ((b >> 63) == 0) return 0;
  const uint64_t gaps = ~b & below(63);
  const int from = gaps == 0 ? 0 : 64 - __builtin_clzll(gaps);
  return ((63 - from) & 1) == 0 ? 1 : 0;
}

// The strings of `line`, quotes included, from the unescaped quotes of
// either kind, with a string of kind `in` open at bit 0; *open_kind is the
// kind of the one left open at the end (0: none) and *open where it
// begins (-1: in a window before).
inline uint64_t strings_of(uint64_t q1, uint64_t q2, uint64_t line, int in, int* open_kind,
                           int* open) {
  *open = -1;
  if (in == 0 && (q1 == 0 || q2 == 0)) {
    const uint64_t q = q1 | q2;
    *open_kind = 0;
    if (q == 0) return 0;
    if (__builtin_popcountll(q) & 1) {
      *open_kind = q1 != 0 ? 1 : 2;
      *open = 63 - __builtin_clzll(q);
    }
    return (prefix_xor(q) | q) & line;
  }
  // Each string runs from the first quote outside the ones before to the
  // next quote of its kind.
  uint64_t strings = 0, all = q1 | q2;
  int kind = in, from = 0;
  for (;;) {
    if (kind == 0) {
      if (all == 0) break;
      from = __builtin_ctzll(all);
      kind = ((q1 >> from) & 1) != 0 ? 1 : 2;
      all &= ~below(from + 1);
      *open = from;
    }
    const uint64_t closing = (kind == 1 ? q1 : q2) & all;
    if (closing == 0) {
      strings |= line & ~below(from);
      break;
    }
    const int b = __builtin_ctzll(closing);
    strings |= below(b + 1) & ~below(from);
    all &= ~below(b + 1);
    kind = 0;
  }
  *open_kind = kind;
  return strings;
}

// The other stop bytes of `m`, with each guard byte whose next byte lets
// its markers match (the next byte of the window's last is not known);
// *guards gets the guard bytes. A lexer with more than two guard slots is
// rich (line_lexer::rich); the plain one looks at two, taken or not.
template <bool Rich>
inline uint64_t others_of(const line_lexer& x, const line_masks& m, uint64_t* guards) {
  using L = line_lexer;
  uint64_t others = m.other;
  *guards = 0;
  for (int k = 0; k < (Rich ? x.guard_count : 2); ++k) {
    const uint64_t guard = m.role(x, L::role_guard + k);
    if (guard == 0) continue;
    *guards |= guard;
    const uint64_t next = x.guard_next[k] == L::guard_not_newline
                              ? ~m.role(x, L::role_newline)
                              : m.role(x, L::role_guard_next + k);
    others |= guard & (next >> 1);
  }
  return others;
}

// The masks a window's strings and markers come from (lex_line, lex_part).
struct window_code {
  uint64_t code;        // bytes in code: outside strings
  uint64_t escapes;     // escape bytes
  uint64_t comments;    // starts of the comment to the newline, in code
  uint64_t blocks;      // starts of the block comment, in code
  uint64_t others;      // other stop bytes (in code or not)
  uint64_t guards;      // guard bytes
  int open_kind, open;  // the string left open at the end (strings_of)
};

// Works out `w` for the bytes of `line`; false when the line is to be
// handed on (a quote twice in a row that may open something else).
template <bool Rich>
[[gnu::always_inline]] inline bool window_of(const line_lexer& x, const line_masks& m,
                                             uint64_t line, const line_carry& c, window_code& w) {
  using L = line_lexer;
  w.escapes = m.role(x, L::role_escape) & line;
  const uint64_t escaped = escaped_of(w.escapes, c.escaped);
  const uint64_t quote = m.role(x, L::role_quote);
  const uint64_t quote2 = Rich ? m.role(x, L::role_quote2) : 0;
  if (Rich && ((x.pairs[0] && (quote & (quote >> 1) & line) != 0) ||
               (x.pairs[1] && (quote2 & (quote2 >> 1) & line) != 0)))
    return false;
  // A string of the second kind that takes no escapes: the lexer's
  // escapes would run through it.
  if (Rich && x.bare2 && (quote2 & escaped & line) != 0) return false;
  const uint64_t q1 = quote & line & ~escaped, q2 = quote2 & line & ~escaped;
  uint64_t strings = 0;
  w.open_kind = 0;
  w.open = 64;
  if (!Rich && c.in == 0) {
    if (q1 != 0) {
      strings = (prefix_xor(q1) | q1) & line;
      w.open_kind = __builtin_popcountll(q1) & 1;
    }
  } else {
    strings = strings_of(q1, q2, line, c.in, &w.open_kind, &w.open);
  }
  // An escaped byte begins no marker.
  w.code = line & ~strings & ~escaped;
  w.comments =
      starts_of(m.role(x, L::role_comment), m.role(x, L::role_comment_next), x.comment_next) &
      w.code;
  w.blocks = starts_of(m.role(x, L::role_block), m.role(x, L::role_block_next), 0) & w.code;
  w.others = others_of<Rich>(x, m, &w.guards);
  return true;
}

// Counts the line whose masks are `m`, which hold its newline, into `t`
// as fused_line would, and returns the offset of the newline; -1 when the
// line is handed on. The masks begin at the line's first byte
// (`at_first`), or further on, where the windows before left `c`. A block
// comment that runs past the line is left open through t.opened.
// Rich: the lexer has a second kind of string, or strings that may run
// past their line or that a quote twice in a row leaves to the steps.
template <bool Rich>
[[gnu::always_inline]] inline int lex_line(const line_lexer& x, const line_masks& m, bool at_first,
                                           const line_carry& c, fused_tally& t) {
  using L = line_lexer;
  const uint64_t newline = m.role(x, L::role_newline);
  const int nl = __builtin_ctzll(newline);
  const uint64_t line = below(nl);
  if (m.role(x, L::role_cr) & line) return -1;
  window_code w;
  if (!window_of<Rich>(x, m, line, c, w)) return -1;
  const uint64_t at_nl = 1ull << nl;
  const int comment = __builtin_ctzll(w.comments | at_nl);
  const int block = __builtin_ctzll(w.blocks | at_nl);
  const int other = __builtin_ctzll((w.others & w.code) | at_nl);
  const int first = comment < block ? comment : block;
  // A string of a kind that may run past its line stays open.
  if (other < first || (Rich && w.open_kind != 0 && x.multi[w.open_kind - 1] && w.open < first))
    return -1;
  const bool carried = c.seen;
  bool is_code;
  if (block < comment) {
    const uint64_t ends =
        starts_of(m.role(x, L::role_end), m.role(x, L::role_end_next), x.end_next) & line &
        ~below(block + 2);
    if (ends == 0) {
      // Open past the line: the base opened it at the line's first byte,
      // or the line region did, which stays open below it.
      ++t.lines;
      ++t.comments;
      if (at_first && block == 0) {
        t.opened = opened_by_base;
      } else {
        t.opened = opened_in_line;
        t.seen = carried || (m.solid & below(block)) != 0;
      }
      return nl;
    }
    const int rest_from = __builtin_ctzll(ends) + (x.end_next < 0 ? 1 : 2);
    const uint64_t rest = line & ~below(rest_from);
    const uint64_t starts = m.role(x, L::role_quote) | m.role(x, L::role_quote2) | w.others |
                            m.role(x, L::role_comment) | m.role(x, L::role_block);
    if (starts & rest) return -1;
    is_code = (m.solid & (below(block) | rest)) != 0;
  } else {
    is_code = (m.solid & below(first)) != 0;
  }
  ++t.lines;
  t.code += is_code || carried;
  t.comments += first < nl;
  return nl;
}

// A window of masks `m` inside a long line, with no newline: its strings
// and escapes go on into the next window through `c`, or a comment to the
// newline begins in it. False when the line is to be handed on: a marker
// the lexer does not pair stands in code, or one it pairs may begin at
// the window's last byte.
template <bool Rich>
bool lex_part(const line_lexer& x, const line_masks& m, line_carry& c) {
  using L = line_lexer;
  if (m.role(x, L::role_cr) != 0) return false;
  window_code w;
  if (!window_of<Rich>(x, m, ~0ull, c, w)) return false;
  const uint64_t others = w.others & w.code;
  const uint64_t any = w.comments | w.blocks | others;
  if (any == 0) {
    constexpr uint64_t top = 1ull << 63;
    if ((w.code & top) && ((m.role(x, L::role_block) | w.guards) & top ||
                           ((m.role(x, L::role_comment) & top) && x.comment_next >= 0)))
      return false;
    if (Rich && ((x.pairs[0] && (m.role(x, L::role_quote) & top)) ||
                 (x.pairs[1] && (m.role(x, L::role_quote2) & top))))
      return false;
    c.in = static_cast<int8_t>(w.open_kind);
    c.escaped = escape_carry(w.escapes, c.escaped);
    c.seen = c.seen || m.solid != 0;
    return true;
  }
  const int first = __builtin_ctzll(any);
  if (!((w.comments >> first) & 1)) return false;
  c.comment = true;
  c.seen = c.seen || (m.solid & below(first)) != 0;
  return true;
}

// Counts the whole lines at the front of the masks' 64 bytes, which begin
// at a line's first byte, that end before any byte the lexer looks at: each
// is code when it holds a byte that is not white space. Returns the bytes
// they take; 0 when there are none.
template <bool Lead>
inline int bulk_lines(const line_lexer& x, const line_masks& m, const unsigned char* window,
                      const unsigned char* bound, fused_tally& t) {
  const uint64_t newline = m.role(x, line_lexer::role_newline);
  uint64_t nls = newline & (m.events != 0 ? below(__builtin_ctzll(m.events)) : ~0ull);
  if (nls == 0) return 0;
  if (Lead) {
    // Only the lines before the first that a comment past its blanks may
    // open in.
    bool on;
    const uint64_t firsts = first_solid(~m.solid & ~newline, (nls << 1) | 1, false, &on) &
                            below(64 - __builtin_clzll(nls)) & lead_next_of(x, m);
    const uint64_t hit = lead_at(x, window, bound, firsts);
    if (hit != 0) nls &= below(__builtin_ctzll(hit));
    if (nls == 0) return 0;
  }
  const int last = 63 - __builtin_clzll(nls);
  // One added at each line's first byte carries through its white space up
  // to its newline only when nothing else stands in the line.
  const uint64_t starts = ((nls << 1) | 1) & below(last + 1);
  const uint64_t blank = ((~m.solid & ~newline) + starts) & nls;
  const int n = __builtin_popcountll(nls);
  t.lines += static_cast<uint64_t>(n);
  t.code += static_cast<uint64_t>(n - __builtin_popcountll(blank));
  return last + 1;
}

// The lexer's step over the 64 bytes at `at` as one piece, whatever the
// lines in them: the line that began at p before them ends in them (`c`
// says how it stands at their first byte), the whole lines in them are
// counted, and the line that begins after their last newline goes on into
// the next window through `c`. Each line counts as lex_line would count
// it. This takes lines whose strings are of the first kind and close in
// the line, with a comment to the newline or a block comment that ends in
// the line perhaps, and no other byte the lexer looks at in their code.
// At the first line that is not of that kind, the lines before it are
// counted, p is moved to its first byte and false is returned: the line
// is lex_window's. False as well when the window reaches `bound`.
template <bool Rich, bool Lead>
[[gnu::always_inline]] inline bool stream_window(const line_lexer& x, const line_masks& m,
                                                 const unsigned char* text, std::ptrdiff_t bound,
                                                 std::ptrdiff_t& p, std::ptrdiff_t& at,
                                                 line_carry& c, fused_tally& t) {
  using L = line_lexer;
  constexpr uint64_t top = 1ull << 63;
  const uint64_t newline = m.role(x, L::role_newline);
  const uint64_t escapes = m.role(x, L::role_escape);
  const uint64_t escaped = escaped_of(escapes, c.escaped);
  const uint64_t quote = m.role(x, L::role_quote);
  const uint64_t q1 = quote & ~escaped;
  const uint64_t parity = prefix_xor_fast(q1) ^ (c.in != 0 ? ~0ull : 0);
  const uint64_t code = ~(parity | q1) & ~escaped & ~newline;
  const uint64_t comments =
      starts_of(m.role(x, L::role_comment), m.role(x, L::role_comment_next), x.comment_next) & code;
  // From each line's first comment start to its newline, the newline
  // included: the one added there carries up to it.
  const uint64_t body = ~newline;
  const uint64_t cin = c.comment ? 1 : 0;
  const uint64_t in_comment = ((body + (comments | cin)) ^ body) | comments | cin;
  const uint64_t before = code & ~in_comment;
  uint64_t guards;
  const uint64_t others = others_of<Rich>(x, m, &guards);
  // A marker of two bytes whose first is the window's last may go on past it.
  const uint64_t edge =
      (x.comment_next >= 0 ? m.role(x, L::role_comment) : 0) | m.role(x, L::role_block) | guards;
  // Line starts: each after a newline, and the window's first byte when a
  // line begins there.
  const uint64_t starts = (newline << 1) | (c.fresh ? 1 : 0);
  const uint64_t quote2 = Rich ? m.role(x, L::role_quote2) : 0;
  uint64_t lead = m.role(x, L::role_cr) | quote | quote2 | escapes | guards | m.other;
  if (x.comment_first) lead |= m.role(x, L::role_comment);
  if (x.block_first) lead |= m.role(x, L::role_block);
  uint64_t hard = m.role(x, L::role_cr) | (parity & newline) | (starts & lead) |
                  ((others | (edge & top)) & before);
  bool leading = false;
  if (Lead) {
    const uint64_t firsts = first_solid(~m.solid & ~newline, starts, c.leading, &leading);
    hard |= lead_at(x, text + at, text + bound, firsts & lead_next_of(x, m));
  }
  // Block comments that end in their line, with nothing the lexer looks
  // at inside them or after them in the line (as lex_line takes them).
  uint64_t blocked = 0;  // their bytes
  uint64_t noted = 0;    // the newlines of the lines that hold one
  const uint64_t blocks =
      starts_of(m.role(x, L::role_block), m.role(x, L::role_block_next), 0) & before;
  if (blocks != 0) {
    // An end counts from two bytes past its block's start; each block's one
    // added carries up to its end, or to the newline if it has none.
    const uint64_t ends_raw =
        starts_of(m.role(x, L::role_end), m.role(x, L::role_end_next), x.end_next) & ~blocks &
        ~(blocks << 1);
    const uint64_t open = ~ends_raw & ~newline;
    const uint64_t sum = open + blocks;
    const uint64_t stops = sum & ~open;
    const uint64_t closes = stops & ends_raw;
    blocked = (sum ^ open) | blocks;
    // Past the end's first byte, its second.
    if (x.end_next >= 0) blocked |= closes << 1;
    // The rest of each line after its block comment, its newline included.
    const uint64_t after = x.end_next >= 0 ? closes << 2 : closes << 1;
    const uint64_t rest = ((body + (after & body)) ^ body) | after;
    noted = (rest | blocked) & newline;
    const uint64_t looked =
        quote | quote2 | others | m.role(x, L::role_comment) | m.role(x, L::role_block);
    // The line after the window's last newline holds none: what it holds
    // would have to go on into the next window.
    const uint64_t head = newline != 0 ? ~below(64 - __builtin_clzll(newline)) : ~0ull;
    // Open past the line, or a comment to the newline inside, or anything
    // after. (An odd count of quotes inside is left by the newline's
    // parity, the second kind and other stop bytes by the checks in code.)
    hard |= (stops & newline) | (blocks & head) | (rest & ~newline & looked) | (comments & blocked);
  }
  if (Rich) {
    hard |= quote2 & ~escaped & before;
    if (x.pairs[0]) hard |= quote & ((quote >> 1) | top);
    if (x.pairs[1]) hard |= quote2 & ((quote2 >> 1) | top);
  }
  const bool whole = hard == 0 && at + 64 < bound;
  const uint64_t ends = hard != 0 ? newline & below(__builtin_ctzll(hard)) : newline;
  const uint64_t solid = m.solid & ~in_comment & ~blocked;
  if (ends != 0) {
    // As in bulk_lines, with comments taken as white space; the line that
    // began before the window is white up to it unless code was seen.
    const uint64_t blank = ((~solid & ~newline) + ((newline << 1) | (c.seen ? 0 : 1))) & ends;
    const int n = __builtin_popcountll(ends);
    t.lines += static_cast<uint64_t>(n);
    t.code += static_cast<uint64_t>(n - __builtin_popcountll(blank));
    t.comments += static_cast<uint64_t>(__builtin_popcountll((in_comment | noted) & ends));
    const int last = 63 - __builtin_clzll(ends);
    p = at + last + 1;
    if (!whole) return false;
    const uint64_t after = ~below(last + 1);
    c.seen = (solid & after) != 0;
    c.comment = last < 63 && (in_comment & top) != 0;
    c.fresh = last == 63;
  } else {
    if (!whole) return false;
    c.seen = c.seen || solid != 0;
    c.comment = (in_comment & top) != 0;
    c.fresh = false;
  }
  c.leading = leading;
  c.in = static_cast<int8_t>(parity >> 63);
  c.escaped = escape_carry(escapes, c.escaped);
  at += 64;
  return true;
}

// The events of the masks (line_masks::events), which lex_window needs.
template <int K>
[[gnu::always_inline]] inline void events_of(const line_lexer& x, line_masks& m) {
  m.events = m.other;
  for (int k = 0; k < K; ++k) m.events |= m.of[k] & x.event[k];
}

// The lexer's step once the masks of the 64 bytes at `at` are known: the
// lines in bulk or the line at p through lex_line, or on to the next
// window of a long line (`c` then says what goes on into it). Moves p and
// `at` on; false when the line at p is left to fused_line, or when the
// line counted opened a block comment that runs past it (t.opened).
// Nothing past `readable` is asked for.
template <bool Rich, bool Lead>
[[gnu::always_inline]] inline bool lex_window(const line_lexer& x, const line_masks& m,
                                              const unsigned char* text, std::ptrdiff_t bound,
                                              std::ptrdiff_t readable, std::ptrdiff_t& p,
                                              std::ptrdiff_t& at, line_carry& c, fused_tally& t) {
  if (at == p) {
    if (const int bulk = bulk_lines<Lead>(x, m, text + at, text + bound, t)) {
      p = at = p + bulk;
      return true;
    }
    if (x.first[text[p]]) return false;
    if (Lead) {
      // The line's first byte that is no white space, if in the window.
      const uint64_t solid = m.solid | m.role(x, line_lexer::role_newline);
      if (solid == 0 ? lead_line(x, text, p, bound)
                     : lead_here(x, text + at + __builtin_ctzll(solid), text + bound))
        return false;
    }
  }
  const uint64_t newline = m.role(x, line_lexer::role_newline);
  const bool more = at + 128 <= readable && at + 64 < bound;
  if (c.comment) {
    // The rest of the line is comment: only its end matters.
    const uint64_t cr = m.role(x, line_lexer::role_cr);
    if (newline == 0) {
      if (cr != 0 || !more) return false;
      at += 64;
      return true;
    }
    const int nl = __builtin_ctzll(newline);
    if (cr & below(nl)) return false;
    ++t.lines;
    ++t.comments;
    t.code += c.seen;
    p = at = at + nl + 1;
    c = line_carry{};
    return true;
  }
  if (newline == 0 && m.events == 0 && more) {
    // Plain bytes: an escape from the window before takes the first.
    c.seen = c.seen || m.solid != 0;
    c.escaped = 0;
    at += 64;
    return true;
  }
  if (newline == 0) {
    if (!more || !lex_part<Rich>(x, m, c)) return false;
    at += 64;
    return true;
  }
  const int nl = lex_line<Rich>(x, m, at == p, c, t);
  if (nl < 0) return false;
  p = at = at + nl + 1;
  c = line_carry{};
  return t.opened == 0;
}

// One window's step of lexer_lines_*: the window streamed while its lines
// allow it (`streaming`), else the per-line step, after which streaming
// takes up again at the next line's first byte. False when the line at p
// is left to fused_line.
template <int K, bool Rich, bool Lead>
[[gnu::always_inline]] inline bool lexer_step(const line_lexer& x, line_masks& m,
                                              const unsigned char* text, std::ptrdiff_t bound,
                                              std::ptrdiff_t readable, std::ptrdiff_t& p,
                                              std::ptrdiff_t& at, line_carry& c, bool& streaming,
                                              fused_tally& t) {
  if (streaming) {
    if (stream_window<Rich, Lead>(x, m, text, bound, p, at, c, t)) return true;
    streaming = false;
    c = line_carry{};
    at = p;
    return true;
  }
  events_of<K>(x, m);
  if (!lex_window<Rich, Lead>(x, m, text, bound, readable, p, at, c, t)) return false;
  streaming = at == p;
  return true;
}

// The bytes of one window of 64 bytes inside a comment, a bit each: its
// newlines and carriage returns, and the bytes of the comment's end and
// nest markers.
struct comment_window {
  uint64_t newline = 0, cr = 0, end[3] = {}, nest[3] = {};
};

// One window's step of comment_lines_*: counts the lines of `w` at `at`
// that end before the first marker or carriage return, moving *p to the
// line after them. True when the window holds such a stop; *ends then
// says whether a marker matched there (at a line start before `bound`).
[[gnu::always_inline]] inline bool comment_step(const situation& s, const unsigned char* text,
                                                std::ptrdiff_t at, std::ptrdiff_t bound,
                                                comment_window& w, uint64_t* lines,
                                                std::ptrdiff_t* p, bool* ends) {
  // A marker that begins near the window's end is compared in place.
  const auto matches = [&](const uint64_t* bytes, const int* marker, int length) {
    uint64_t hit = bytes[0];
    // (A marker is at most three bytes long: the bound is said again for
    // the compiler's array checks.)
    for (int k = 1; k < length && k < 3; ++k) hit &= bytes[k] >> k;
    for (uint64_t edge = bytes[0] & ~below(65 - length); edge != 0; edge &= edge - 1) {
      const int k = __builtin_ctzll(edge);
      bool same = true;
      for (int i = 1; i < length; ++i) same = same && text[at + k + i] == marker[i];
      if (same) hit |= 1ull << k;
    }
    return hit;
  };
  uint64_t marker = 0;
  if (s.end_length > 0) marker |= matches(w.end, s.end_bytes, s.end_length);
  if (s.nest_length > 0) marker |= matches(w.nest, s.nest_bytes, s.nest_length);
  const uint64_t stop = marker | w.cr;
  if (bound - at < 64) w.newline &= below(static_cast<int>(bound - at));
  const uint64_t before = w.newline & (stop != 0 ? below(__builtin_ctzll(stop)) : ~0ull);
  if (before != 0) {
    *lines += static_cast<uint64_t>(__builtin_popcountll(before));
    *p = at + 64 - __builtin_clzll(before);
  }
  if (stop == 0) return false;
  const int first = __builtin_ctzll(stop);
  *ends = ((marker >> first) & 1) != 0 && at + first < bound;
  return true;
}

// Counts lines from the line start p on while lex_line takes them; returns
// the first line start it leaves (to fused_line). 64 bytes are loaded at a
// time, none past `readable`; newlines at or past `bound` are not taken.
template <int K, bool Rich, bool Lead>
std::ptrdiff_t lexer_lines(const fused_plan& plan, const unsigned char* text, std::ptrdiff_t p,
                           std::ptrdiff_t bound, std::ptrdiff_t readable, fused_tally& t) {
  const line_lexer& x = plan.lexer;
  const needles n(x);
  std::ptrdiff_t at = p;
  line_carry carried;
  bool streaming = true;
  while (p < bound && at + 64 <= readable) {
    line_masks m;
    classify<K>(text, at, bound, x, n, m);
    if (!lexer_step<K, Rich, Lead>(x, m, text, bound, readable, p, at, carried, streaming, t))
      return p;
  }
  return p;
}

// The lexers for each count of bytes: plain, rich, and rich with comments
// bound to a line's start past its blanks (line_lexer::has_lead). Only counts of 2 to
// lexer_bytes are built (each instance costs compile time, most of all
// under the sanitizers); a mode whose lexer names more bytes has its lines
// stepped by fused_line.
template <bool Rich, bool Lead, int... K>
constexpr lexer_table runs_of(std::integer_sequence<int, K...>) {
  return {(K >= 2 && K <= lexer_bytes
               ? &lexer_lines<(K >= 2 && K <= lexer_bytes ? K : 2), Rich, Lead>
               : nullptr)...};
}
using byte_counts = std::make_integer_sequence<int, line_lexer::role_count + 1>;
inline constexpr lexer_table lexer_runs[3] = {runs_of<false, false>(byte_counts{}),
                                              runs_of<true, false>(byte_counts{}),
                                              runs_of<true, true>(byte_counts{})};

}  // namespace count_detail::VELTO_ISA
