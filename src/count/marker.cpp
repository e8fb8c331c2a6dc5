// count/marker.cpp -- where a marker may match, and whether it does.
// This is the one place that interprets a marker's position kind for the
// plain step tables; the expression itself is run by the regular
// expression machine, with the scan point's scratch.
#include <cstring>

#include "count/count.h"
#include "count/scan.h"

// Field 1 begins at offset 0 whatever stands there; each further field
// begins at the first character that is not white space after a run of
// white space that follows the field before it.
std::ptrdiff_t field_offset(const unsigned char* string, unsigned number) {
  if (number == 0) number = 1;
  std::ptrdiff_t offset = 0;
  for (unsigned k = 1; k < number; ++k) {
    while (string[offset] != 0 && !is_white(string[offset])) ++offset;
    if (string[offset] == 0) return -1;
    while (string[offset] != 0 && is_white(string[offset])) ++offset;
    if (string[offset] == 0) return -1;
  }
  return offset;
}

std::ptrdiff_t unanchored_match(re_scratch_t* scratch, const unsigned char* string,
                                const sym_marker* marker) {
  std::ptrdiff_t length;
  switch (marker->type) {
    case pos_start:
    case pos_line_start:
      return re_search_with(scratch, marker->expression, string);
    case pos_field: {
      const std::ptrdiff_t offset = field_offset(string, marker->position);
      if (offset < 0) return -1;
      length = re_search_with(scratch, marker->expression, string + offset);
      return length < 0 ? -1 : offset + length;
    }
    case pos_column: {
      // C0 names no column; a line shorter than n characters has no
      // column n (its newline counts as a character).
      const std::size_t n = marker->position;
      if (n == 0 || std::memchr(string, 0, n) != nullptr) return -1;
      length = re_search_with(scratch, marker->expression, string + n - 1);
      return length < 0 ? -1 : static_cast<std::ptrdiff_t>(n - 1) + length;
    }
    case pos_any: {
      std::ptrdiff_t offset = -1;
      length = re_search_unanchored_with(scratch, marker->expression, string, &offset);
      return length < 0 || offset < 0 ? -1 : offset + length;
    }
    default:
      return -1;
  }
}

int32_t anchored_match(const scan_point& at, const unsigned char* string, const sym_marker* marker,
                       std::ptrdiff_t* length) {
  if (marker == nullptr) return 0;
  switch (marker->type) {
    case pos_any:
      break;
    case pos_start:
      if (!at.at_start) return 0;
      break;
    case pos_field:
      if (at.field != (marker->position == 0 ? 1 : marker->position)) return 0;
      break;
    case pos_column:
      // C0 names no column.
      if (marker->position == 0 || at.column != marker->position) return 0;
      break;
    case pos_line_start:
      if (!at.at_line_start) return 0;
      break;
    default:
      return 0;
  }
  *length = re_search_with(at.scratch, marker->expression, string);
  return *length != -1;
}

sym_pair* search_match(const scan_point& at, const unsigned char* string, sym_pair* range,
                       std::ptrdiff_t* length) {
  for (sym_pair* pair = range; pair != nullptr; pair = pair->next) {
    if (anchored_match(at, string, &pair->start, length)) return pair;
  }
  return nullptr;
}

sym_pair* search_mode(const scan_point& at, const unsigned char* string, alt_mode* mode,
                      alt_mode** new_mode, std::ptrdiff_t* length) {
  for (alt_mode* m = mode; m != nullptr; m = m->next) {
    sym_pair* pair = search_match(at, string, m->alternate, length);
    if (pair != nullptr) {
      *new_mode = m->next;
      return pair;
    }
  }
  return nullptr;
}
