// regex/compile.cpp -- re_compile: pattern text to byte code, in one pass.
//
// The compiler appends code at `progptr` and, for postfix operators and
// alternation, opens a gap in code it has already written to put a loop or a
// choice in front of an element. After the pass it derives from the finished
// code what the machine's fast paths and loops need (new_program).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "regex/program.h"
#include "regex/regex.h"
#include "srchstr/srchstr.h"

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

void write_bytes(compiler& c, progptr_t at, const void* bytes,
                 std::size_t n) {
  if (sdynarray_write(c.code, bytes, static_cast<std::size_t>(at),
                      n) == FALSE) {
    c.out_of_memory = true;
  }
}

void write_byte(compiler& c, progptr_t at, unsigned char b) {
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

// --- Analysis of the finished code -------------------------------------

// Working storage of the analysis, reused by every compilation.
std::vector<unsigned char> scratch_marks;  // per location
std::vector<progptr_t> scratch_work;       // locations still to follow

bool is_loop_opcode(unsigned char op) {
  return op == ro_push_fail_vec || op == ro_push_fail_count_vec;
}

bool is_list_opcode(unsigned char op) {
  return op == ro_select || op == ro_not_select;
}

// What the program's one block holds behind the record: the loop states,
// the side table and a 256-byte table per list. Counted in one pass over
// the code; the loop states are counted by loop instruction, an upper
// bound of the loops find_loops accepts.
struct derived_sizes {
  std::size_t loop_slots = 1;  // the spare slot
  std::size_t lists = 0;
};

derived_sizes size_derived(const unsigned char* code, progptr_t length) {
  derived_sizes sizes;
  for (progptr_t pc = 0; pc < length; pc += re_instruction_length(code, pc)) {
    if (is_loop_opcode(code[pc])) ++sizes.loop_slots;
    if (is_list_opcode(code[pc])) ++sizes.lists;
  }
  return sizes;
}

// Finds the loops: a ro_push_fail_vec or ro_push_fail_count_vec whose other
// way lies directly behind a ro_goto back to it. Alternation's
// ro_push_fail_vec has a forward exit jump there instead. Then makes each
// list a table of the bytes it accepts.
void find_loops(re_prog_t* program) {
  const unsigned char* code = static_cast<unsigned char*>(program->code.data);
  const progptr_t length = program->code_length;
  for (progptr_t i = 0; i < length; ++i) program->side[i] = -1;
  // Instruction boundaries first: a jump target is always one.
  std::vector<unsigned char>& boundary = scratch_marks;
  boundary.assign(static_cast<std::size_t>(length) + 1, 0);
  for (progptr_t pc = 0; pc < length; pc += re_instruction_length(code, pc)) {
    boundary[static_cast<std::size_t>(pc)] = 1;
  }
  int32_t loops = 0;
  int32_t lists = 0;
  for (progptr_t pc = 0; pc < length; pc += re_instruction_length(code, pc)) {
    if (is_list_opcode(code[pc])) {
      program->side[pc] = lists++;
      continue;
    }
    if (!is_loop_opcode(code[pc])) continue;
    const progptr_t target = pc + re_read_distance(code, pc + 1);
    const progptr_t back = target - 3;
    if (back <= pc || back >= length || boundary[static_cast<std::size_t>(back)] == 0 ||
        code[back] != ro_goto || back + re_read_distance(code, back + 1) != pc) {
      continue;
    }
    program->side[pc] = loops;
    program->side[back] = loops;
    re_loop_info& info = program->loop_info[loops];
    info.at = pc;
    info.back = back;
    info.counted = code[pc] == ro_push_fail_count_vec ? TRUE : FALSE;
    if (info.counted != FALSE) {
      info.minimum = static_cast<uint16_t>(re_read_count(code, pc + 3));
      info.maximum = static_cast<uint16_t>(re_read_count(code, pc + 5));
    }
    info.body_chooses = FALSE;
    for (progptr_t in = pc + re_instruction_length(code, pc); in < back;
         in += re_instruction_length(code, in)) {
      if (is_loop_opcode(code[in])) info.body_chooses = TRUE;
    }
    ++loops;
  }
  program->loop_count = loops;
  // A counted loop that is not found keeps its count in the spare slot,
  // which is always saved.
  program->loop_info[loops].at = -1;
  program->loop_info[loops].body_chooses = TRUE;
  for (progptr_t pc = 0; pc < length; pc += re_instruction_length(code, pc)) {
    if (!is_list_opcode(code[pc])) continue;
    unsigned char* set = program->sets + 256 * program->side[pc];
    const unsigned char accept = code[pc] == ro_select ? 1 : 0;
    std::memset(set + 1, 1 - accept, 255);
    for (int i = 0; i < code[pc + 1]; ++i) set[code[pc + 2 + i]] = accept;
    set[0] = 0;
  }
}

// Collects the bytes with which a match can begin and whether one can end
// without consuming anything, by following every way through the code
// until it consumes. A loop entered afresh takes its body first when it has
// a minimum; a back jump reached without consuming ends its loop, as the
// machine does with a repetition that consumed nothing.
void find_start(const re_prog_t* program, re_start_info& info) {
  const unsigned char* code = static_cast<unsigned char*>(program->code.data);
  std::memset(&info, 0, sizeof info);
  std::vector<unsigned char>& seen = scratch_marks;
  seen.assign(static_cast<std::size_t>(program->code_length), 0);
  std::vector<progptr_t>& work = scratch_work;
  work.assign(1, 0);
  auto all_but = [&info](const unsigned char* list, int n, bool newline_too) {
    unsigned char excluded[256] = {};
    for (int i = 0; i < n; ++i) excluded[list[i]] = 1;
    if (newline_too) excluded[10] = 1;
    for (int b = 1; b < 256; ++b) {
      if (excluded[b] == 0) info.first[b] = 1;
    }
  };
  while (!work.empty()) {
    const progptr_t pc = work.back();
    work.pop_back();
    if (pc < 0 || pc >= program->code_length || seen[static_cast<std::size_t>(pc)] != 0) {
      continue;
    }
    seen[static_cast<std::size_t>(pc)] = 1;
    switch (code[pc]) {
      case ro_end:
        info.nullable = 1;
        break;
      case ro_string_match:
        info.first[code[pc + 2]] = 1;
        break;
      case ro_match_any:
        all_but(nullptr, 0, true);
        break;
      case ro_select:
        for (int i = 0; i < code[pc + 1]; ++i) info.first[code[pc + 2 + i]] = 1;
        break;
      case ro_not_select:
        all_but(code + pc + 2, code[pc + 1], false);
        break;
      case ro_end_of_line:  // a newline, or nothing at the subject's end
        info.first[10] = 1;  // newline
        info.first[0] = 1;
        break;
      case ro_start_of_line:
        work.push_back(pc + 1);
        break;
      case ro_start_register:
      case ro_end_register:
        work.push_back(pc + 2);
        break;
      case ro_match_register:  // a failed way may have captured any text
        all_but(nullptr, 0, false);
        work.push_back(pc + 2);
        break;
      case ro_goto:
        if (program->side[pc] >= 0) {  // a back jump: its loop ends
          work.push_back(pc + 3);
        } else {
          work.push_back(pc + re_read_distance(code, pc + 1));
        }
        break;
      case ro_push_fail_vec:
        work.push_back(pc + re_read_distance(code, pc + 1));
        work.push_back(pc + 3);
        break;
      case ro_push_fail_count_vec: {
        const uint32_t minimum = re_read_count(code, pc + 3);
        const uint32_t maximum = re_read_count(code, pc + 5);
        if (maximum == 0 || minimum == 0) {
          work.push_back(pc + re_read_distance(code, pc + 1));
        }
        if (maximum != 0) work.push_back(pc + 7);
        break;
      }
      default:  // no instruction: let the machine meet it
        std::memset(info.first, 1, sizeof info.first);
        info.nullable = 1;
        break;
    }
  }
}

// The start facts in use, by hash; a bucket's chain is short, since a
// profile's programs share a few dozen of them.
std::vector<re_shared_start*> start_buckets;
std::size_t start_count = 0;

// Cheap to compute; equal hashes are compared in full.
uint64_t hash_start(const re_start_info& info) {
  uint64_t h = info.nullable;
  for (std::size_t i = 0; i < sizeof info.first; i += 8) {
    uint64_t word;
    std::memcpy(&word, info.first + i, 8);
    h = ((h << 7) | (h >> 57)) ^ word;
  }
  h *= 0x9E3779B97F4A7C15u;
  return h ^ (h >> 32);
}

// The shared copy of `info`, made when it is new; null when memory runs
// out. Throws std::bad_alloc when the table cannot grow.
re_shared_start* share_start(const re_start_info& info) {
  if (start_buckets.empty()) start_buckets.assign(64, nullptr);
  const uint64_t h = hash_start(info);
  for (re_shared_start* s = start_buckets[h % start_buckets.size()];
       s != nullptr; s = s->next) {
    if (s->hash == h && std::memcmp(&s->info, &info, sizeof info) == 0) {
      ++s->users;
      return s;
    }
  }
  if (start_count >= start_buckets.size()) {
    std::vector<re_shared_start*> grown(2 * start_buckets.size(), nullptr);
    for (re_shared_start* head : start_buckets) {
      while (head != nullptr) {
        re_shared_start* next = head->next;
        re_shared_start*& bucket = grown[head->hash % grown.size()];
        head->next = bucket;
        bucket = head;
        head = next;
      }
    }
    start_buckets.swap(grown);
  }
  re_shared_start* s =
      static_cast<re_shared_start*>(std::malloc(sizeof(re_shared_start)));
  if (s == nullptr) return nullptr;
  s->info = info;
  s->users = 1;
  s->hash = h;
  re_shared_start*& bucket = start_buckets[h % start_buckets.size()];
  s->next = bucket;
  bucket = s;
  ++start_count;
  return s;
}

// Makes the program of the finished code: one block holds the record,
// the loop facts, the side table and the lists' tables; the code is a
// copy of exactly the bytes compiled; the start facts are shared; the
// prefix table and the memo layout are made here too, so that searches
// only read the program. The default scratch is made by the first search
// that needs it. Null when memory runs out.
re_prog_t* new_program(const compiler& c, progptr_t length) {
  const unsigned char* code = static_cast<const unsigned char*>(c.code->data);
  const derived_sizes sizes = size_derived(code, length);
  static_assert(sizeof(re_prog_t) % alignof(re_loop_info) == 0);
  static_assert(sizeof(re_loop_info) % alignof(int32_t) == 0);
  const std::size_t loops_bytes = sizes.loop_slots * sizeof(re_loop_info);
  const std::size_t side_bytes = static_cast<std::size_t>(length) * sizeof(int32_t);
  unsigned char* block = static_cast<unsigned char*>(std::calloc(
      1, sizeof(re_prog_t) + loops_bytes + side_bytes + 256 * sizes.lists));
  if (block == nullptr) return nullptr;
  re_prog_t* program = reinterpret_cast<re_prog_t*>(block);
  program->loop_info = reinterpret_cast<re_loop_info*>(block + sizeof(re_prog_t));
  program->side = reinterpret_cast<int32_t*>(block + sizeof(re_prog_t) + loops_bytes);
  program->sets = block + sizeof(re_prog_t) + loops_bytes + side_bytes;
  program->initialised_table = FALSE;
  program->table = nullptr;
  program->start_of_line_only = c.start_of_line_only ? TRUE : FALSE;
  program->code_length = length;
  if (sdynarray_create(&program->code) == nullptr) {
    std::free(block);
    return nullptr;
  }
  if (sdynarray_write(&program->code, code, 0, static_cast<std::size_t>(length)) ==
      FALSE) {
    re_destroy(program);
    return nullptr;
  }
  try {
    find_loops(program);
    re_start_info info;
    find_start(program, info);
    program->start_info = share_start(info);
  } catch (const std::bad_alloc&) {
    re_destroy(program);
    return nullptr;
  }
  if (program->start_info == nullptr || !re_make_memo_layout(program)) {
    re_destroy(program);
    return nullptr;
  }
  // An unanchored search skips to the literal prefix: with memchr when it
  // is one byte, with a table made at the first such search (machine.cpp)
  // when it is longer.
  if (code[0] == ro_string_match) program->initialised_table = TRUE;
  program->literal =
      code[0] == ro_string_match && code[2 + code[1]] == ro_end ? TRUE : FALSE;
  re_find_shape(program);
  return program;
}

}  // namespace

void re_release_start(re_shared_start* shared) {
  if (shared == nullptr || --shared->users != 0) return;
  re_shared_start** link = &start_buckets[shared->hash % start_buckets.size()];
  while (*link != shared) link = &(*link)->next;
  *link = shared->next;
  --start_count;
  std::free(shared);
}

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
  return new_program(c, progptr);
}
