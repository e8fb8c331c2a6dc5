// regex/program.h -- the byte code of a compiled pattern and the record that
// carries it. Private to regex/: only compile.cpp, machine.cpp, dump.cpp and
// the module's own tests, benchmark and fuzz target include it.
//
// Locations in the code and positions in subjects are offsets, never
// pointers: the code buffer moves while the compiler grows it, and the
// machine's stacks move while they grow.
#ifndef VELTO_REGEX_PROGRAM_H_
#define VELTO_REGEX_PROGRAM_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "dynarray/dynarray.h"
#include "regex/regex.h"

using progptr_t = int32_t;  // location in the code, bytes from its first
using locn_t = int32_t;     // absolute jump target

// One instruction is an opcode byte and its operands, packed without
// alignment. Jump distances are signed 16-bit, high byte first, counted from
// the instruction's own opcode byte; counts are unsigned 16-bit, high first.
enum regmach_opcode_enum : unsigned char {
  ro_not_used = 0,             // never stored; store_goto's "keep the opcode"
  ro_string_match = 1,         // count (1..255), then that many bytes
  ro_start_of_line = 2,        // at offset 0 or behind a newline
  ro_end_of_line = 3,          // consumes a newline, or holds at the end
  ro_goto = 4,                 // distance (2)
  ro_push_fail_vec = 5,        // distance (2) to the other way
  ro_push_fail_count_vec = 6,  // distance (2) to the exit, minimum (2), maximum (2)
  ro_match_any = 7,            // any byte but a newline
  ro_start_register = 8,       // register number (1)
  ro_end_register = 9,         // register number (1)
  ro_select = 10,              // count (1..255), then that many list bytes
  ro_not_select = 11,          // count (1..255), then that many list bytes
  ro_match_register = 12,      // register number (1)
  ro_end = 13,                 // last instruction of every program
};
using opcode_t = regmach_opcode_enum;

constexpr int re_registers = 10;  // registers 0..9; 1..8 are ever captured

// One saved choice of the machine. Resuming restores the subject position
// and unwinds the loop trail to its height at the push, so every loop's
// count and iteration start are back to what they were then. A loop of
// one byte (`[^<]*`) taken at a stretch saves its choices as one entry:
// resuming takes its highest offset and leaves the entry with `run` one
// less, until the last of them. Packed to four bytes: the stack may hold
// an entry per byte of a long line, and 20 bytes an entry is what it needs.
#pragma pack(push, 4)
struct run_stack_struct {
  progptr_t destination;  // where to resume
  uint32_t trail;         // height of the loop trail at the push
  uint32_t run;           // choices left below `string`, one offset apart
  std::ptrdiff_t string;  // subject offset to resume at
};
#pragma pack(pop)
using run_stack_t = run_stack_struct;
static_assert(sizeof(run_stack_t) == 20);

// The state of one loop of the program. Each loop has its own, so an inner
// loop never disturbs the count of an outer one.
struct loop_state_struct {
  uint32_t count;             // repetitions begun (counted loops)
  std::ptrdiff_t iter_start;  // subject offset where this repetition began
};
using loop_state_t = loop_state_struct;

// An entry of the loop trail: the state a loop had before the machine
// changed it, put back when the machine backtracks over the change. The
// state's fields are laid out here one by one, so an entry takes 16 bytes.
struct loop_trail_struct {
  int32_t slot;
  uint32_t count;
  std::ptrdiff_t iter_start;
};
using loop_trail_t = loop_trail_struct;

// A stretch a one-byte loop took: its element matched every byte from
// `from` up to `end` and not the byte at `end`.
struct re_stretch {
  std::ptrdiff_t from;
  std::ptrdiff_t end;
};

// What a search changes: the registers of the latest search, the two
// stacks, the loop states and the memo. A caller's scratch (re_scratch_create)
// serves any number of programs, one search at a time; a program's own
// default scratch serves re_search and re_search_unanchored and keeps the
// registers for re_read_register. Nothing in here is ever read by another
// search, so searches through different scratches may run at once.
struct re_scratch_struct {
  const unsigned char* string;      // first byte of the latest attempt
  bool_t active[re_registers];      // register captured in the latest search
  std::size_t start[re_registers];  // a register's start offset in `string`
  std::size_t end[re_registers];    // one past its end (0 while open)
  dynarray_t run_stack;             // run_stack_t; no storage before a push
  dynarray_t trail;                 // loop_trail_t, likewise
  loop_state_t* loops;              // loop states of the program searched
  re_stretch* stretches;            // per loop, the latest stretch taken
  std::size_t loop_room;            // slots in `loops` and `stretches`
  uint16_t* memo;                   // memo rows, one per subject offset
  std::size_t memo_room;            // entries in `memo`
  bool memo_on;                     // the current search's memo has started
  std::size_t memo_rows;            // rows it has cleared
  uint64_t memo_countdown;          // steps before it starts
  std::ptrdiff_t memo_length;       // the subject's length, from its start
  uint64_t memo_taken;              // steps of the search's earlier attempts
  const unsigned char* line;        // re_search_line_with: the line, program
  const re_prog_t* line_program;    //   and offset of the latest search, when
  std::ptrdiff_t line_offset;       //   it failed and its memo may serve on
  bool keep_registers;              // registers are recorded for reading:
                                    // a program's default scratch
  bool fast_paths;                  // tests: false runs the plain machine
  uint64_t memo_after;              // steps of an attempt before the memo
  uint64_t step_limit;              // steps of a search; 0: no bound
  bool search_fast;                 // the current search's settings
  uint64_t search_limit;
  uint64_t steps_left;              // of the current search, when bounded
  bool limit_reached;               // the latest search was cut
  uint64_t limit_cuts;              // searches cut since the limit was set
  bool search_limited;              // the current search is bounded,
  bool search_budgeted;             //   by the budget among others
  re_budget* budget;                // re_scratch_set_budget; or null
};

