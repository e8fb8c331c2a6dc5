// count/regions.cpp -- lines counted in one pass inside a region: the lines
// of a comment (by the stop search, or from 64-byte masks where the
// kernel in force has them), the line where a comment ends, and the lines
// inside an alternative region and the lines that open or close one.
#include <cstring>

#include "count/detail/context.h"
#include "count/detail/kernels.h"
#include "count/detail/shape.h"

using namespace count_detail;

std::ptrdiff_t count_context::comment_escape_of(const situation& s, const unsigned char* here) {
  const fast_list& l = s.mode->lists[list_escape];
  if (!l.may[*here]) return 0;
  for (const fast_entry& e : l.entries) {
    // Escapes bound to a position, and those only the machine decides
    // (which may look past the line), are left to the per-line scan.
    if (e.start.type != pos_any || e.start.kind == kind_machine) return -1;
    std::ptrdiff_t len = 0;
    if (!fast_match(sp, e.start, here, &len)) continue;
    const bool inside =
        len > 0 && std::memchr(here, '\n', static_cast<std::size_t>(len)) == nullptr;
    return e.end.kind == kind_empty && inside ? len : -1;
  }
  return 0;
}

// Lines inside a comment region, whatever lies below it: each counts as a
// comment line, up to the line where the comment may end or nest, or
// after the first line when `one` is set.
// N is the number of the stop bytes, the newline among them.
template <int N>
std::size_t count_context::comment_lines_of(const situation& s, const fast_top& t,
                                            unsigned char* text, std::ptrdiff_t bound, bool one) {
  const stop_set<N> needles(s.line_stops);
  uint64_t lines = 0;
  std::ptrdiff_t p = 0;
  while (p < bound) {
    if (text[p] == '\r') break;
    line_cut lc{text, p, bound};
    scan_line(text + p);
    std::ptrdiff_t j = p;
    for (;;) {
      j = needles.find(text, j, bound, nullptr);
      if (j >= bound) break;
      const unsigned char c = text[j];
      if (s.stop[c]) {
        if (!lc.cut(j)) {
          j = bound;
          break;
        }
        sp.at_start = j == p;
        sp.at_line_start = 0;
        sp.column = j + 1;
        std::ptrdiff_t len = 0;
        const bool hit =
            fast_match(sp, *t.end, text + j, &len) || fast_match(sp, *t.nest, text + j, &len);
        const std::ptrdiff_t escape = hit ? 0 : comment_escape(s, text + j);
        lc.uncut();
        if (hit || escape < 0) {
          j = bound;
          break;
        }
        if (escape > 0) {
          j += escape;
          continue;
        }
      }
      if (c == '\n') break;
      ++j;
    }
    if (j >= bound) break;
    ++lines;
    p = j + 1;
    if (one) break;
  }
  entry->lines += lines;
  entry->comments += lines;
  after_lines();
  return static_cast<std::size_t>(p);
}

std::size_t count_context::comment_lines(unsigned char* text, std::ptrdiff_t bound,
                                         comment_run masks) {
  const situation& s = current_situation();
  const fast_top& t = tops[index];
  if (s.line_ready < 0) return 0;
  const auto by_stops = [&](unsigned char* from, std::ptrdiff_t to, bool one) {
    return with_stop_count<max_stops>(s.line_stop_count, [&](auto n) -> std::size_t {
      constexpr int count = decltype(n)::value;
      if constexpr (count == 0) {
        return 0;
      } else {
        return comment_lines_of<count>(s, t, from, to, one);
      }
    });
  };
  std::size_t done = 0;
  while (masks != nullptr) {
    uint64_t lines = 0;
    bool ends = false;
    const auto n =
        static_cast<std::size_t>(masks(s, text, bound, readable_end(bound), &lines, &ends));
    entry->lines += lines;
    entry->comments += lines;
    done += n;
    text += n;
    bound -= static_cast<std::ptrdiff_t>(n);
    if (!ends) break;
    // The line where a marker matched: comment_lines_of would stop at
    // once on it, unless the marker is an escape that it steps over; the
    // masks take the lines after it.
    const std::size_t line = s.escapes ? by_stops(text, bound, true) : 0;
    if (line == 0) {
      after_lines();
      return done;
    }
    done += line;
    text += line;
    bound -= static_cast<std::ptrdiff_t>(line);
  }
  return done + by_stops(text, bound, false);
}
// The line where the comment on top of the stack ends, from its first
// byte, when the comment is not nested, lies on the base or on a line
// region on the base, and nothing but white space that no marker of the
// mode can begin with follows its end: the comment closes, so does the line
// region below it at the newline (code when code was seen), and the line
// counts once. Returns the line's bytes; 0 when it is left to the per-line
// scan.
std::ptrdiff_t count_context::comment_end_line(const unsigned char* text, std::ptrdiff_t bound) {
  scan_line(text);
  const fused_plan& fused = fast_current->fused;
  if (fused.ready <= 0 || fused.base_may[static_cast<unsigned char>('\n')] != 0) return 0;
  if (state[index].nesting_level != 0) return 0;
  if (index != 1 && !(index == 2 && state[1].type == region_line &&
                      state[1].end_marker == &fused.line->pair->end))
    return 0;
  const fast_top& t = tops[index];
  if (!plain_literal(*t.end) || (t.nest->kind != kind_never && !plain_literal(*t.nest))) return 0;
  const void* at = std::memchr(text, '\n', static_cast<std::size_t>(bound));
  if (at == nullptr) return 0;
  const std::ptrdiff_t nl = static_cast<const unsigned char*>(at) - text;
  if (std::memchr(text, '\r', static_cast<std::size_t>(nl)) != nullptr) return 0;
  const situation& s = current_situation();
  std::ptrdiff_t k = 0, len = 0;
  for (;; ++k) {
    if (k == nl) return 0;
    if (!s.stop[text[k]]) continue;
    if (fast_match(sp, *t.end, text + k, &len)) break;
    if (fast_match(sp, *t.nest, text + k, &len)) return 0;
    const std::ptrdiff_t escape = comment_escape(s, text + k);
    if (escape < 0) return 0;
    if (escape > 0) k += escape - 1;
  }
  for (std::ptrdiff_t i = k + len; i < nl; ++i) {
    const unsigned char c = text[i];
    if (!is_white(c) || fused.base_may[c] || fused.step_may[c] || fused.slot_of[c]) return 0;
  }
  ++entry->lines;
  ++entry->comments;
  if (count_code) ++entry->code;
  count_code = false;
  index = 0;
  after_lines();
  return nl + 1;
}

