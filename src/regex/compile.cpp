// regex/compile.cpp -- re_compile: pattern text to byte code, in one pass.
//
// The compiler appends code at `progptr` and, for postfix operators and
// alternation, opens a gap in code it has already written to put a loop or a
// choice in front of an element. After the pass the finished code goes to
// re_finish_program (finish.cpp).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "regex/program.h"
#include "regex/regex.h"

const unsigned char* re_error_string = nullptr;

namespace {

const unsigned char* text(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

// The messages of syntax errors. The last three name limits of the byte
// code: a list's count is one byte, a repeat count two, a jump distance a
// signed 16-bit number.
const char msg_star[] = "Must preceed * with a regular expression";
const char msg_plus[] = "Must preceed + with a regular expression";
const char msg_question[] = "Must preceed ? with a regular expression";
const char msg_brace[] = "Must preceed { with a regular expression";
const char msg_bar[] = "Must preceed | with a regular expression";
const char msg_list_end[] = "End of string encountered inside [";
const char msg_range_end[] = "Range selection without final range";
const char msg_range_order[] =
    "First character in range selection is less than second";
const char msg_close[] = "Unmatched )";
const char msg_count_start[] = "Number or , expected after {";
const char msg_count_end[] = "End of string not expected in {";
const char msg_count_comma[] = "Number or , expected after {<number>,";
const char msg_count_close[] = "Expecting } after {[number],[number";
const char msg_escape_end[] =
    "End of string encountered immediately after escape character (\\)";
const char msg_escape_return[] =
    "Return encountered immediately after escape character (\\)";
const char msg_register[] = "Invalid number for register \\<number>";
const char msg_open[] = "Unmatched ( at end of regular expression";
const char msg_list_long[] = "List in [ holds more than 255 characters";
const char msg_count_large[] = "Repeat count in { greater than 65535";
const char msg_jump_long[] =
    "Regular expression too long: a jump spans more than 32767 bytes";

constexpr uint32_t no_register = 10;  // a group beyond the eighth
constexpr long max_repeat = 65535;

// One open group of the parse stack.
struct parse_stack_struct {
  progptr_t patch_goto;     // enclosing alternation's pending exit jump, or -1
  progptr_t lastexprptr;    // where the group's code begins
  progptr_t lastbracket;    // start of the enclosing alternative
  uint32_t register_count;  // the group's register (1..8), or no_register
};
using parse_stack_t = parse_stack_struct;

// The code is built in one buffer that every compilation reuses; the
// program gets a copy of exactly its code at the end. It starts large
// enough for the patterns of a profile, so compiling one seldom allocates
// more than the program itself.
constexpr std::size_t scratch_start_bytes = 4096;
sdynarray_t scratch_code = {nullptr, 0};

bool ready_scratch() {
  if (scratch_code.data != nullptr) return true;
  if (sdynarray_create(&scratch_code) == nullptr) return false;
  if (sdynarray_write(&scratch_code, nullptr, 0, scratch_start_bytes) == FALSE) {
    sdynarray_destroy(&scratch_code);
    return false;
  }
  return true;
}

// Everything one compilation works on. The emitters below write into
// the scratch code; a failed write or an error stops the pass.
struct compiler {
  sdynarray_t* code;
  const char* error = nullptr;     // first syntax error
  bool out_of_memory = false;      // a write could not grow the code
  bool start_of_line_only = false; // the pattern begins with '^'
};

unsigned char* code_of(compiler& c) {
  return static_cast<unsigned char*>(c.code->data);
}

// Writes n bytes at `at` (zeros for null bytes), growing the code when they
// pass its end; written in place when they fit, as nearly all do.
void write_bytes(compiler& c, progptr_t at, const void* bytes,
                 std::size_t n) {
  const std::size_t offset = static_cast<std::size_t>(at);
  if (bytes != nullptr && offset + n <= c.code->length) {
    std::memcpy(code_of(c) + offset, bytes, n);
    return;
  }
  if (sdynarray_write(c.code, bytes, offset, n) == FALSE) {
    c.out_of_memory = true;
  }
}

void write_byte(compiler& c, progptr_t at, unsigned char b) {
  if (static_cast<std::size_t>(at) < c.code->length) {
    code_of(c)[at] = b;
    return;
  }
  write_bytes(c, at, &b, 1);
}

progptr_t store_opcode(compiler& c, progptr_t progptr, opcode_t opcode) {
  write_byte(c, progptr, opcode);
  return progptr + 1;
}

// Writes a jump at progptr to the absolute location locn; with ro_not_used
// only the distance is rewritten (redirecting a pending exit jump).
progptr_t store_goto(compiler& c, progptr_t progptr, opcode_t opcode,
                     locn_t locn) {
  const int32_t distance = locn - progptr;
  if (distance < INT16_MIN || distance > INT16_MAX) {
    if (c.error == nullptr) c.error = msg_jump_long;
    return progptr + 3;
  }
  const uint16_t d = static_cast<uint16_t>(distance);
  const unsigned char bytes[3] = {static_cast<unsigned char>(opcode),
                                  static_cast<unsigned char>(d >> 8),
                                  static_cast<unsigned char>(d & 0xFF)};
  if (opcode == ro_not_used) {
    write_bytes(c, progptr + 1, bytes + 1, 2);
  } else {
    write_bytes(c, progptr, bytes, 3);
  }
  return progptr + 3;
}

progptr_t store_count(compiler& c, progptr_t progptr, uint32_t count) {
  const unsigned char bytes[2] = {static_cast<unsigned char>((count >> 8) & 0xFF),
                                  static_cast<unsigned char>(count & 0xFF)};
  write_bytes(c, progptr, bytes, 2);
  return progptr + 2;
}

// Opens a gap of `width` bytes at insptr, moving the code up to progptr;
// tracked locations in [insptr, progptr] move with it.
void open_gap(compiler& c, progptr_t progptr, progptr_t insptr, int width,
              progptr_t* p1, progptr_t* p2, progptr_t* p3) {
  write_bytes(c, progptr, nullptr, static_cast<std::size_t>(width));
  if (c.out_of_memory) return;
  unsigned char* code = code_of(c);
  std::memmove(code + insptr + width, code + insptr,
               static_cast<std::size_t>(progptr - insptr));
  for (progptr_t* p : {p1, p2, p3}) {
    if (p != nullptr && *p != -1 && *p >= insptr && *p <= progptr) *p += width;
  }
}

progptr_t insert_goto(compiler& c, progptr_t progptr, opcode_t opcode,
                      progptr_t insptr, locn_t locn, progptr_t* p1,
                      progptr_t* p2, progptr_t* p3) {
  open_gap(c, progptr, insptr, 3, p1, p2, p3);
  if (!c.out_of_memory) store_goto(c, insptr, opcode, locn);
  return progptr + 3;
}

progptr_t insert_goto_count(compiler& c, progptr_t progptr, opcode_t opcode,
                            progptr_t insptr, locn_t locn, progptr_t* p1,
                            progptr_t* p2, progptr_t* p3) {
  open_gap(c, progptr, insptr, 7, p1, p2, p3);
  if (!c.out_of_memory) store_goto(c, insptr, opcode, locn);
  return progptr + 7;
}

progptr_t store_register(compiler& c, progptr_t progptr, opcode_t opcode,
                         uint32_t regnum) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(opcode),
                                  static_cast<unsigned char>(regnum)};
  write_bytes(c, progptr, bytes, 2);
  return progptr + 2;
}

