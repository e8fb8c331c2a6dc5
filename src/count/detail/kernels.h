// count/detail/kernels.h -- the interface of the lexer's kernels, one for
// each instruction set: scalar (plain C++, every machine, the reference),
// AVX2 and AVX-512 (x86-64, chosen at run time). Each gives the lexer over
// lines of code and the counting of lines inside a comment, from masks of
// 64 bytes (masks.h). Private to count/.
#ifndef VELTO_COUNT_DETAIL_KERNELS_H_
#define VELTO_COUNT_DETAIL_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "count/detail/context.h"
#include "count/detail/plan.h"

namespace count_detail {

// The bytes of one line's 64 bytes, a bit each.
struct line_masks {
  uint64_t of[line_lexer::role_count + 1];  // of each of the lexer's bytes; of[none] is 0
  uint64_t solid;                           // not white space
  uint64_t other;                           // other stop bytes (and perhaps some more)
  uint64_t events;                          // every byte the lexer looks at but the newline and the
                                            // bytes that follow a marker's first
  uint64_t role(const line_lexer& x, int r) const { return of[x.at[r]]; }
};

// lexer_run (context.h): counts lines of code from the line start p on
// while the lexer takes them; returns the first line start it leaves (to
// fused_line).
// The lexers by the lexer's count of bytes (byte_count); null where none
// is built.
using lexer_table = std::array<lexer_run, line_lexer::role_count + 1>;
constexpr int lexer_bytes = 9;  // the most bytes a lexer is built for

// comment_run (context.h): counts the lines inside a comment from text[0]
// on, 64 bytes at a time, up to the first line where the comment's end or
// nest marker of `s` matches or a carriage return stands; returns that
// line's start, with *ends set when a marker matched there. Newlines at or
// past `bound` are not taken, and nothing is loaded past `readable`.

struct kernel {
  const lexer_table* runs;  // [0]: plain lexer, [1]: rich (line_lexer::rich),
                            // [2]: rich with line_lexer::has_lead
  comment_run comments;

  lexer_run lexer_for(const line_lexer& x) const {
    return runs[x.has_lead ? 2 : x.rich() ? 1 : 0][static_cast<std::size_t>(x.byte_count)];
  }
};

extern const kernel scalar_kernel;
#if defined(__x86_64__)
extern const kernel avx2_kernel;
extern const kernel avx512_kernel;
#endif

}  // namespace count_detail

#endif  // VELTO_COUNT_DETAIL_KERNELS_H_
