// count/detail/shape.h -- a described marker (fast_marker) matched at a scan
// point, as anchored_match would match it: every shape but the machine's
// compared in place, the machine run only where the first byte and the
// prefix allow. Inlined into every path that tries markers. Private to
// count/.
#ifndef VELTO_COUNT_DETAIL_SHAPE_H_
#define VELTO_COUNT_DETAIL_SHAPE_H_

#include <cstddef>

#include "count/count.h"
#include "count/detail/plan.h"

namespace count_detail {

// The literal of `f` standing at `here`: it holds no NUL, so the
// comparison stops at the text's end.
inline bool literal_at(const fast_marker& f, const unsigned char* here) {
  for (std::size_t k = 0; k < f.length; ++k) {
    if (here[k] != f.text[k]) return false;
  }
  return true;
}

// Whether the position condition of a bound marker holds at `sp`.
inline bool position_holds(const scan_point& sp, const fast_marker& f) {
  switch (f.type) {
    case pos_start:
      return sp.at_start != 0;
    case pos_field:
      return sp.field == f.position;
    case pos_column:
      return sp.column == f.position;
    case pos_line_start:
      return sp.at_line_start != 0;
    default:
      return true;
  }
}

// The machine's search of a kind_machine marker at `here`, in the line the
// scan point is in (scan_point::line), through the marker's own memo of
// that line: states that failed at an earlier scan point of the line fail
// again, so a costly marker costs the whole line what one search costs.
std::ptrdiff_t line_search(const scan_point& sp, const fast_marker& f, const unsigned char* here);

// The marker's expression at `here`, by its kind: in place for every kind
// but kind_machine, which runs the machine only where the shape leaves a
// match possible.
[[gnu::always_inline]] inline bool shape_match(const scan_point& sp, const fast_marker& f,
                                               const unsigned char* here, std::ptrdiff_t* length) {
  switch (f.kind) {
    case kind_never:
      return false;
    case kind_empty:
      *length = 0;
      return true;
    case kind_byte:
      if (*here != f.text[0]) return false;
      *length = 1;
      return true;
    case kind_literal:
      if (!literal_at(f, here)) return false;
      *length = static_cast<std::ptrdiff_t>(f.length);
      return true;
    case kind_one_byte:
      if (!f.set[*here]) return false;
      *length = 1;
      return true;
    case kind_literal_any:
      // Sets never take NUL: the text's end stops the match.
      if (!literal_at(f, here) || !f.set[here[f.length]]) return false;
      *length = static_cast<std::ptrdiff_t>(f.length) + 1;
      return true;
    case kind_sequence:
      *length = re_shape_match(*f.shape, here);
      return *length >= 0;
    default:
      if (re_shape_match(*f.shape, here) == -1) return false;
      *length = sp.line != nullptr ? line_search(sp, f, here)
                                   : re_search_with(sp.scratch, f.marker->expression, here);
      return *length != -1;
  }
}

// anchored_match, with what describe() found out.
[[gnu::always_inline]] inline bool fast_match(const scan_point& sp, const fast_marker& f,
                                              const unsigned char* here, std::ptrdiff_t* length) {
  if (f.type != pos_any && !position_holds(sp, f)) return false;
  return shape_match(sp, f, here, length);
}

// first_match of a list with starts that begin with a run (`[ \t]*"""`):
// those are tried only where the byte past the run may begin the rest,
// the run passed over once for each set.
inline const fast_entry* first_match_runs(const scan_point& sp, const fast_list& l,
                                          const unsigned char* here, std::ptrdiff_t* length) {
  const unsigned char* run = nullptr;
  std::ptrdiff_t past = 0;
  for (const fast_entry& e : l.entries) {
    const fast_marker& f = e.start;
    if (f.run != nullptr) {
      if (f.type != pos_any && !position_holds(sp, f)) continue;
      if (f.run != run) {
        run = f.run;
        past = 0;
        while (run[here[past]] != 0) ++past;
      }
      const re_piece& next = *f.after_run;
      if (next.kind == re_piece::literal ? here[past] != next.bytes[0]
                                         : next.bytes[here[past]] == 0)
        continue;
    }
    if (fast_match(sp, f, here, length)) return &e;
  }
  return nullptr;
}

// The first entry of `l` whose start marker matches at `here`, or nullptr.
inline const fast_entry* first_match(const scan_point& sp, const fast_list& l,
                                     const unsigned char* here, std::ptrdiff_t* length) {
  if (!l.may[*here]) return nullptr;
  if (l.runs) return first_match_runs(sp, l, here, length);
  for (const fast_entry& e : l.entries) {
    if (fast_match(sp, e.start, here, length)) return &e;
  }
  return nullptr;
}

}  // namespace count_detail

#endif  // VELTO_COUNT_DETAIL_SHAPE_H_
