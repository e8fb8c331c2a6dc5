// count/shape.cpp -- each marker described once for the fast paths, from its
// program's shape (re_shape_of): how it matches (never, a literal in place,
// one byte of a set, pieces in place, the machine) and at which bytes it
// may begin.
#include <cstring>
#include <new>

#include "count/detail/context.h"
#include "count/detail/plan.h"
#include "count/detail/shape.h"

namespace count_detail {

namespace {

// f.run and f.after_run of a sequence that begins with a run.
void describe_run(fast_marker& f, const re_shape& shape) {
  // The second piece is read below, so a lone run is left undescribed.
  if (shape.piece_count < 2) return;
  const re_piece& run = shape.pieces[0];
  const re_piece& next = shape.pieces[1];
  if (run.kind != re_piece::run) return;
  if (next.kind != re_piece::literal && next.kind != re_piece::one) return;
  f.run = run.bytes;
  // This points into the shape itself, so the description must not outlive the marker's compiled
  // expression.
  f.after_run = &next;
}

}  // namespace

// Copies nothing out of the shape: text, sets and pieces in the result are pointers into it. A
// marker without an expression, or of a type not listed, returns early with no shape or kind set
// here.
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
      // Field 0 is taken as field 1, the one that begins at offset 0.
      f.position = m->position == 0 ? 1 : m->position;
      break;
    case pos_column:
      if (m->position == 0) return f;  // C0 names no column
      // Columns count from 1 and build_situation subtracts 1 to get an offset, so a 0 let through
      // would become -1.
      f.position = m->position;
      break;
    default:
      return f;
  }
  const re_shape& shape = *re_shape_of(m->expression);
  f.shape = &shape;
  f.info = shape.start;
  // For a sequence or machine this prefix stays, and add_second_bytes relies on it; the literal
  // kinds below replace it with their whole text.
  f.text = shape.prefix;
  f.length = shape.prefix_length;
  const re_piece& first = shape.pieces[0];
  switch (shape.kind) {
    case re_shape::never:
      f.kind = kind_never;
      f.shape = nullptr;
      break;
    case re_shape::empty:
      f.kind = kind_empty;
      break;
    case re_shape::literal:
      f.text = first.bytes;
      f.length = first.length;
      f.kind = f.length == 1 ? kind_byte : kind_literal;
      break;
    case re_shape::one:
      f.kind = kind_one_byte;
      f.set = first.bytes;
      break;
    case re_shape::sequence:
      // For example, ab[0-9] becomes text "ab", length 2, with the digits as the set. Any longer
      // sequence keeps its pieces and is matched from the shape.
      if (shape.piece_count == 2 && first.kind == re_piece::literal &&
          shape.pieces[1].kind == re_piece::one) {
        f.kind = kind_literal_any;
        f.text = first.bytes;
        f.length = first.length;
        f.set = shape.pieces[1].bytes;
        f.any_after = re_set_is_any(f.set);
      } else {
        f.kind = kind_sequence;
        describe_run(f, shape);
      }
      break;
    case re_shape::machine:
      f.kind = kind_machine;
      break;
  }
  return f;
}

// Adds to what earlier markers put in the table. False means the marker can match without taking a
// byte, so no table of first bytes can rule it out and the caller must not skip. Column, field and
// line-start conditions are not considered here.
bool add_first_bytes(unsigned char* table, const fast_marker& f) {
  switch (f.kind) {
    case kind_never:
      return true;
    case kind_empty:
      return false;
    case kind_byte:
    case kind_literal:
    case kind_literal_any:
      table[f.text[0]] = 1;
      return true;
    default:
      if (f.info->nullable) return false;
      // Merges the 256 entries eight at a time; memcpy keeps this valid for tables of any
      // alignment.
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

// A necessary test only: true still needs a real match, while false rules one out.
bool may_begin_at(const fast_marker& f, unsigned char c) {
  switch (f.kind) {
    case kind_never:
      return false;
    case kind_empty:
      return true;
    case kind_byte:
    case kind_literal:
    case kind_literal_any:
      return f.text[0] == c;
    default:
      return f.info->nullable || f.info->first[c] != 0;
  }
}

// Needs sp.line set and `here` within that line. The memo keeps what one search learnt for later
// offsets of the same line.
std::ptrdiff_t line_search(const scan_point& sp, const fast_marker& f,
                           const unsigned char* here) {
  count_line_memo& memo = sp.memos[f.memo_slot];
  if (memo.scratch == nullptr) {
    memo.scratch = re_scratch_create();
    if (memo.scratch == nullptr) throw std::bad_alloc();
    // Shares the budget of the main scratch, so searches through memos draw on the same allowance
    // for the file.
    re_scratch_set_budget(memo.scratch, re_scratch_budget(sp.scratch));
  }
  if (memo.line_id != sp.line_id) {
    // Another line (perhaps at the same address): what was learnt is void.
    re_scratch_forget(memo.scratch);
    memo.line_id = sp.line_id;
  }
  return re_search_line_with(memo.scratch, f.marker->expression, sp.line, here - sp.line);
}

bool plain_literal(const fast_marker& f) {
  return (f.kind == kind_byte || f.kind == kind_literal) &&
         std::memchr(f.text, '\n', f.length) == nullptr;
}

// False means only that a newline could not be ruled out.
bool never_takes_newline(const fast_marker& f) {
  const auto nl = static_cast<unsigned char>('\n');
  switch (f.kind) {
    case kind_never:
    case kind_empty:
      return true;
    case kind_byte:
    case kind_literal:
      return std::memchr(f.text, nl, f.length) == nullptr;
    case kind_one_byte:
      return f.set[nl] == 0;
    case kind_literal_any:
      return std::memchr(f.text, nl, f.length) == nullptr && f.set[nl] == 0;
    case kind_sequence:
      for (int k = 0; k < f.shape->piece_count; ++k) {
        const re_piece& piece = f.shape->pieces[k];
        // A literal's bytes are text to search; for other pieces they are a set indexed by byte
        // value.
        if (piece.kind == re_piece::literal ? std::memchr(piece.bytes, nl, piece.length) != nullptr
                                            : piece.bytes[nl] != 0)
          return false;
        // An escaped run can also take its escape byte and a byte of `after`, which its main set
        // need not show.
        if (piece.kind == re_piece::escaped_run && (piece.escape == nl || piece.after[nl] != 0))
          return false;
      }
      return true;
    // A machine is not examined, so the cautious answer is given.
    default:
      return false;
  }
}

bool add_second_bytes(uint64_t* bits, const fast_marker& f, unsigned char c) {
  if (!may_begin_at(f, c)) return true;
  // Every match begins with the literal or prefix `text`.
  if (f.kind != kind_empty && f.length >= 2) {
    add_byte(bits, f.text[1]);
    return true;
  }
  // Only a one-byte literal followed by a limited set is left to handle: after a complete one-byte
  // match, or before an unrestricted set, every byte is possible.
  if (f.kind != kind_literal_any || f.any_after) return false;
  for (int d = 0; d < 256; ++d) {
    if (f.set[d] != 0) add_byte(bits, d);
  }
  return true;
}

}  // namespace count_detail