// Whether the first step of the alternative mode's line pair at `from`,
// a line's first byte or where the region opened, leaves the bytes before
// `stop` to the pair: an escape bound to the line's start that matches
// there (*escaped) must not take the stop byte. The line is cut behind
// its newline.
bool count_context::line_start_escape_fits(const fast_mode& inner, const unsigned char* text,
                                           std::ptrdiff_t from, std::ptrdiff_t stop,
                                           bool* escaped) {
  *escaped = false;
  sp.at_line_start = 1;
  sp.column = from + 1;
  sp.field = 1;
  if (const unsigned char* run = inner.lists[list_escape].line_start_run) {
    std::ptrdiff_t k = from;
    while (run[text[k]] != 0) ++k;
    *escaped = true;
    return k <= stop;
  }
  bool taken = true;
  for (const fast_entry& e : inner.lists[list_escape].entries) {
    std::ptrdiff_t len = 0;
    if (e.start.type != pos_line_start || !fast_match(sp, e.start, text + from, &len)) continue;
    *escaped = true;
    taken = from + len <= stop;
    break;
  }
  return taken;
}

// Whether, on the line cut behind its newline at nl, the first byte of
// alt_stop at `stop` ends the line pair of the alternative region on top
// of the stack and then the region itself, within the line, and whether
// the region lies on a line region of the first mode on the base, which
// goes on from *after, where the region's end stops (at nl it closes at
// the newline with no code left to count): the stack is at its base again.
bool count_context::alt_closing_line(const fast_mode& fm, const unsigned char* text,
                                     std::ptrdiff_t stop, std::ptrdiff_t nl,
                                     std::ptrdiff_t* after) {
  if (index != 2 || state[1].type != region_line) return false;
  const fast_mode* first = plan->mode_of(temp_descr->mode);
  if (first == nullptr || first->fused.ready <= 0 ||
      state[1].end_marker != &first->fused.line->pair->end)
    return false;
  std::ptrdiff_t len = 0;
  sp.at_start = 0;
  sp.at_line_start = 0;
  sp.column = stop + 1;
  const std::size_t line = static_cast<std::size_t>(current_situation().alt_line);
  if (!fast_match(sp, fm.lists[list_line].entries[line].end, text + stop, &len)) return false;
  const fast_top& t = tops[index];
  if (!fast_match(sp, *t.end, text + stop, &len) || stop + len > nl) return false;
  *after = stop + len;
  return true;
}

