// count/shape.cpp -- each marker described once for the fast paths: how it
// matches (never, a literal in place, pieces in place, the machine) and at
// which bytes it may begin.
#include <cstring>

#include "count/detail/plan.h"

namespace count_detail {

namespace {

// Whether every match of `program` is one byte, the bytes being those of
// its first-byte set (compared as they stand: a set written with other
// nonzero values is merely not taken).
bool one_byte_of_first(const re_prog_t* program, const re_start_info& info) {
  unsigned char set[256];
  return re_one_byte(program, set) && std::memcmp(set, info.first, sizeof set) == 0;
}

}  // namespace

fast_marker describe(const sym_marker* m) {
  fast_marker f;
  if (m == nullptr) return f;
  f.marker = m;
  f.type = m->type;
  if (m->expression == nullptr) return f;
  switch (m->type) {
    case pos_any:
    case pos_start:
    case pos_line_start:
      break;
    case pos_field:
      f.position = m->position == 0 ? 1 : m->position;
      break;
    case pos_column:
      if (m->position == 0) return f;  // C0 names no column
      f.position = m->position;
      break;
    default:
      return f;
  }
  if (re_literal(m->expression, &f.text, &f.length)) {
    f.how = how_literal;
  } else {
    f.how = how_machine;
    f.info = re_start(m->expression);
    f.test_first = f.info != nullptr && !f.info->nullable;
    f.literal_any = re_literal_any(m->expression, &f.text, &f.length);
    f.one_byte = f.test_first && one_byte_of_first(m->expression, *f.info);
    if (!f.literal_any && !f.one_byte &&
        !re_literal_class(m->expression, &f.text, &f.length, &f.set))
      f.set = nullptr;
    if (!f.literal_any && !f.one_byte && f.set == nullptr &&
        !re_linear(m->expression, f.pieces, &f.piece_count))
      f.piece_count = 0;
    if (!f.literal_any && !re_prefix(m->expression, &f.text, &f.length)) {
      f.text = nullptr;
      f.length = 0;
    }
  }
  if (f.type != pos_any) {
    f.kind = kind_bound;
  } else if (f.how == how_machine) {
    f.kind = f.one_byte                          ? kind_one_byte
             : f.literal_any || f.set != nullptr ? kind_literal_any
                                                 : kind_machine;
  } else {
    f.kind = f.length == 0 ? kind_empty : f.length == 1 ? kind_byte : kind_literal;
  }
  return f;
}

bool add_first_bytes(unsigned char* table, const fast_marker& f) {
  switch (f.how) {
    case how_never:
      return true;
    case how_literal:
      if (f.length == 0) return false;
      table[f.text[0]] = 1;
      return true;
    default:
      if (!f.test_first) return false;
      for (int c = 0; c < 256; c += 8) {
        uint64_t a, b;
        std::memcpy(&a, table + c, 8);
        std::memcpy(&b, f.info->first + c, 8);
        a |= b;
        std::memcpy(table + c, &a, 8);
      }
      return true;
  }
}

bool may_begin_at(const fast_marker& f, unsigned char c) {
  switch (f.how) {
    case how_never:
      return false;
    case how_literal:
      return f.length == 0 || f.text[0] == c;
    default:
      return !f.test_first || f.info->first[c] != 0;
  }
}

bool plain_literal(const fast_marker& f) {
  return (f.kind == kind_byte || f.kind == kind_literal) &&
         std::memchr(f.text, '\n', f.length) == nullptr;
}

}  // namespace count_detail
