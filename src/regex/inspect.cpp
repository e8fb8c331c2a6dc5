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
