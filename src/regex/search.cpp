// regex/search.cpp -- the searches around the machine: a scratch's set-up,
// the fast answers that need no attempt, the prefix skip of unanchored
// searches, the budget, and the library's search calls.
#include <cstdlib>
#include <cstring>
#include <new>

#include "regex/program.h"
#include "regex/regex.h"
#include "srchstr/srchstr.h"

namespace {

// The settings every default scratch takes at the start of a search.
bool default_fast_paths = true;
uint64_t default_step_limit = 0;
bool default_limit_reached = false;
uint64_t default_limit_cuts = 0;

// Steps a search takes before the memo starts, unless a test says
// otherwise: ordinary searches end long before and never pay for it.
constexpr uint64_t memo_after_steps = 4096;

void clear_registers(re_scratch_t* scratch) {
  std::memset(scratch->active, 0, sizeof scratch->active);
}

// Gives the scratch a loop state and a stretch for every loop of the
// program (grow_loops when it has too few).
void grow_loops(re_scratch_t* scratch, const re_prog_t* program) {
  const std::size_t slots = static_cast<std::size_t>(program->loop_count) + 1;
  void* grown = std::realloc(scratch->loops, slots * sizeof(loop_state_t));
  if (grown == nullptr) throw std::bad_alloc();
  scratch->loops = static_cast<loop_state_t*>(grown);
  std::memset(scratch->loops + scratch->loop_room, 0,
              (slots - scratch->loop_room) * sizeof(loop_state_t));
  grown = std::realloc(scratch->stretches, slots * sizeof(re_stretch));
  if (grown == nullptr) throw std::bad_alloc();
  scratch->stretches = static_cast<re_stretch*>(grown);
  scratch->loop_room = slots;
}

[[gnu::always_inline]] inline void ready_loops(re_scratch_t* scratch, const re_prog_t* program) {
  if (static_cast<std::size_t>(program->loop_count) + 1 > scratch->loop_room) {
    grow_loops(scratch, program);
  }
}

// A program that is one literal string matches by comparison alone.
std::ptrdiff_t literal_match(const re_prog_t* program, const unsigned char* string) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const int n = code[1];
  for (int i = 0; i < n; ++i) {
    if (string[i] != code[2 + i]) return -1;
  }
  return n;
}

// May a match begin at `s`? False only where none can.
bool may_start(const re_prog_t* program, const unsigned char* s) {
  const re_start_info& info = program->start_info->info;
  return info.nullable != 0 || info.first[*s] != 0;
}

// One attempt at p for the searches: the scratch's `string` is p, and the
// fast paths answer where they can without running the machine.
std::ptrdiff_t attempt(re_scratch_t* scratch, const re_prog_t* program, const unsigned char* p,
                       std::ptrdiff_t from, bool registers) {
  scratch->string = p;
  if (scratch->search_fast) {
    if (!may_start(program, p)) return -1;
    if (program->literal != FALSE) return literal_match(program, p);
  }
  return re_run_attempt(scratch, program, p, from, registers);
}

// Readies the scratch for one search of the program, with a new memo
// unless `keep_memo`. A default scratch also follows the settings of all
// default scratches.
[[gnu::always_inline]] inline void start_search(re_scratch_t* scratch, const re_prog_t* program,
                                                bool keep_memo = false) {
  const bool defaults = scratch->keep_registers;
  scratch->search_fast = scratch->fast_paths && (!defaults || default_fast_paths);
  scratch->search_limit =
      defaults && default_step_limit != 0 ? default_step_limit : scratch->step_limit;
  scratch->search_limited = scratch->search_limit != 0;
  // Searches that read registers have no memo, and some counted loops
  // leave the memo unable to bound a search: a budget bounds them all.
  scratch->search_budgeted = false;
  if (scratch->budget != nullptr && re_budgeted(program) && !defaults) {
    scratch->search_budgeted = true;
    const uint64_t left = scratch->budget->left;
    if (!scratch->search_limited || left < scratch->search_limit) {
      scratch->search_limit = left;
      scratch->search_limited = true;
    }
  }
  scratch->steps_left = scratch->search_limit;
  scratch->line = nullptr;
  if (!keep_memo) {
    scratch->memo_on = false;
    scratch->memo_rows = 0;
    scratch->memo_countdown = scratch->memo_after;
    scratch->memo_length = -1;
    scratch->memo_taken = 0;
  }
  scratch->limit_reached = false;
  clear_registers(scratch);
  ready_loops(scratch, program);
}

