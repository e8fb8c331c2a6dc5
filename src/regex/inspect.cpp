// regex/inspect.cpp -- read-only questions about a compiled program, for
// callers that can answer a match faster themselves.
#include "regex/program.h"

bool re_literal(const re_prog_t* program, const unsigned char** text, std::size_t* length) {
  if (program == nullptr) return false;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  if (code[0] == ro_end) {
    *text = code;
    *length = 0;
    return true;
  }
  if (code[0] != ro_string_match || code[2 + code[1]] != ro_end) return false;
  *text = code + 2;
  *length = code[1];
  return true;
}

bool re_prefix(const re_prog_t* program, const unsigned char** text, std::size_t* length) {
  if (program == nullptr) return false;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  if (code[0] != ro_string_match) return false;
  *text = code + 2;
  *length = code[1];
  return true;
}

bool re_literal_any(const re_prog_t* program, const unsigned char** text, std::size_t* length) {
  if (!re_prefix(program, text, length)) return false;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const std::size_t next = 2 + *length;
  return code[next] == ro_match_any && code[next + 1] == ro_end;
}

namespace {

// Whether every way through the code from `at` is a string of one byte
// followed by jumps to the end, adding the bytes to `set`.
bool one_byte_ways(const unsigned char* code, progptr_t at, progptr_t length, int depth,
                   unsigned char* set) {
  if (depth > 256 || at < 0 || at + 3 > length) return false;
  if (code[at] == ro_push_fail_vec) {
    const int32_t other = re_read_distance(code, at + 1);
    return other > 3 && one_byte_ways(code, at + 3, length, depth + 1, set) &&
           one_byte_ways(code, at + other, length, depth + 1, set);
  }
  if (code[at] != ro_string_match || code[at + 1] != 1 || code[at + 2] == 0) return false;
  set[code[at + 2]] = 1;
  progptr_t next = at + 3;
  for (int k = 0; k < 256 && next + 3 <= length && code[next] == ro_goto; ++k) {
    const int32_t distance = re_read_distance(code, next + 1);
    if (distance <= 0) return false;
    next += distance;
  }
  return next < length && code[next] == ro_end;
}

}  // namespace

bool re_one_byte(const re_prog_t* program, unsigned char* set) {
  if (program == nullptr) return false;
  for (int c = 0; c < 256; ++c) set[c] = 0;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  return one_byte_ways(code, 0, program->code_length, 0, set);
}

bool re_literal_class(const re_prog_t* program, const unsigned char** text, std::size_t* length,
                      const unsigned char** set) {
  if (program == nullptr) return false;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  progptr_t at = 0;
  *text = code;
  *length = 0;
  if (code[0] == ro_string_match) {
    *text = code + 2;
    *length = code[1];
    at = 2 + code[1];
  }
  if (code[at] != ro_select && code[at] != ro_not_select) return false;
  if (code[at + 2 + code[at + 1]] != ro_end) return false;
  *set = program->sets + 256 * program->side[at];
  return true;
}

namespace {

// Every byte but the newline and NUL: what a repeated `.` takes.
struct any_table {
  unsigned char set[256];
  constexpr any_table() : set() {
    for (int c = 1; c < 256; ++c) set[c] = c == '\n' ? 0 : 1;
  }
};
constexpr any_table any_bytes;

}  // namespace

bool re_linear(const re_prog_t* program, re_piece* pieces, int* count) {
  if (program == nullptr) return false;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const progptr_t size = program->code_length;
  // The one-byte instruction at `at` as a set, and its length; false for
  // any other instruction.
  const auto one_byte = [&](progptr_t at, const unsigned char** set, progptr_t* length) {
    if (at >= size) return false;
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
  };
  int n = 0;
  progptr_t at = 0;
  while (at < size && code[at] != ro_end) {
    if (n == re_max_pieces) return false;
    re_piece& piece = pieces[n++];
    const unsigned char* set = nullptr;
    progptr_t length = 0;
    if (code[at] == ro_string_match) {
      piece = re_piece{re_piece::literal, code + at + 2, code[at + 1]};
      at += 2 + code[at + 1];
    } else if (one_byte(at, &set, &length)) {
      piece = re_piece{re_piece::one, set, 0};
      at += length;
    } else if (code[at] == ro_push_fail_vec && one_byte(at + 3, &set, &length)) {
      // A choice whose other way follows the loop, its element, and the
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
  // A run must end where the next piece cannot begin.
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
