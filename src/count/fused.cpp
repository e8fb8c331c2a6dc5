// count/fused.cpp -- lines of code counted in one pass (fused lines). In
// the common state (the stack at its base, a mode without continuation or
// view, no trace) most lines open a line region from the empty pattern at
// their first byte and close it at their newline with nothing between.
// Such lines are counted here in one pass over the block, across line
// ends: the lexer of the kernel in force (masks.h) takes the lines it can
// from 64-byte masks; for the others the stop search of the line region
// runs from each line's first byte to its newline, and at a stop byte
// that is no newline the markers of the step are tried in place. A string
// (ignore region) whose escapes close at once and whose end lies within
// the line, and a comment that closes within the line or runs past its
// end, are stepped in place too. A line whose steps would do anything else
// is left, untouched, to the per-line scan, and so is a line that is not
// whole in the block.
#include <cstring>

#include "count/detail/context.h"
#include "count/detail/kernels.h"
#include "count/detail/shape.h"

using namespace count_detail;

namespace {

constexpr std::ptrdiff_t hand_back = -1;

// probe_line_step at a stop byte past a line's first byte, trying only
// the pairs whose start may match at the byte.
inline probe_result probe_stop(const scan_point& sp, const fused_plan& plan,
                               const unsigned char* here, std::ptrdiff_t* length,
                               const fast_entry** found) {
  const unsigned slot = plan.slot_of[*here];
  if (slot == 0) return probe_none;
  for (const probe_candidate& k : plan.candidates[slot - 1]) {
    if (fast_match(sp, k.entry->start, here, length)) {
      *found = k.entry;
      return static_cast<probe_result>(k.result);
    }
  }
  return probe_none;
}

// Steps the plain string of `lane` from offset i, just past its opening
// byte, as ignore_in_line would: the offset of the line region's next
// step (the newline itself when the string closed there), or -1 when the
// string runs past its line or the bytes at hand.
inline std::ptrdiff_t lane_steps(const string_lane& lane, const unsigned char* text,
                                 std::ptrdiff_t i, std::ptrdiff_t bound) {
  for (;;) {
    const std::ptrdiff_t k = lane.needle.find(text, i, bound, nullptr);
    if (k >= bound) return -1;
    const unsigned char c = text[k];
    if (has_byte(lane.end, c)) return c == '\n' ? k : k + 1;
    if (c == '\n') return -1;
    // The escape: its byte and the next, unless that is the newline.
    i = text[k + 1] == '\n' ? k + 1 : k + 2;
  }
}

}  // namespace

// What the line region's step finds at `here` after its end marker failed:
// the ignore, comment, escape or alternate pair it opens through `found`.
// The comments are left out when they are known to open nowhere there.
probe_result count_context::probe_line_step(const fast_mode& fm, const unsigned char* here,
                                            std::ptrdiff_t* length, const fast_entry** found,
                                            bool comments) {
  if ((*found = first_match(sp, fm.lists[list_ignore], here, length)) != nullptr)
    return probe_ignore;
  if (comments && (*found = first_match(sp, fm.lists[list_comment], here, length)) != nullptr)
    return probe_comment;
  if ((*found = first_match(sp, fm.lists[list_escape], here, length)) != nullptr)
    return probe_escape;
  if ((*found = first_match(sp, plan->alternates, here, length)) != nullptr) return probe_alternate;
  return probe_none;
}

// The ignore region of `e`, opened from the line region before offset i of
// the line cut behind its newline at nl, stepped in place: escapes that
// close at once are passed over, and where its end matches, the region
// closes and the line region takes its pending skip. Returns the offset of
// the line region's next step, or hand_back when anything else would
// happen (the region left open at the line's end, a nestable pair, an
// escape that stays open, an empty match).
std::ptrdiff_t count_context::ignore_in_line(const fast_mode& fm, const fast_entry& e,
                                             const unsigned char* text, std::ptrdiff_t i,
                                             std::ptrdiff_t nl) {
  if (e.pair->nestable) return hand_back;
  // An empty end closes the region where it opened, with no skip pending
  // (character literals such as `<'[^'\\\n]'> ... <>`).
  if (e.end.kind == kind_empty) return i;
  const situation& s = plan->situation_of(&e, fm);
  if (!searchable(s)) return hand_back;
  return with_stop_count<4>(s.stop_count, [&](auto n) {
    return ignore_steps<decltype(n)::value>(fm, e, s, text, i, nl);
  });
}