// The prefix table of a program whose literal prefix is two bytes or more,
// made by the first unanchored search that needs it: few programs are ever
// searched so (continuation and view indicators), and a table costs 2 KB.
// Several threads may make one at once; one table is kept, the others go.
// Null when memory runs out: the search then goes without skipping.
const srh_prog_t* prefix_table(const re_prog_t* program) {
  void* table = __atomic_load_n(&program->table, __ATOMIC_ACQUIRE);
  if (table != nullptr) return static_cast<const srh_prog_t*>(table);
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  srh_prog_t* made = srh_compile(code + 2, code[1]);
  if (made == nullptr) return nullptr;
  void* none = nullptr;
  if (__atomic_compare_exchange_n(&program->table, &none, made, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    return made;
  }
  srh_destroy(made);
  return static_cast<const srh_prog_t*>(none);
}

// The first occurrence of the literal prefix at or behind string, whose
// terminating NUL lies at `end`, or null when it does not occur; *exact is
// false when it could not be looked for (string itself is returned).
const unsigned char* re_skip_early_exact(const re_prog_t* program, const unsigned char* string,
                                         const unsigned char* end, bool* exact) {
  *exact = true;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  if (code[1] == 1) {
    const void* at = std::memchr(string, code[2], static_cast<std::size_t>(end - string));
    return static_cast<const unsigned char*>(at);
  }
  const srh_prog_t* table = prefix_table(program);
  if (table == nullptr) {
    *exact = false;
    return string;
  }
  const std::ptrdiff_t found = srh_search(table, string, static_cast<std::size_t>(end - string));
  return found == -1 ? nullptr : string + found;
}

// A search records registers when its caller reads them, or when the
// program reads them itself (a back reference: the memo cannot serve).
std::ptrdiff_t anchored(re_scratch_t* scratch, const re_prog_t* program,
                        const unsigned char* string, bool registers) {
  registers = registers || program->memo == nullptr;
  start_search(scratch, program);
  return attempt(scratch, program, string, 0, registers);
}

std::ptrdiff_t unanchored(re_scratch_t* scratch, const re_prog_t* program,
                          const unsigned char* string, std::ptrdiff_t* offset, bool registers) {
  registers = registers || program->memo == nullptr;
  start_search(scratch, program);
  const bool fast_paths = scratch->search_fast;
  auto found = [&](const unsigned char* p, std::ptrdiff_t result) {
    if (offset != nullptr) *offset = p == nullptr ? -1 : p - string;
    return result;
  };

  if (program->start_of_line_only != FALSE) {
    // At the subject's start and behind each newline that is not its last
    // byte.
    const unsigned char* p = string;
    for (;;) {
      const std::ptrdiff_t result = attempt(scratch, program, p, p - string, registers);
      if (result != -1) return found(p, result);
      if (scratch->limit_reached) break;
      const unsigned char* newline = reinterpret_cast<const unsigned char*>(
          std::strchr(reinterpret_cast<const char*>(p), '\n'));
      if (newline == nullptr || newline[1] == 0) break;
      p = newline + 1;
    }
    return found(nullptr, -1);
  }

  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const unsigned char* end = string + std::strlen(reinterpret_cast<const char*>(string));
  // The subject's terminating NUL is tried only when it is also its start.
  const unsigned char* p = string;
  for (; p == string || p < end; ++p) {
    if (program->initialised_table != FALSE) {
      bool exact = true;
      p = re_skip_early_exact(program, p, end, &exact);
      if (p == nullptr) break;
      if (fast_paths && program->literal != FALSE && exact) {
        scratch->string = p;
        return found(p, code[1]);
      }
    } else if (fast_paths && program->start_info->info.nullable == 0) {
      // Skip the bytes with which no match begins.
      const unsigned char* first = program->start_info->info.first;
      while (p < end && first[*p] == 0) ++p;
      if (p == end && (p != string || first[0] == 0)) break;
    }
    const std::ptrdiff_t result = attempt(scratch, program, p, p - string, registers);
    if (result != -1) return found(p, result);
    if (scratch->limit_reached) break;
  }
  return found(nullptr, -1);
}

// The program's default scratch, made at its first use. Throws
// std::bad_alloc when it cannot be made.
re_scratch_t* default_scratch(re_prog_t* program) {
  if (program->scratch == nullptr) {
    program->scratch = re_scratch_create();
    if (program->scratch == nullptr) throw std::bad_alloc();
    program->scratch->keep_registers = true;
  }
  return program->scratch;
}

// Charges a budgeted search's steps to the budget, and notes the first
// program it cut.
std::ptrdiff_t charge(re_scratch_t* scratch, const re_prog_t* program, std::ptrdiff_t result) {
  if (!scratch->search_budgeted) return result;
  re_budget* budget = scratch->budget;
  budget->left -= scratch->search_limit - scratch->steps_left;
  if (scratch->limit_reached && budget->cut == nullptr) budget->cut = program;
  return result;
}

// Passes a default scratch's cut on to the default settings' record.
std::ptrdiff_t note_cut(const re_scratch_t* scratch, std::ptrdiff_t result) {
  default_limit_reached = scratch->limit_reached;
  if (scratch->limit_reached) ++default_limit_cuts;
  return result;
}

}  // namespace

re_scratch_t* re_scratch_create() {
  re_scratch_t* scratch = static_cast<re_scratch_t*>(std::calloc(1, sizeof(re_scratch_t)));
  if (scratch == nullptr) return nullptr;
  scratch->fast_paths = true;
  scratch->memo_after = memo_after_steps;
  return scratch;
}

