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
// less, until the last of them.
struct run_stack_struct {
  progptr_t progptr;      // instruction that pushed it (recorded only)
  progptr_t destination;  // where to resume
  uint32_t trail;         // height of the loop trail at the push
  uint32_t run;           // choices left below `string`, one offset apart
  std::ptrdiff_t string;  // subject offset to resume at
};
using run_stack_t = run_stack_struct;

// The state of one loop of the program. Each loop has its own, so an inner
// loop never disturbs the count of an outer one.
struct loop_state_struct {
  uint32_t count;             // repetitions begun (counted loops)
  std::ptrdiff_t iter_start;  // subject offset where this repetition began
};
using loop_state_t = loop_state_struct;

// An entry of the loop trail: the state a loop had before the machine
// changed it, put back when the machine backtracks over the change.
struct loop_trail_struct {
  int32_t slot;
  loop_state_t old;
};
using loop_trail_t = loop_trail_struct;

// What the machine keeps for one program between searches: the offsets of
// the registers and the two stacks. Made by the program's first search, so
// a program that is never searched (most markers of a profile, in a run on
// a few files) costs no room for them.
struct re_search_state {
  std::size_t start[re_registers];  // a register's start offset in `string`
  std::size_t end[re_registers];    // one past its end (0 while open)
  dynarray_t run_stack;             // run_stack_t; no storage before a push
  dynarray_t trail;                 // loop_trail_t, likewise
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
// re_destroy. The code does not change after compilation; the match state
// belongs to the latest search and the prefix table to the first
// unanchored one. The fields behind `table` are derived from the code at
// compile time. The record, the loop states, the side table and the lists'
// tables are one block, freed with the record; the code has storage of its
// own, the start facts are shared, and the search state is made by the
// first search.
struct re_prog_struct {
  sdynarray_t code;                    // the program; ends with its one ro_end
  const unsigned char* string;         // first byte of the latest attempt
  bool_t active[re_registers];         // register captured in the latest search
  bool_t start_of_line_only;           // the pattern begins with '^'
  bool_t initialised_table;            // `table` has been set up
  int32_t imatch_length;               // reserved
  unsigned char* imatch_string;        // reserved
  void_ptr_t table;                    // srh_prog_t of the literal prefix, or null

  progptr_t code_length;               // bytes of code, ro_end included
  bool_t literal;                      // code is one ro_string_match and ro_end
  int32_t loop_count;                  // loops in the code
  re_shared_start* start_info;         // where a match can begin
  int32_t* side;                       // per location: the loop slot of a loop
                                       // instruction and of its back jump, the
                                       // set of a list instruction, else -1
  unsigned char* sets;                 // 256 bytes per list: 1 where a byte
                                       // other than NUL is accepted
  loop_state_t* loops;                 // loop_count + 1 slots (the last spare)
  re_search_state* state;              // null before the first search
  re_shape shape;                      // what a match is (re_find_shape)
};

// Gives up a program's use of its shared start facts (nothing for null);
// the last user frees them.
void re_release_start(re_shared_start* shared);

// Works out program->shape from the finished code, the lists' tables and
// the start facts; the compiler's last step.
void re_find_shape(re_prog_t* program);

// Reads the signed 16-bit distance at location at (high byte first).
inline int32_t re_read_distance(const unsigned char* code, progptr_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>((code[at] << 8) | code[at + 1]));
}

// Reads the unsigned 16-bit count at location at (high byte first).
inline uint32_t re_read_count(const unsigned char* code, progptr_t at) {
  return static_cast<uint32_t>((code[at] << 8) | code[at + 1]);
}

// Length in bytes of the instruction at location at.
int32_t re_instruction_length(const unsigned char* code, progptr_t at);

// Tests only: a listing of the program, one instruction a line. No test
// asserts on its text; it is printed when a comparison of bytes fails.
std::string re_dump(const re_prog_t* program);

// Internal: bounds the machine's steps per search (0, the default: no
// bound). Only the fuzz target sets it, so that patterns whose backtracking
// is exponential in the subject cannot stall the fuzzer; a search over the
// bound ends with no match, and re_step_limit_reached tells so.
// re_step_limit_cuts counts the searches cut so far (setting the limit
// starts it at 0), for callers that run many searches at once.
void re_set_step_limit(uint64_t steps);
bool re_step_limit_reached();
uint64_t re_step_limit_cuts();

#endif  // VELTO_REGEX_PROGRAM_H_