// The steps of ignore_in_line past its tests; N stop bytes, 0: as many as
// the situation has.
template <int N>
std::ptrdiff_t count_context::ignore_steps(const fast_mode& fm, const fast_entry& e,
                                           const situation& s, const unsigned char* text,
                                           std::ptrdiff_t i, std::ptrdiff_t nl) {
  const fast_list& escapes = fm.lists[list_escape];
  for (;;) {
    std::ptrdiff_t k;
    if constexpr (N != 0) {
      k = find_stop<N>(text, i, nl + 1, s.stops, nullptr);
    } else {
      k = s.find(text, i, nl + 1, s.stops, nullptr);
    }
    if (k > nl) return hand_back;
    sp.column = k + 1;
    std::ptrdiff_t len = 0;
    if (fast_match(sp, e.end, text + k, &len)) {
      if (len <= 0) return hand_back;
      // Closed at the newline, the line region ends there too, and its end
      // takes the place of the pending skip.
      if (k == nl) return nl;
      return k + len > nl ? hand_back : k + len;
    }
    if (const fast_entry* x = first_match(sp, escapes, text + k, &len)) {
      if (x->end.kind != kind_empty || len <= 0 || k + len > nl) return hand_back;
      i = k + len;
      continue;
    }
    i = k + 1;
  }
}

// The comment region of `e`, opened before offset i of the line cut behind
// its newline at nl, stepped in place with its inner levels. False when it
// cannot be (markers found otherwise than by stop bytes, empty matches).
bool count_context::comment_in_line(const fast_mode& fm, const fast_entry& e,
                                    const unsigned char* text, std::ptrdiff_t i, std::ptrdiff_t nl,
                                    comment_walk* run) {
  const situation& s = plan->situation_of(&e, fm);
  if (!searchable(s)) return false;
  const fast_marker& nest = e.pair->nestable ? e.start : never_marker;
  int32_t level = 0;
  for (;;) {
    const std::ptrdiff_t k = s.find(text, i, nl + 1, s.stops, nullptr);
    if (k > nl) {
      *run = comment_walk{nl + 1, 0, level};
      return true;
    }
    sp.column = k + 1;
    std::ptrdiff_t len = 0;
    if (fast_match(sp, e.end, text + k, &len)) {
      if (len <= 0) return false;
      if (level == 0) {
        *run = comment_walk{k, len, 0};
        return true;
      }
      --level;
      i = k + len;
    } else if (fast_match(sp, nest, text + k, &len)) {
      if (len <= 0) return false;
      ++level;
      i = k + len;
    } else {
      const std::ptrdiff_t escape = comment_escape(s, text + k);
      if (escape < 0) return false;
      i = k + (escape > 0 ? escape : 1);
    }
  }
}