// The line where the line region of the first mode, on the base, opens
// the alternative region of `e` at a stop byte, the start marker ending at
// `from`, on the line cut behind its newline at nl. The region's step at
// `from` opens its mode's line pair (see plan_alt), whose first step may
// open an escape bound to the line's start; the pair then runs to the
// newline, where it closes and the region stays open
// (line_in_alternative), or to a byte that ends it and the region with the
// rest of the line (line_counted; see alt_closing_line) or with a part of
// it, the line region below going on from *resume (line_goes_on). The
// region may also end at `from` itself. Either way the line counts once,
// as code, when the line region below closes. Anything else leaves the
// stack as it was (line_left).
line_outcome count_context::alt_opening_line(const fast_mode& fm, const fast_entry& e,
                                             const unsigned char* text, std::ptrdiff_t from,
                                             std::ptrdiff_t nl, std::ptrdiff_t* resume) {
  if (index != 0 || e.next_mode == nullptr || &fm != plan->mode_of(temp_descr->mode))
    return line_left;
  open_region(region_line, fm.fused.line->pair, fm.fused.line);
  set_mode(e.next_mode);
  open_region(region_alternative, e.pair, &e);
  const fast_mode& inner = *fast_current;
  const situation& s = current_situation();
  line_outcome o = line_left;
  if (s.alt_ready > 0) {
    std::ptrdiff_t k = from;
    while (k < nl && !s.alt_stop[text[k]]) ++k;
    std::ptrdiff_t after = -1;
    if (k == from) {
      std::ptrdiff_t len = 0;
      sp.column = from + 1;
      if (k == nl) {
        o = line_in_alternative;
      } else if (fast_match(sp, *tops[index].end, text + from, &len) && from + len <= nl) {
        after = from + len;
      }
    } else {
      sp.at_start = 0;
      bool escaped = false;
      const bool taken = line_start_escape_fits(inner, text, from, k, &escaped);
      sp.at_line_start = 0;
      if (!taken) {
        o = line_left;
      } else if (k == nl) {
        o = line_in_alternative;
      } else {
        alt_closing_line(inner, text, k, nl, &after);
      }
    }
    if (after >= 0) {
      o = after == nl ? line_counted : line_goes_on;
      *resume = after;
    }
  }
  if (o != line_in_alternative) {
    index = 0;
    set_mode(fm.mode);
  }
  return o;
}

// Whether one of the first `count` line pairs of `fm`, bound to a line's
// start, opens at a line's first byte `at` (on the line cut behind its
// newline, at_start set).
bool count_context::start_pair_opens(const fast_mode& fm, int32_t count,
                                     const unsigned char* at) {
  sp.at_line_start = 0;
  sp.column = 1;
  sp.field = 1;
  std::ptrdiff_t len = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (fast_match(sp, fm.lists[list_line].entries[static_cast<std::size_t>(k)].start, at, &len))
      return true;
  }
  return false;
}

namespace {

// Whether one of s.alt_ways stands at `here` (the text ends in a NUL,
// which no string holds).
bool alt_way_at(const situation& s, const unsigned char* here) {
  for (int k = 0; k < s.alt_way_count; ++k) {
    const re_piece& way = s.alt_ways[k];
    std::size_t i = 0;
    while (i < way.length && here[i] == way.bytes[i]) ++i;
    if (i == way.length) return true;
  }
  return false;
}

}  // namespace

// The steps of the line pair of the alternative region on top of the
// stack from its stop byte k, on the line cut behind its newline at nl:
// bytes where nothing opens are text (*solid when one is no white space),
// escapes that close at once in the line are code. Returns the first stop
// byte where the pair's end matches, nl when none does, or -1 when
// anything else opens, or a carriage return stands. find(text, j, bound,
// solid) is the stop search of alt_lines_of.
template <typename Find>
std::ptrdiff_t count_context::alt_pass_stops(const fast_mode& fm, const situation& s,
                                             const unsigned char* text, std::ptrdiff_t k,
                                             std::ptrdiff_t nl, bool* solid, const Find& find) {
  const fast_marker& end = fm.lists[list_line].entries[static_cast<std::size_t>(s.alt_line)].end;
  sp.at_start = 0;
  sp.at_line_start = 0;
  while (k < nl) {
    if (text[k] == '\r') return -1;
    // Nothing opens where the next byte stands second in nothing that may
    // begin here: the byte is text.
    int next = 0;
    while (next < s.alt_next_count && s.alt_next_bytes[next] != text[k]) ++next;
    if (next < s.alt_next_count && !has_byte(s.alt_next[next], text[k + 1])) {
      *solid = *solid || !is_white(text[k]);
      k = find(text, k + 1, nl, solid);
      continue;
    }
    sp.column = k + 1;
    std::ptrdiff_t len = 0;
    if (s.alt_way_count > 0 ? alt_way_at(s, text + k) : fast_match(sp, end, text + k, &len))
      return k;
    const unsigned opens = s.alt_opens[text[k]];
    if ((opens & 2) != 0 && (first_match(sp, fm.lists[list_ignore], text + k, &len) != nullptr ||
                             first_match(sp, fm.lists[list_comment], text + k, &len) != nullptr))
      return -1;
    const fast_entry* x =
        (opens & 1) != 0 ? first_match(sp, fm.lists[list_escape], text + k, &len) : nullptr;
    if (x != nullptr) {
      if (x->end.kind != kind_empty || len <= 0 || k + len > nl) return -1;
      *solid = true;
      k += len;
    } else if ((opens & 2) != 0 && first_match(sp, plan->alternates, text + k, &len) != nullptr) {
      return -1;
    } else {
      *solid = *solid || !is_white(text[k]);
      ++k;
    }
    k = find(text, k, nl, solid);
  }
  return nl;
}