// What the compiler knows about one loop of the program.
struct re_loop_info {
  progptr_t at;          // its ro_push_fail_vec or ro_push_fail_count_vec
  progptr_t back;        // its back jump
  bool_t counted;        // a ro_push_fail_count_vec
  bool_t body_chooses;   // its element holds a choice of its own: only then
                         // can backtracking resume inside the element, so
                         // only then is the loop's state saved on the trail
  uint16_t minimum;      // counted loops: the operands
  uint16_t maximum;
  bool_t unbounded;      // counted loops: no upper bound (re_unbounded)
};

// A choice instruction whose failures the memo records (memo_point), and
// the layout of a memo row. A state of the machine at a choice is the
// choice, the subject offset and the counts of the counted loops still to
// be read from there on (the loops around it and the choice's own); the
// loops around it must each have begun their repetition before the offset,
// or the state is not recorded.
struct re_memo_point {
  int32_t base;       // its first entry in a row: a mark, then one count
                      // per loop of `counted`; or, with `classes`, a set
  int32_t first;      // its loops in re_memo_layout::loops from here on:
  int32_t enclosing;  //   the loops around it,
  int32_t counted;    //   then the counted ones among them and its own
  int32_t classes;    // when the counts of `counted` fall into at most
                      // re_memo_set_bits classes together, their number:
                      // the entries are then a set of the classes that
                      // failed, one bit each; else 0
};
constexpr int32_t re_memo_set_bits = 256;

struct re_memo_layout {
  int32_t row;            // entries per subject offset
  bool_t bounded;         // every point's states are told apart (no point
                          // keeps exact counts of counted loops past the
                          // classes a set holds), so the memo bounds the
                          // search by program size x offsets
  int32_t* point_at;      // per location: its memo point, or -1
  re_memo_point* points;
  int32_t* loops;         // loop slots, as the points say
};

// The facts of re_start_info, shared by every program that has the same:
// a profile's markers mostly begin with one of a few bytes.
struct re_shared_start {
  re_start_info info;
  uint32_t users;            // programs pointing here
  uint64_t hash;             // of info
  re_shared_start* next;     // next of the same hash bucket
};

// A compiled pattern. Made by re_compile, owned by the caller until
// re_destroy. Nothing of it changes after compilation but its default
// scratch, so searches through callers' scratches only read it. The
// record, the loop facts, the side table and the lists' tables are one
// block, freed with the record; the code, the prefix table and the memo
// layout have storage of their own, the start facts are shared, and the
// default scratch is made by the first search that needs it. re_share
// adds an owner, and the last owner's re_destroy frees the program.
struct re_prog_struct {
  sdynarray_t code;                    // the program; ends with its one ro_end
  bool_t start_of_line_only;           // the pattern begins with '^'
  bool_t initialised_table;            // the code begins with a literal
  mutable void_ptr_t table;            // srh_prog_t of that literal (two bytes or
                                       // more), made by the first unanchored search;
                                       // read and set atomically

  progptr_t code_length;               // bytes of code, ro_end included
  bool_t literal;                      // code is one ro_string_match and ro_end
  int32_t loop_count;                  // loops in the code
  re_shared_start* start_info;         // where a match can begin
  int32_t* side;                       // per location: the loop slot of a loop
                                       // instruction and of its back jump, the
                                       // set of a list instruction, else -1
  unsigned char* sets;                 // 256 bytes per list: 1 where a byte
                                       // other than NUL is accepted
  re_loop_info* loop_info;             // loop_count + 1 slots (the last spare)
  re_memo_layout* memo;                // null where the memo cannot serve: a
                                       // back reference reads registers
  re_scratch_t* scratch;               // default scratch; null before its use
  unsigned char* pattern;              // the pattern's text where a budget
                                       // bounds its searches (re_budgeted)
  re_shape shape;                      // what a match is (re_find_shape)
  uint32_t users;                      // owners: re_compile's and re_share's
};

