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

// Whether every way through the code from `at` takes one string and then
// jumps forward to the end; the strings go to ways[*n, room). Followed as
// one_byte_ways does.
bool string_ways(const re_prog_t* program, progptr_t at, int depth, re_piece* ways, int room,
                 int* n) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const progptr_t size = program->code_length;
  if (depth > 256 || at < 0 || at >= size) return false;
  if (code[at] == ro_push_fail_vec && at + 3 <= size) {
    const int32_t other = re_read_distance(code, at + 1);
    return other > 3 && string_ways(program, at + 3, depth + 1, ways, room, n) &&
           string_ways(program, at + other, depth + 1, ways, room, n);
  }
  if (code[at] != ro_string_match || at + 2 >= size || code[at + 1] == 0 ||
      at + 2 + code[at + 1] > size || *n == room)
    return false;
  ways[(*n)++] = re_piece{re_piece::literal, code + at + 2, code[at + 1]};
  progptr_t next = at + 2 + code[at + 1];
  for (int k = 0; k < 256 && next + 3 <= size && code[next] == ro_goto; ++k) {
    const int32_t distance = re_read_distance(code, next + 1);
    if (distance <= 0) return false;
    next += distance;
  }
  return next < size && code[next] == ro_end;
}

// Reads the loop at `at` when it is one of an escape and one byte, then a
// run, the loop's body perhaps a group: `(\\.[^"\\\n]*)*`. Its piece goes to
// *piece and the code after it to *next.
bool read_escaped_run(const re_prog_t* program, progptr_t at, re_piece* piece, progptr_t* next) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const progptr_t size = program->code_length;
  const progptr_t exit = at + re_read_distance(code, at + 1);
  progptr_t pc = at + 3;
  if (pc + 2 <= size && code[pc] == ro_start_register) pc += 2;
  if (pc + 3 > size || code[pc] != ro_string_match || code[pc + 1] != 1) return false;
  const unsigned char escape = code[pc + 2];
  pc += 3;
  const unsigned char* after = nullptr;
  const unsigned char* set = nullptr;
  progptr_t length = 0;
  if (!one_of_set(program, pc, &after, &length)) return false;
  pc += length;
  // The inner run: a choice, one byte of a set, and the jump back.
  if (pc + 3 > size || code[pc] != ro_push_fail_vec || !one_of_set(program, pc + 3, &set, &length))
    return false;
  const progptr_t back = pc + 3 + length;
  if (back + 3 > size || code[back] != ro_goto || back + re_read_distance(code, back + 1) != pc ||
      pc + re_read_distance(code, pc + 1) != back + 3)
    return false;
  pc = back + 3;
  if (pc + 2 <= size && code[pc] == ro_end_register) pc += 2;
  if (pc + 3 > size || code[pc] != ro_goto || pc + re_read_distance(code, pc + 1) != at ||
      exit != pc + 3)
    return false;
  *piece = re_piece{re_piece::escaped_run, set, 0, after, escape};
  *next = pc + 3;
  return true;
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
    } else if (code[at] == ro_push_fail_vec && read_escaped_run(program, at, &piece, &at)) {
      // `(\\.[^"]*)*`: read whole.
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
  // A set of bytes that the piece after k must not begin with; false when
  // it may, or when that piece is a run or loop itself.
  const auto apart = [&](const unsigned char* set, int k) {
    if (k + 1 >= n) return true;
    const re_piece& next = pieces[k + 1];
    switch (next.kind) {
      case re_piece::literal:
        return set[next.bytes[0]] == 0;
      case re_piece::one:
        for (int c = 0; c < 256; ++c) {
          if (set[c] != 0 && next.bytes[c] != 0) return false;
        }
        return true;
      default:
        return false;
    }
  };
  for (int k = 0; k < n; ++k) {
    const re_piece& piece = pieces[k];
    if (piece.kind == re_piece::run) {
      if (k + 1 < n && pieces[k + 1].kind == re_piece::escaped_run) {
        // The loop may take nothing: the run must not take its escape,
        // nor begin the piece after it.
        if (piece.bytes[pieces[k + 1].escape] != 0 || !apart(piece.bytes, k + 1)) return false;
      } else if (!apart(piece.bytes, k)) {
        return false;
      }
    } else if (piece.kind == re_piece::escaped_run) {
      // Neither the loop's run nor the piece after the loop may take its
      // escape, and the run must not begin that piece.
      unsigned char escape[256] = {};
      escape[piece.escape] = 1;
      if (piece.bytes[piece.escape] != 0 || !apart(escape, k) || !apart(piece.bytes, k))
        return false;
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

int re_string_ways(const re_prog_t* program, re_piece* ways, int room) {
  if (program == nullptr) return 0;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const progptr_t at = code[0] == ro_start_of_line ? 1 : 0;
  int n = 0;
  return string_ways(program, at, 0, ways, room, &n) ? n : 0;
}

bool re_set_is_any(const unsigned char* set) {
  for (int c = 0; c < 256; ++c) {
    if ((set[c] != 0) != (any_bytes.set[c] != 0)) return false;
  }
  return true;
}