void re_scratch_destroy(re_scratch_t* scratch) {
  if (scratch == nullptr) return;
  dynarray_destroy(&scratch->run_stack);
  dynarray_destroy(&scratch->trail);
  std::free(scratch->loops);
  std::free(scratch->stretches);
  std::free(scratch->memo);
  std::free(scratch);
}

void re_scratch_set_fast_paths(re_scratch_t* scratch, bool on) { scratch->fast_paths = on; }

void re_scratch_set_step_limit(re_scratch_t* scratch, uint64_t steps) {
  scratch->step_limit = steps;
  scratch->limit_cuts = 0;
}

bool re_scratch_step_limit_reached(const re_scratch_t* scratch) { return scratch->limit_reached; }

uint64_t re_scratch_step_limit_cuts(const re_scratch_t* scratch) { return scratch->limit_cuts; }

void re_scratch_set_memo_after(re_scratch_t* scratch, uint64_t steps) {
  scratch->memo_after = steps;
}

std::size_t re_scratch_stack_bytes(const re_scratch_t* scratch) {
  return scratch->run_stack.array.length + scratch->trail.array.length;
}

re_scratch_t* re_default_scratch(re_prog_t* program) {
  try {
    return default_scratch(program);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void re_set_fast_paths(bool on) { default_fast_paths = on; }

void re_set_step_limit(uint64_t steps) {
  default_step_limit = steps;
  default_limit_cuts = 0;
}

uint64_t re_step_limit_cuts() { return default_limit_cuts; }

bool re_step_limit_reached() { return default_limit_reached; }

const re_start_info* re_start(const re_prog_t* program) {
  return program == nullptr ? nullptr : &program->start_info->info;
}

std::ptrdiff_t re_search_with(re_scratch_t* scratch, const re_prog_t* program,
                              const unsigned char* string) {
  if (program == nullptr) return -1;
  return charge(scratch, program, anchored(scratch, program, string, false));
}

std::ptrdiff_t re_search_line_with(re_scratch_t* scratch, const re_prog_t* program,
                                   const unsigned char* line, std::ptrdiff_t offset) {
  if (program == nullptr) return -1;
  const bool registers = program->memo == nullptr;
  const bool keep = !registers && scratch->line == line && scratch->line_program == program &&
                    scratch->line_offset < offset;
  start_search(scratch, program, keep);
  const std::ptrdiff_t result = attempt(scratch, program, line + offset, offset, registers);
  if (result == -1 && !scratch->limit_reached) {
    scratch->line = line;
    scratch->line_program = program;
    scratch->line_offset = offset;
  }
  return charge(scratch, program, result);
}

void re_scratch_set_budget(re_scratch_t* scratch, re_budget* budget) { scratch->budget = budget; }

re_budget* re_scratch_budget(const re_scratch_t* scratch) { return scratch->budget; }

const unsigned char* re_pattern(const re_prog_t* program) {
  return program == nullptr ? nullptr : program->pattern;
}

void re_scratch_forget(re_scratch_t* scratch) { scratch->line = nullptr; }

std::ptrdiff_t re_search_unanchored_with(re_scratch_t* scratch, const re_prog_t* program,
                                         const unsigned char* string, std::ptrdiff_t* offset) {
  if (program == nullptr) return -1;
  return charge(scratch, program, unanchored(scratch, program, string, offset, false));
}

std::ptrdiff_t re_search(re_prog_t* program, const unsigned char* string) {
  if (program == nullptr) return -1;
  re_scratch_t* scratch = default_scratch(program);
  return note_cut(scratch, anchored(scratch, program, string, true));
}

std::ptrdiff_t re_search_unanchored(re_prog_t* program, const unsigned char* string,
                                    std::ptrdiff_t* offset) {
  if (program == nullptr) return -1;
  re_scratch_t* scratch = default_scratch(program);
  return note_cut(scratch, unanchored(scratch, program, string, offset, true));
}

unsigned char* re_read_register(re_prog_t* program, unsigned char* return_string,
                                std::size_t string_length, std::size_t regnum) {
  if (program == nullptr || program->scratch == nullptr) return nullptr;
  const re_scratch_t* scratch = program->scratch;
  if (regnum >= re_registers || scratch->active[regnum] == FALSE) return nullptr;
  if (scratch->start[regnum] > scratch->end[regnum]) return nullptr;
  const std::size_t length = scratch->end[regnum] - scratch->start[regnum];
  if (return_string != nullptr && length + 1 > string_length) return nullptr;
  if (return_string == nullptr) {
    return_string = static_cast<unsigned char*>(std::malloc(length + 1));
    if (return_string == nullptr) return nullptr;
  }
  std::memcpy(return_string, scratch->string + scratch->start[regnum], length);
  return_string[length] = 0;
  return return_string;
}

void re_destroy(re_prog_t* program) {
  if (program == nullptr || --program->users != 0) return;
  sdynarray_destroy(&program->code);
  if (program->table != nullptr) {
    srh_destroy(static_cast<srh_prog_t*>(program->table));
  }
  std::free(program->memo);
  std::free(program->pattern);
  re_scratch_destroy(program->scratch);
  re_release_start(program->start_info);
  std::free(program);
}
