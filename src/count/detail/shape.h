// count/detail/shape.h -- a described marker (fast_marker) matched at a scan
// point, as anchored_match would match it: literals compared in place, the
// machine run only where the first byte and the prefix allow. Inlined into
// every path that tries markers. Private to count/.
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

// A marker that is no plain literal: its pieces compared in place where
// its shape allows, otherwise the machine, run only where the first byte
// and the prefix every match begins with allow it.
inline bool machine_match(const scan_point& sp, const fast_marker& f, const unsigned char* here,
                          std::ptrdiff_t* length) {
  if (f.one_byte) {
    if (!f.info->first[*here]) return false;
    *length = 1;
    return true;
  }
  if (f.set != nullptr) {
    if (!literal_at(f, here) || !f.set[here[f.length]]) return false;
    *length = static_cast<std::ptrdiff_t>(f.length) + 1;
    return true;
  }
  if (f.literal_any) {
    if (!literal_at(f, here)) return false;
    const unsigned char c = here[f.length];
    if (c == 0 || c == '\n') return false;
    *length = static_cast<std::ptrdiff_t>(f.length) + 1;
    return true;
  }
  if (f.piece_count > 0) {
    // Literals hold no NUL and sets never take it: the text's end stops
    // every piece.
    std::size_t k = 0;
    for (int i = 0; i < f.piece_count; ++i) {
      const re_piece& piece = f.pieces[i];
      switch (piece.kind) {
        case re_piece::literal:
          for (std::size_t j = 0; j < piece.length; ++j) {
            if (here[k + j] != piece.bytes[j]) return false;
          }
          k += piece.length;
          break;
        case re_piece::one:
          if (piece.bytes[here[k]] == 0) return false;
          ++k;
          break;
        case re_piece::run:
          while (piece.bytes[here[k]] != 0) ++k;
          break;
      }
    }
    *length = static_cast<std::ptrdiff_t>(k);
    return true;
  }
  if (f.test_first && !f.info->first[*here]) return false;
  if (!literal_at(f, here)) return false;
  *length = re_search_with(sp.scratch, f.marker->expression, here);
  return *length != -1;
}

// anchored_match for a marker with a position condition.
inline bool bound_match(const scan_point& sp, const fast_marker& f, const unsigned char* here,
                        std::ptrdiff_t* length) {
  switch (f.type) {
    case pos_start:
      if (!sp.at_start) return false;
      break;
    case pos_field:
      if (sp.field != f.position) return false;
      break;
    case pos_column:
      if (sp.column != f.position) return false;
      break;
    case pos_line_start:
      if (!sp.at_line_start) return false;
      break;
    default:
      break;
  }
  if (f.how == how_literal) {
    if (!literal_at(f, here)) return false;
    *length = static_cast<std::ptrdiff_t>(f.length);
    return true;
  }
  return machine_match(sp, f, here, length);
}

// anchored_match, with what describe() found out.
[[gnu::always_inline]] inline bool fast_match(const scan_point& sp, const fast_marker& f,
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
      if (!f.info->first[*here]) return false;
      *length = 1;
      return true;
    case kind_machine:
    case kind_literal_any:
      return machine_match(sp, f, here, length);
    default:
      return bound_match(sp, f, here, length);
  }
}

// The first entry of `l` whose start marker matches at `here`, or nullptr.
inline const fast_entry* first_match(const scan_point& sp, const fast_list& l,
                                     const unsigned char* here, std::ptrdiff_t* length) {
  if (!l.may[*here]) return nullptr;
  for (const fast_entry& e : l.entries) {
    if (fast_match(sp, e.start, here, length)) return &e;
  }
  return nullptr;
}

}  // namespace count_detail

#endif  // VELTO_COUNT_DETAIL_SHAPE_H_
