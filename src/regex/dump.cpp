// regex/dump.cpp -- re_dump, a listing of a program for failing tests.
#include <cstdio>
#include <string>

#include "regex/program.h"

// Walks the byte code one instruction at a time and builds a text line for each: its location, a
// mnemonic and its decoded operands. A null program gives a fixed text, so a test can stream the
// result of a failed compile.
std::string re_dump(const re_prog_t* program) {
  if (program == nullptr) return "(no program)\n";
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  std::string out;
  char line[64];
  // The step is the instruction's whole length, so operand bytes are never taken for opcodes.
  for (progptr_t pc = 0; pc < program->code_length;
       pc += re_instruction_length(code, pc)) {
    std::snprintf(line, sizeof line, "%4d  ", pc);
    out += line;
    // ro_end, the last byte of the code, has no operand to read.
    const int n = pc + 1 < program->code_length ? code[pc + 1] : 0;
    switch (code[pc]) {
      case ro_string_match:
      case ro_select:
      case ro_not_select:
        out += code[pc] == ro_string_match ? "string   '"
               : code[pc] == ro_select     ? "select   '"
                                           : "not_sel  '";
        // Bytes are appended singly, so a list of 255 never has to fit in the 64 bytes of `line`.
        for (int i = 0; i < n; ++i) {
          const unsigned char b = code[pc + 2 + i];
          if (b >= 32 && b < 127) {
            out += static_cast<char>(b);
          } else {
            std::snprintf(line, sizeof line, "\\x%02X", b);
            out += line;
          }
        }
        out += "'";
        break;
      case ro_start_of_line: out += "bol"; break;
      case ro_end_of_line: out += "eol"; break;
      case ro_match_any: out += "any"; break;
      case ro_end: out += "end"; break;
      case ro_goto:
      case ro_push_fail_vec:
        // Distances count from the opcode, not from the operand: in "ab*" the goto at 9 holds FF
        // FA, -6, and is listed as going to 3.
        std::snprintf(line, sizeof line, "%s -> %d",
                      code[pc] == ro_goto ? "goto    " : "push    ",
                      pc + re_read_distance(code, pc + 1));
        out += line;
        break;
      case ro_push_fail_count_vec:
        // The limits follow the two distance bytes, minimum first; "a+" lists as -> 13 {1,65535}.
        std::snprintf(line, sizeof line, "count    -> %d {%u,%u}",
                      pc + re_read_distance(code, pc + 1),
                      re_read_count(code, pc + 3), re_read_count(code, pc + 5));
        out += line;
        break;
      case ro_start_register:
      case ro_end_register:
      case ro_match_register:
        std::snprintf(line, sizeof line, "%s %d",
                      code[pc] == ro_start_register ? "open    "
                      : code[pc] == ro_end_register ? "close   "
                                                    : "ref     ",
                      n);
        out += line;
        break;
      default:
        std::snprintf(line, sizeof line, "?? %02X", code[pc]);
        out += line;
        break;
    }
    out += '\n';
  }
  return out;
}