// One line from its first byte p, as the steps take it: the base's steps
// (comments, then the empty line pair), then the line region's, with
// strings and comments that open inside it stepped in place. Counts go to
// `t` only when the line is done with; `*next` is the next line's first
// byte.
// N is the number of the line region's stop bytes: the stop search is
// inlined into the loop.
template <int N>
[[gnu::always_inline]] inline line_outcome count_context::fused_line(
    const fast_mode& fm, unsigned char* text, std::ptrdiff_t p, std::ptrdiff_t bound,
    const stop_set<N>& needles, fused_tally& t, std::ptrdiff_t* next) {
  const fused_plan& plan = fm.fused;
  if (text[p] == '\r') return line_left;  // maybe a line end as CR LF: folded per line
  line_cut lc{text, p, bound};
  scan_line(text + p);
  const std::ptrdiff_t& nl = lc.nl;
  uint64_t comments = 0;
  auto counted = [&](std::ptrdiff_t to) {
    ++t.lines;
    t.comments += comments;
    *next = to;
    return line_counted;
  };
  // The base's steps: comments, then the empty line pair.
  std::ptrdiff_t q = p;
  for (;;) {
    const unsigned char c = text[q];
    if (!plan.base_may[c]) break;
    if (plan.base_may[c] == 2 || (q != p && scan_fields)) return line_left;
    if (!plan.probe_uncut && !lc.cut(q)) return line_left;
    sp.at_start = q == p;
    sp.at_line_start = 0;
    sp.column = q + 1;
    sp.field = 1;
    std::ptrdiff_t len = 0;
    const fast_entry* e = first_match(sp, fm.lists[list_comment], text + q, &len);
    if (e == nullptr) {
      if (!plan.probe_uncut) lc.uncut();
      break;
    }
    if (plan.probe_uncut && !lc.cut(q)) return line_left;
    if (len <= 0 || q + len > nl) {
      lc.uncut();
      return line_left;
    }
    ++comments;
    if (to_line_end(*e)) {
      lc.uncut();
      return counted(nl + 1);
    }
    sp.at_start = 0;
    comment_walk run;
    const bool stepped = comment_in_line(fm, *e, text, q + len, nl, &run);
    lc.uncut();
    if (!stepped) return line_left;
    if (run.at > nl) {
      open_region(region_comment, e->pair, e);
      state[index].nesting_level = run.level;
      counted(nl + 1);
      return line_in_comment;
    }
    // The base takes the pending skip at once.
    q = run.at + run.length;
    if (q > nl) return counted(nl + 1);
  }
  // The line region, from q: its first step may see at_line_start.
  int32_t seen = t.seen;
  std::ptrdiff_t j = q;
  bool first_step = true;
  for (;; first_step = false) {
    if (!first_step) {
      j = needles.find(text, j, bound, &seen);
      if (j >= bound) return line_left;
    }
    const unsigned char c = text[j];
    if (c == '\n') break;
    if (first_step && !plan.step_may[c]) {
      if (!is_white(c)) seen = 1;
      ++j;
      continue;
    }
    if (!first_step) {
      const unsigned slot = plan.slot_of[c];
      if (slot != 0 && plan.lane_on[slot - 1]) {
        j = lane_steps(plan.lanes[slot - 1], text, j + 1, bound);
        if (j < 0) return line_left;
        seen = 1;
        continue;
      }
    }
    if (j != p && first_step && scan_fields) return line_left;
    // The first step may be tried before the cut (a line's first byte is
    // often where a start bound to it would be, past the blanks).
    const bool cut_later = first_step && plan.probe_uncut;
    if (!cut_later && !lc.cut(j)) return line_left;
    sp.at_start = j == p;
    sp.at_line_start = first_step;
    sp.column = j + 1;
    sp.field = 1;
    std::ptrdiff_t len = 0;
    const fast_entry* e = nullptr;
    // The base tried the comments where the first step stands, with the
    // same scan point but at_line_start.
    const probe_result r = first_step
                               ? probe_line_step(fm, text + j, &len, &e, plan.first_comments)
                               : probe_stop(sp, plan, text + j, &len, &e);
    if (r == probe_none) {
      if (!cut_later) lc.uncut();
      if (!is_white(c)) seen = 1;
      ++j;
      continue;
    }
    if (cut_later && !lc.cut(j)) return line_left;
    if (r == probe_other || len <= 0 || j + len > nl) {
      lc.uncut();
      return line_left;
    }
    sp.at_start = 0;
    sp.at_line_start = 0;
    if (r == probe_escape) {
      // An escape that closes at once: its text is code.
      lc.uncut();
      if (e->end.kind != kind_empty) return line_left;
      seen = 1;
      j += len;
      continue;
    }
    if (r == probe_alternate) {
      std::ptrdiff_t resume = 0;
      const line_outcome o = alt_opening_line(fm, *e, text, j + len, nl, &resume);
      lc.uncut();
      if (o == line_left) return line_left;
      if (o == line_goes_on) {
        // The line counts once, as code, whatever follows.
        seen = 1;
        j = resume;
        continue;
      }
      // The alternative's own line region counted the line as code.
      ++t.code;
      t.seen = 0;
      counted(nl + 1);
      return o;
    }
    if (r == probe_ignore) {
      const std::ptrdiff_t to = ignore_in_line(fm, *e, text, j + len, nl);
      lc.uncut();
      if (to == hand_back) return line_left;
      seen = 1;
      j = to;
      continue;
    }
    ++comments;
    if (to_line_end(*e)) {
      lc.uncut();
      j = nl;
      break;
    }
    comment_walk run;
    const bool stepped = comment_in_line(fm, *e, text, j + len, nl, &run);
    lc.uncut();
    if (!stepped) return line_left;
    if (run.at > nl) {
      open_region(region_line, plan.line->pair, plan.line);
      open_region(region_comment, e->pair, e);
      state[index].nesting_level = run.level;
      t.seen = seen;
      counted(nl + 1);
      return line_in_comment;
    }
    if (run.at == nl) {
      j = nl;
      break;
    }
    // The line region's pending skip.
    j = run.at + run.length;
    if (j > nl) return line_left;
  }
  // The line region closes at its newline j.
  if (seen) ++t.code;
  t.seen = 0;
  return counted(j + 1);
}

