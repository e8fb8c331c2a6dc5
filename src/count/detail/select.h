// count/detail/select.h -- the path selector. Private to count/.
#ifndef VELTO_COUNT_DETAIL_SELECT_H_
#define VELTO_COUNT_DETAIL_SELECT_H_

#include "count/count.h"
#include "count/detail/context.h"

namespace count_detail {

// The best path of a machine without vector lexers.
constexpr count_path default_portable_path = path_lexer_scalar;

// What choose_path decided: the fastest path that may count the lines at
// hand, why the next faster one was refused (null when none is faster),
// and what the path runs: the lexer over lines of code, or the counting of
// a comment's lines from masks.
struct path_choice {
  count_path path;
  const char* refused;
  lexer_run lexer;
  comment_run comments;
};

// Decides, from the file's state, which path counts what follows the
// line start at hand:
// - path_plain: the file has no plan (the plain tables are forced);
// - path_steps: line() steps it, when whole lines are not allowed, the
//   trace is on, a continuation or view is in play, the mode's lines
//   cannot be fused, or the region on top has no path of its own;
// - path_lines: lines() counts code lines by fused_line, comment and
//   alternative lines in place;
// - a lexer path (the context's ceiling): lines of code from masks by the
//   kernel's lexer, or a comment's lines from masks.
// Within a path, a line the path cannot take is handed down to the next
// (the lexer to fused_line, fused_line to line()); that is no choice of
// path but the path's own rule.
path_choice choose_path(const count_context& c);

// The kernel of a lexer path; null for the others.
const kernel* kernel_of(count_path path);

// The fastest path counting may take now: the best, or what the test knob
// set.
count_path path_ceiling();

}  // namespace count_detail

#endif  // VELTO_COUNT_DETAIL_SELECT_H_