progptr_t store_start_char_list(compiler& c, progptr_t progptr,
                                opcode_t opcode, progptr_t* beg_select) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(opcode), 0};
  write_bytes(c, progptr, bytes, 2);
  if (beg_select != nullptr) *beg_select = progptr + 1;
  return progptr + 2;
}

// Adds one byte to the text or list whose count byte is at beg_list. The
// count is one byte: a caller that would pass 255 splits the run or
// rejects the list first.
progptr_t store_char_list(compiler& c, progptr_t progptr, progptr_t beg_list,
                          unsigned char selection) {
  if (c.out_of_memory) return progptr + 1;
  code_of(c)[beg_list] = static_cast<unsigned char>(code_of(c)[beg_list] + 1);
  write_byte(c, progptr, selection);
  return progptr + 1;
}

unsigned char escaped(unsigned char b) {
  switch (b) {
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'f': return 12;
    default: return b;
  }
}

bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

// strtol with base 0 from a decimal digit; an overflow reads as LONG_MAX.
long read_number(const unsigned char* at, const unsigned char** after) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(reinterpret_cast<const char*>(at), &end, 0);
  *after = reinterpret_cast<const unsigned char*>(end);
  return value;
}

}  // namespace

int32_t re_instruction_length(const unsigned char* code, progptr_t at) {
  switch (code[at]) {
    case ro_string_match:
    case ro_select:
    case ro_not_select:
      return 2 + code[at + 1];
    case ro_goto:
    case ro_push_fail_vec:
      return 3;
    case ro_push_fail_count_vec:
      return 7;
    case ro_start_register:
    case ro_end_register:
    case ro_match_register:
      return 2;
    default:
      return 1;
  }
}

