// regex/shape.cpp -- the shape of a compiled program (regex.h, re_shape):
// read from its code once, when it is compiled, so that callers can match
// simple programs in place and skip the machine.
#include <algorithm>
#include <cstring>

#include "regex/program.h"

namespace {

// Every byte but NUL and the newline: what `.` takes.
struct any_table {
  unsigned char set[256];
  constexpr any_table() : set() {
    for (int c = 1; c < 256; ++c) set[c] = c == '\n' ? 0 : 1;
  }
};
constexpr any_table any_bytes;

// The shape of the null program: no byte begins a match.
constexpr re_start_info no_start{};
constexpr re_shape never_shape{re_shape::never, 0, {}, nullptr, 0, &no_start};

// The instruction at `at` when it takes one byte of a list or `.`: its set
// (256 entries, never NUL) and its length. False for any other.
bool one_of_set(const re_prog_t* program, progptr_t at, const unsigned char** set,
                progptr_t* length) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  if (at >= program->code_length) return false;
  if (code[at] == ro_select || code[at] == ro_not_select) {
    *set = program->sets + 256 * program->side[at];
    *length = 2 + code[at + 1];
    return true;
  }
  if (code[at] == ro_match_any) {
    *set = any_bytes.set;
    *length = 1;
    return true;
  }
  return false;
}

// Whether every way through the code from `at` takes one byte (a string
// of one byte, a list or `.`) and then jumps forward to the end; the bytes
// are added to `set`. Alternation nests one choice per alternative, and
// its exit jumps chain one to the next: both are followed to a bound.
bool one_byte_ways(const re_prog_t* program, progptr_t at, int depth, unsigned char* set) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const progptr_t size = program->code_length;
  if (depth > 256 || at < 0 || at >= size) return false;
  if (code[at] == ro_push_fail_vec && at + 3 <= size) {
    const int32_t other = re_read_distance(code, at + 1);
    return other > 3 && one_byte_ways(program, at + 3, depth + 1, set) &&
           one_byte_ways(program, at + other, depth + 1, set);
  }
  const unsigned char* list = nullptr;
  progptr_t length = 0;
  if (code[at] == ro_string_match && at + 3 <= size && code[at + 1] == 1) {
    set[code[at + 2]] = 1;
    length = 3;
  } else if (one_of_set(program, at, &list, &length)) {
    for (int c = 1; c < 256; ++c) set[c] |= list[c];
  } else {
    return false;
  }
  progptr_t next = at + length;
  for (int k = 0; k < 256 && next + 3 <= size && code[next] == ro_goto; ++k) {
    const int32_t distance = re_read_distance(code, next + 1);
    if (distance <= 0) return false;
    next += distance;
  }
  return next < size && code[next] == ro_end;
}

// Reads the code from `at` to its end as a plain sequence of at most
// `room` pieces: strings, one byte of a list or `.`, and loops of one list
// or `.` (`[^']*`) that the next piece cannot begin with, so that the
// machine never gives a byte of a run back. False for anything else.
bool read_sequence(const re_prog_t* program, progptr_t at, re_piece* pieces, int room,
                   int* count) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const progptr_t size = program->code_length;
  int n = 0;
  while (at < size && code[at] != ro_end) {
    if (n == room) return false;
    re_piece& piece = pieces[n++];
    const unsigned char* set = nullptr;
    progptr_t length = 0;
    if (code[at] == ro_string_match) {
      piece = re_piece{re_piece::literal, code + at + 2, code[at + 1]};
      at += 2 + code[at + 1];
    } else if (one_of_set(program, at, &set, &length)) {
      piece = re_piece{re_piece::one, set, 0};
      at += length;
    } else if (code[at] == ro_push_fail_vec && one_of_set(program, at + 3, &set, &length)) {
      // A loop: the choice whose other way lies behind the element and the
      // jump back to the choice.
      const progptr_t back = at + 3 + length;
      if (back + 3 > size || code[back] != ro_goto ||
          back + re_read_distance(code, back + 1) != at ||
          at + re_read_distance(code, at + 1) != back + 3)
        return false;
      piece = re_piece{re_piece::run, set, 0};
      at = back + 3;
    } else {
      return false;
    }
  }
  if (at >= size) return false;
  for (int k = 0; k + 1 < n; ++k) {
    if (pieces[k].kind != re_piece::run) continue;
    const re_piece& next = pieces[k + 1];
    if (next.kind == re_piece::run) return false;
    if (next.kind == re_piece::literal) {
      if (pieces[k].bytes[next.bytes[0]] != 0) return false;
    } else {
      for (int c = 0; c < 256; ++c) {
        if (pieces[k].bytes[c] != 0 && next.bytes[c] != 0) return false;
      }
    }
  }
  *count = n;
  return true;
}

}  // namespace

void re_find_shape(re_prog_t* program) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const re_start_info* start = &program->start_info->info;
  re_shape& shape = program->shape;
  shape = re_shape{};
  shape.kind = re_shape::machine;
  shape.start = start;
  // An anchored search stands at the start of its subject, where `^` holds.
  const progptr_t at = code[0] == ro_start_of_line ? 1 : 0;
  if (code[at] == ro_string_match) {
    shape.prefix = code + at + 2;
    shape.prefix_length = code[at + 1];
  }
  static constexpr unsigned char no_bytes[256] = {};
  unsigned char taken[256] = {};  // the bytes of one_byte_ways
  if (start->nullable == 0 && std::memcmp(start->first, no_bytes, sizeof no_bytes) == 0) {
    shape.kind = re_shape::never;
  } else if (code[at] == ro_end) {
    shape.kind = re_shape::empty;
  } else if (code[at] == ro_string_match && code[at + 2 + code[at + 1]] == ro_end) {
    shape.kind = re_shape::literal;
    shape.piece_count = 1;
    shape.pieces[0] = re_piece{re_piece::literal, shape.prefix, shape.prefix_length};
  } else if (start->nullable == 0 && one_byte_ways(program, at, 0, taken) &&
             std::memcmp(start->first, taken, sizeof taken) == 0) {
    // The bytes the ways take are those a match can begin with, as they
    // must be; a set that said otherwise would be left to the machine.
    shape.kind = re_shape::one;
    shape.piece_count = 1;
    shape.pieces[0] = re_piece{re_piece::one, start->first, 0};
  } else {
    re_piece pieces[re_shape_max_pieces] = {};
    int count = 0;
    if (read_sequence(program, at, pieces, re_shape_max_pieces, &count)) {
      shape.kind = re_shape::sequence;
      shape.piece_count = count;
      std::copy(pieces, pieces + count, shape.pieces);
    }
  }
}

const re_shape* re_shape_of(const re_prog_t* program) {
  return program == nullptr ? &never_shape : &program->shape;
}

bool re_set_is_any(const unsigned char* set) {
  for (int c = 0; c < 256; ++c) {
    if ((set[c] != 0) != (any_bytes.set[c] != 0)) return false;
  }
  return true;
}