// Whether the scratch searches of the program draw on a budget: where the
// memo cannot serve (a back reference) or cannot bound them (counted loops
// whose counts it must keep exactly).
inline bool re_budgeted(const re_prog_t* program) {
  return program->memo == nullptr || program->memo->bounded == FALSE;
}

// The program record of the finished code[0, length) (ro_end included),
// which is copied: its loops, lists, start facts, memo layout and shape
// worked out. Null when memory runs out. (finish.cpp, the compiler's last
// step.)
re_prog_t* re_finish_program(const unsigned char* code, progptr_t length,
                             bool start_of_line_only);

// Gives up a program's use of its shared start facts (nothing for null);
// the last user frees them.
void re_release_start(re_shared_start* shared);

// Works out program->shape from the finished code, the lists' tables and
// the start facts; the compiler's last step.
void re_find_shape(re_prog_t* program);

// Makes program->memo from the finished code and loop facts (null where the
// memo cannot serve); false when memory runs out.
bool re_make_memo_layout(re_prog_t* program);

// Runs the program on one attempt beginning at `string`, in `scratch`:
// the number of bytes matched, or -1 (also when a step limit or budget
// cuts the search). Registers are recorded when `registers` is set;
// otherwise the memo may serve. `from` is the attempt's offset in the
// search's subject. (machine.cpp; the searches of search.cpp call it.)
std::ptrdiff_t re_run_attempt(re_scratch_t* scratch, const re_prog_t* program,
                              const unsigned char* string, std::ptrdiff_t from, bool registers);

// Whether the machine, at memo point `point` and offset `offset` of its
// attempt (`row` of the search's subject), is in a state that already
// failed in this search; records the state when it is not. own_count is a
// counted choice's own count as the instruction reads it, UINT32_MAX for
// other choices. Throws std::bad_alloc when the memo cannot grow.
bool re_memo_failed_before(re_scratch_t* scratch, const re_prog_t* program,
                           int32_t point, std::ptrdiff_t offset, std::ptrdiff_t row,
                           uint32_t own_count);

// Reads the signed 16-bit distance at location at (high byte first).
inline int32_t re_read_distance(const unsigned char* code, progptr_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>((code[at] << 8) | code[at + 1]));
}

// Reads the unsigned 16-bit count at location at (high byte first).
inline uint32_t re_read_count(const unsigned char* code, progptr_t at) {
  return static_cast<uint32_t>((code[at] << 8) | code[at + 1]);
}

// Whether a counted loop with these operands has no upper bound: '+' and
// '{m,}' store the largest count, 65535, as their maximum, and the loop
// then repeats as long as its element matches. The count the byte code
// holds cannot tell '{m,65535}' from '{m,}', so that one has none either;
// '{65535}' (and '{65535,}') is exactly 65535 repetitions.
constexpr uint32_t re_largest_count = 65535;
inline bool re_unbounded(uint32_t minimum, uint32_t maximum) {
  return maximum == re_largest_count && minimum < re_largest_count;
}

// Length in bytes of the instruction at location at.
int32_t re_instruction_length(const unsigned char* code, progptr_t at);

// Tests only: a listing of the program, one instruction a line. No test
// asserts on its text; it is printed when a comparison of bytes fails.
std::string re_dump(const re_prog_t* program);

// Internal settings of a scratch. The step limit bounds the machine's
// steps per search (0, the default: no bound): a search over it ends with
// no match, re_scratch_step_limit_reached tells so, and
// re_scratch_step_limit_cuts counts the searches cut since the limit was
// set. memo_after is the number of steps a search takes before the memo
// starts (tests set 0 to run it from the first step, or UINT64_MAX to
// never run it).
void re_scratch_set_step_limit(re_scratch_t* scratch, uint64_t steps);
bool re_scratch_step_limit_reached(const re_scratch_t* scratch);
uint64_t re_scratch_step_limit_cuts(const re_scratch_t* scratch);
void re_scratch_set_memo_after(re_scratch_t* scratch, uint64_t steps);

// The program's default scratch, made when missing (nullptr when memory
// runs out): tests set its knobs for re_search and re_search_unanchored.
re_scratch_t* re_default_scratch(re_prog_t* program);

// Bytes the scratch's stacks hold now (tests and measurements).
std::size_t re_scratch_stack_bytes(const re_scratch_t* scratch);

// Transitional: the settings of every program's default scratch, for the
// counter's fuzz targets until they pass a scratch of their own. They are
// read when a default scratch starts a search, never by re_search_with.
void re_set_step_limit(uint64_t steps);
bool re_step_limit_reached();
uint64_t re_step_limit_cuts();

#endif  // VELTO_REGEX_PROGRAM_H_
