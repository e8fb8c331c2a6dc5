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