re_prog_t* re_compile(const unsigned char* patptr) {
  if (patptr == nullptr) return nullptr;
  if (!ready_scratch()) return nullptr;
  // The parse stack is created at the first group.
  dynarray_t stack{{nullptr, 0}, 0, 0};
  compiler c{&scratch_code};

  progptr_t progptr = 0;
  progptr_t lastbracket = 0;
  progptr_t lastexprptr = -1;
  progptr_t laststringmatch = -1;
  progptr_t patch_goto = -1;
  uint32_t register_count = 1;
  std::size_t stackptr = 0;
  const unsigned char* p = patptr;

  // A postfix operator: a loop instruction goes in front of the last
  // element, a jump back to it behind. The element then is the whole loop,
  // so an operator directly behind repeats the loop, not its inside.
  auto postfix = [&](bool counted, uint32_t minimum, uint32_t maximum) {
    const progptr_t at = lastexprptr;
    if (counted) {
      progptr = insert_goto_count(c, progptr, ro_push_fail_count_vec, at,
                                  progptr + 10, &lastexprptr, nullptr, nullptr);
      store_count(c, at + 3, minimum);
      store_count(c, at + 5, maximum);
    } else {
      progptr = insert_goto(c, progptr, ro_push_fail_vec, at, progptr + 6,
                            &lastexprptr, nullptr, nullptr);
    }
    progptr = store_goto(c, progptr, ro_goto, at);
    lastexprptr = at;
  };

  auto ordinary = [&](unsigned char ch) {
    if (*p == '*' || *p == '+' || (*p == '\\' && p[1] == '{')) {
      laststringmatch = -1;
    }
    if (laststringmatch == -1) {
      lastexprptr = progptr;
      progptr = store_start_char_list(c, progptr, ro_string_match,
                                      &laststringmatch);
    } else if (!c.out_of_memory && code_of(c)[laststringmatch] == 255) {
      // A long run goes on in a string instruction of its own; the element
      // still begins at the first.
      progptr = store_start_char_list(c, progptr, ro_string_match,
                                      &laststringmatch);
    }
    progptr = store_char_list(c, progptr, laststringmatch, ch);
  };

  // '[' has been consumed.
  auto list = [&]() {
    opcode_t opcode = ro_select;
    if (*p == '^') {
      ++p;
      opcode = ro_not_select;
    }
    lastexprptr = progptr;
    unsigned char ch = *p++;
    progptr_t beg_select = -1;
    progptr = store_start_char_list(c, progptr, opcode, &beg_select);
    int members = 0;
    auto add = [&](unsigned char b) {
      if (members == 255) {
        if (c.error == nullptr) c.error = msg_list_long;
        return;
      }
      ++members;
      progptr = store_char_list(c, progptr, beg_select, b);
    };
    for (;;) {
      if (ch == 0) {
        c.error = msg_list_end;
        return;
      }
      if (ch == '\\') {
        ch = *p++;
        if (ch == 0) {
          c.error = msg_list_end;
          return;
        }
        ch = escaped(ch);
      }
      add(ch);
      if (*p == '-') {
        const unsigned char e = p[1];
        if (e == ']') {
          // the '-' is a member, read next
        } else if (e == 0) {
          c.error = msg_range_end;
          return;
        } else if (e <= ch) {
          c.error = msg_range_order;
          return;
        } else {
          for (int b = ch + 1; b <= e && c.error == nullptr; ++b) {
            add(static_cast<unsigned char>(b));
          }
          p += 2;
        }
      }
      if (c.error != nullptr) return;
      ch = *p++;
      if (ch == ']') return;
    }
  };

  // '{' has been consumed and lastexprptr checked.
  auto repeat = [&]() {
    uint32_t minimum = 0;
    const unsigned char* count_end = nullptr;
    if (*p == ',') {
      count_end = p;
    } else if (is_digit(*p)) {
      const long value = read_number(p, &count_end);
      if (value > max_repeat) {
        c.error = msg_count_large;
        return;
      }
      minimum = static_cast<uint32_t>(value);
      if (*count_end == 0) {
        c.error = msg_count_end;
        return;
      }
    } else {
      c.error = msg_count_start;
      return;
    }
    uint32_t maximum = 0;
    p = count_end;
    if (*p == ',') {
      ++p;
      if (is_digit(*p)) {
        const long value = read_number(p, &p);
        if (value > max_repeat) {
          c.error = msg_count_large;
          return;
        }
        maximum = static_cast<uint32_t>(value);
        if (*p == 0) {
          c.error = msg_count_end;
          return;
        }
      } else {
        maximum = static_cast<uint32_t>(max_repeat);
      }
    } else if (*p == '}' || (*p == '\\' && p[1] == '}')) {
      maximum = minimum;
    } else {
      c.error = msg_count_comma;
      return;
    }
    if (*p == '\\') ++p;
    if (*p != '}') {
      c.error = msg_count_close;
      return;
    }
    ++p;
    postfix(true, minimum, maximum);
  };

  while (c.error == nullptr && !c.out_of_memory && *p != 0) {
    const unsigned char ch = *p++;
    switch (ch) {
      case '.':
        laststringmatch = -1;
        lastexprptr = progptr;
        progptr = store_opcode(c, progptr, ro_match_any);
        break;
      case '^':
        if (progptr == 0) {
          laststringmatch = -1;
          progptr = store_opcode(c, progptr, ro_start_of_line);
          lastbracket = 1;
          c.start_of_line_only = true;
        } else {
          ordinary(ch);
        }
        break;
      case '$':
        if (*p == 0) {
          laststringmatch = -1;
          progptr = store_opcode(c, progptr, ro_end_of_line);
        } else {
          ordinary(ch);
        }
        break;
      case '[':
        laststringmatch = -1;
        list();
        break;
      case '(': {
        laststringmatch = -1;
        parse_stack_t entry{patch_goto, progptr, lastbracket, no_register};
        if (register_count < 9) {
          progptr = store_register(c, progptr, ro_start_register, register_count);
          entry.register_count = register_count;
        }
        ++register_count;
        if ((stack.array.data == nullptr &&
             dynarray_create(&stack, sizeof(parse_stack_t)) == nullptr) ||
            dynarray_write(&stack, &entry, stackptr) == FALSE) {
          c.out_of_memory = true;
          break;
        }
        ++stackptr;
        lastexprptr = -1;
        lastbracket = progptr;
        patch_goto = -1;
        break;
      }
      case ')': {
        laststringmatch = -1;
        if (stackptr == 0) {
          c.error = msg_close;
          break;
        }
        --stackptr;
        parse_stack_t entry;
        dynarray_read(&stack, &entry, stackptr);
        if (patch_goto != -1) store_goto(c, patch_goto, ro_not_used, progptr);
        if (entry.register_count != no_register) {
          progptr = store_register(c, progptr, ro_end_register,
                                   entry.register_count);
        }
        lastbracket = entry.lastbracket;
        patch_goto = entry.patch_goto;
        lastexprptr = entry.lastexprptr;
        break;
      }
      case '|':
        laststringmatch = -1;
        if (lastexprptr == -1) {
          c.error = msg_bar;
          break;
        }
        progptr = insert_goto(c, progptr, ro_push_fail_vec, lastbracket,
                              progptr + 6, &lastexprptr, nullptr, &patch_goto);
        if (patch_goto != -1) store_goto(c, patch_goto, ro_not_used, progptr);
        patch_goto = progptr;
        // A placeholder, redirected when the alternation ends.
        progptr = store_goto(c, progptr, ro_goto, progptr);
        lastbracket = progptr;
        lastexprptr = -1;
        break;
      case '*':
        laststringmatch = -1;
        if (lastexprptr == -1) {
          c.error = msg_star;
        } else {
          postfix(false, 0, 0);
        }
        break;
      case '+':
        laststringmatch = -1;
        if (lastexprptr == -1) {
          c.error = msg_plus;
        } else {
          postfix(true, 1, 65535);
        }
        break;
      case '?':
        laststringmatch = -1;
        if (lastexprptr == -1) {
          c.error = msg_question;
        } else {
          postfix(true, 0, 1);
        }
        break;
      case '{':
        laststringmatch = -1;
        if (lastexprptr == -1) {
          c.error = msg_brace;
        } else {
          repeat();
        }
        break;
      case '\\': {
        const unsigned char b = *p;
        if (b == 0) {
          c.error = msg_escape_end;
        } else if (b == '\n') {
          c.error = msg_escape_return;
        } else if (is_digit(b)) {
          const unsigned char* after = nullptr;
          const long regnum = read_number(p, &after);
          if (regnum < 1 || regnum > 9) {
            c.error = msg_register;
            break;
          }
          ++p;  // only the digit: '\01' is register 1, then the character 1
          laststringmatch = -1;
          progptr = store_register(c, progptr, ro_match_register,
                                   static_cast<uint32_t>(regnum));
        } else {
          ++p;
          ordinary(escaped(b));
        }
        break;
      }
      default:
        ordinary(ch);
        break;
    }
  }

  if (c.error == nullptr && !c.out_of_memory) {
    if (patch_goto != -1) store_goto(c, patch_goto, ro_not_used, progptr);
    progptr = store_opcode(c, progptr, ro_end);
    if (stackptr != 0 && c.error == nullptr) c.error = msg_open;
  }
  dynarray_destroy(&stack);
  if (c.error != nullptr) re_error_string = text(c.error);
  if (c.error != nullptr || c.out_of_memory) return nullptr;
  re_prog_t* program = re_finish_program(code_of(c), progptr, c.start_of_line_only);
  // A program whose searches draw on a budget keeps its text, so that a
  // search cut by it can be named.
  if (program != nullptr && re_budgeted(program)) {
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(patptr)) + 1;
    program->pattern = static_cast<unsigned char*>(std::malloc(length));
    if (program->pattern == nullptr) {
      re_destroy(program);
      return nullptr;
    }
    std::memcpy(program->pattern, patptr, length);
  }
  return program;
}