template <int N>
std::size_t count_context::code_lines_of(const fast_mode& fm, unsigned char* text,
                                         std::ptrdiff_t bound, lexer_run lex) {
  const fused_plan& plan = fm.fused;
  const stop_set<N> needles(plan.stops);
  fused_tally t;
  t.seen = count_code;
  std::ptrdiff_t p = 0;  // the first byte of the line at hand
  const bool blank_plain = !plan.base_may[static_cast<unsigned char>('\n')];
  const std::ptrdiff_t readable = readable_end(bound);
  while (p < bound) {
    if (lex != nullptr && t.seen == 0) {
      p = lex(plan, text, p, bound, readable, t);
      if (t.opened != 0) {
        const fast_entry& e = *plan.lexer.block_entry;
        if (t.opened == opened_in_line) open_region(region_line, plan.line->pair, plan.line);
        open_region(region_comment, e.pair, &e);
        break;
      }
      if (p >= bound) break;
    }
    if (text[p] == '\n' && blank_plain) {
      // An empty line: the line pair opens and closes at once.
      ++t.lines;
      if (t.seen) ++t.code;
      t.seen = 0;
      ++p;
      continue;
    }
    std::ptrdiff_t next = p;
    const line_outcome o = fused_line<N>(fm, text, p, bound, needles, t, &next);
    if (o == line_left) break;
    p = next;
    if (o == line_in_comment || o == line_in_alternative) break;
  }
  entry->lines += t.lines;
  entry->comments += t.comments;
  entry->code += t.code;
  count_code = t.seen;
  after_lines();
  return static_cast<std::size_t>(p);
}

std::size_t count_context::code_lines(const fast_mode& fm, unsigned char* text,
                                      std::ptrdiff_t bound, lexer_run lex) {
  const fused_plan& plan = fm.fused;
  if (plan.ready < 0) return 0;
  return with_stop_count<max_stops>(plan.stop_count, [&](auto n) -> std::size_t {
    constexpr int count = decltype(n)::value;
    if constexpr (count == 0) {
      return 0;
    } else {
      return code_lines_of<count>(fm, text, bound, lex);
    }
  });
}