// Counts the lines inside the alternative region on top of the stack, as
// the steps would: at each line's first byte the region opens its mode's
// line pair, whose first step may open an escape bound to the line's start
// (code, closed at once), and the line ends at its newline, code when code
// was seen. Stops at the first line that holds a byte of alt_stop, or is
// not whole; returns the bytes of the lines counted.
std::ptrdiff_t count_context::alt_lines(unsigned char* text, std::ptrdiff_t bound) {
  const situation& s = current_situation();
  if (s.alt_ready < 0) return 0;
  // The search for the next stop byte or newline from j before `bound`,
  // *solid set when a byte that is not white space stands before it.
  return with_stop_count<max_stops>(s.alt_stop_count, [&](auto n) {
    constexpr int count = decltype(n)::value;
    if constexpr (count == 0) {
      return alt_lines_of(
          text, bound,
          [&](const unsigned char* t, std::ptrdiff_t j, std::ptrdiff_t to, bool* solid) {
            while (j < to && t[j] != '\n' && !s.alt_stop[t[j]]) {
              *solid = *solid || !is_white(t[j]);
              ++j;
            }
            return j;
          });
    } else {
      const stop_set<count> needles(s.alt_stops);
      return alt_lines_of(
          text, bound,
          [&](const unsigned char* t, std::ptrdiff_t j, std::ptrdiff_t to, bool* solid) {
            int32_t seen = *solid;
            j = needles.find(t, j, to, &seen);
            *solid = seen != 0;
            return j;
          });
    }
  });
}

template <typename Find>
std::ptrdiff_t count_context::alt_lines_of(unsigned char* text, std::ptrdiff_t bound,
                                           const Find& find) {
  const situation& s = current_situation();
  const fast_mode& fm = *fast_current;
  uint64_t lines = 0, code = 0;
  std::ptrdiff_t p = 0;
  while (p < bound) {
    if (text[p] == '\n') {
      // The line pair ends where it opens.
      ++lines;
      code += count_code != 0;
      count_code = 0;
      ++p;
      continue;
    }
    scan_line(text + p);
    bool solid = false;
    std::ptrdiff_t nl = find(text, p, bound, &solid);
    if (nl >= bound) break;
    // The line closes the region when its first byte of alt_stop ends the
    // line pair and the region there, the region's end taking the rest of
    // the line (see alt_closing_line).
    std::ptrdiff_t stop = nl;
    if (text[stop] != '\n') {
      const void* at = std::memchr(text + stop, '\n', static_cast<std::size_t>(bound - stop));
      if (at == nullptr) break;
      nl = static_cast<const unsigned char*>(at) - text;
    }
    // The escapes bound to the line's start, tried on the line cut behind
    // its newline; one that would take the newline or the stop byte leaves
    // the line.
    const unsigned char kept = text[nl + 1];
    text[nl + 1] = 0;
    sp.at_start = 1;
    if (s.alt_line > 0 && (stop == p || start_pair_opens(fm, s.alt_line, text + p))) {
      text[nl + 1] = kept;
      break;
    }
    bool escaped = false;
    const bool taken = stop == p || line_start_escape_fits(fm, text, p, stop, &escaped);
    // Past a stop byte where nothing happens or an escape closes at once,
    // the line pair goes on to the next.
    if (taken && stop != p && stop != nl)
      stop = alt_pass_stops(fm, s, text, stop, nl, &solid, find);
    if (stop < 0) {
      text[nl + 1] = kept;
      break;
    }
    std::ptrdiff_t after = -1;
    const bool closes =
        taken && stop != nl && alt_closing_line(fm, text, stop, nl, &after) && after == nl;
    text[nl + 1] = kept;
    if (!taken || (stop != nl && !closes)) break;
    ++lines;
    // A line pair that ends at the stop byte first counts what it saw; if
    // it saw nothing, the region's end is the line's code.
    code += count_code != 0 || (stop > p && (escaped || solid)) ||
            (closes && holds_code(text + stop, nl - stop));
    count_code = 0;
    p = nl + 1;
    if (closes) {
      set_mode(temp_descr->mode);
      index = 0;
      break;
    }
  }
  entry->lines += lines;
  entry->code += code;
  after_lines();
  return p;
}
