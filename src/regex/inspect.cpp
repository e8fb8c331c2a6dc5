// regex/inspect.cpp -- read-only questions about a compiled program, for
// callers that can answer a match faster themselves.
#include "regex/program.h"

// True when the whole program is one string instruction or nothing but the end; `text` then points
// into the program's own code, so it lives no longer than the program and is counted by `length`,
// not NUL-terminated.
bool re_literal(const re_prog_t* program, const unsigned char** text, std::size_t* length) {
  if (program == nullptr) return false;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  if (code[0] == ro_end) {
    *text = code;
    *length = 0;
    return true;
  }
  // For "abc" the code is ro_string_match, 3, a, b, c, ro_end, so code[2 + 3] is the end. A run
  // over 255 bytes needs several string instructions and is refused.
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

// Even when this returns false, `text` and `length` may already have been set by re_prefix.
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
    // A distance above 3 lands beyond this instruction, so both ways only move forward; `set` may
    // keep bytes from the first way when the second fails.
    return other > 3 && one_byte_ways(code, at + 3, length, depth + 1, set) &&
           one_byte_ways(code, at + other, length, depth + 1, set);
  }
  if (code[at] != ro_string_match || code[at + 1] != 1 || code[at + 2] == 0) return false;
  set[code[at + 2]] = 1;
  progptr_t next = at + 3;
  // For a|b laid out as choice at 0, a at 3, goto at 6, b at 9 and end at 12, the goto's distance
  // of 6, counted from its own opcode, leads to 12.
  for (int k = 0; k < 256 && next + 3 <= length && code[next] == ro_goto; ++k) {
    const int32_t distance = re_read_distance(code, next + 1);
    if (distance <= 0) return false;
    next += distance;
  }
  return next < length && code[next] == ro_end;
}

}  // namespace

// `set` needs 256 entries and means something only when the result is true.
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
  // Both opcodes serve alike, because the table of 256 entries already has the negation worked in.
  if (code[at] != ro_select && code[at] != ro_not_select) return false;
  if (code[at + 2 + code[at + 1]] != ro_end) return false;
  *set = program->sets + 256 * program->side[at];
  return true;
}
