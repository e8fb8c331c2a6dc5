// regex/machine.cpp -- the backtracking machine and the searches around it.
//
// The machine tries its ways in a fixed order: into a loop's element before
// out of it, the left alternative before the right, and stops at the first
// ro_end it reaches. Registers are written as their instructions run and are
// not undone by backtracking. Loop counts are: every loop has its own state,
// saved on a trail and put back when the machine backtracks over a change.
//
// Stacks live in the program and are reused, so a search allocates nothing
// once they have grown: every offset of every line of a large tree is a
// scan point.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "regex/program.h"
#include "regex/regex.h"
#include "srchstr/srchstr.h"

namespace {

bool fast_paths = true;
uint64_t step_limit = 0;
uint64_t steps_left = 0;  // of the current search, when step_limit is set
bool limit_reached = false;
uint64_t limit_cuts = 0;  // searches cut since the limit was set

void start_steps() {
  steps_left = step_limit;
  limit_reached = false;
}

// sub_re_search's answer when a stack could not grow: the search ends.
constexpr std::ptrdiff_t out_of_memory = -2;

[[noreturn]] void unknown_opcode(int opcode) {
  std::printf("Unknown opcode %x\n", static_cast<unsigned>(opcode));
  std::fflush(stdout);
  throw re_internal_error{opcode};
}

void clear_registers(re_prog_t* program) {
  std::memset(program->active, 0, sizeof program->active);
}

// Makes the program's search state at its first search; false when memory
// runs out, and the search then ends with no match, as when a stack cannot
// grow.
bool ready_state(re_prog_t* program) {
  if (program->state != nullptr) return true;
  program->state =
      static_cast<re_search_state*>(std::calloc(1, sizeof(re_search_state)));
  return program->state != nullptr;
}

// Room for element n of an element array whose storage the machine reads
// and writes directly; creates it on first use (a program that never
// backtracks never has one) and grows it through dynarray_write.
template <typename T>
T* slot_for(dynarray_t* array, std::size_t n) {
  if ((n + 1) * sizeof(T) > array->array.length) {
    if (array->array.data == nullptr &&
        dynarray_create(array, sizeof(T)) == nullptr) {
      return nullptr;
    }
    T blank{};
    if (dynarray_write(array, &blank, n) == FALSE) return nullptr;
  }
  return static_cast<T*>(array->array.data) + n;
}

// When the element of the loop whose body lies in [body, back) is one
// instruction that consumes exactly one byte, the offset behind the longest
// stretch of it from `from`; -1 for any other element. None of them
// matches the subject's terminating NUL, so a stretch ends there at the
// latest.
std::ptrdiff_t one_byte_run(const unsigned char* code, const unsigned char* sets,
                            const int32_t* side, progptr_t body, progptr_t back,
                            const unsigned char* string, std::ptrdiff_t from) {
  std::ptrdiff_t p = from;
  switch (code[body]) {
    case ro_select:
    case ro_not_select: {
      if (body + 2 + code[body + 1] != back) return -1;
      const unsigned char* set = sets + 256 * side[body];
      while (set[string[p]] != 0) ++p;
      return p;
    }
    case ro_match_any:
      if (body + 1 != back) return -1;
      while (string[p] != 0 && string[p] != '\n') ++p;
      return p;
    case ro_string_match: {
      if (code[body + 1] != 1 || body + 3 != back) return -1;
      const unsigned char want = code[body + 2];
      while (string[p] == want) ++p;
      return p;
    }
    default:
      return -1;
  }
}

// Runs the program on one attempt beginning at `string`. Returns the number
// of bytes matched, -1, or out_of_memory.
std::ptrdiff_t sub_re_search(re_prog_t* program, const unsigned char* string) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const int32_t* side = program->side;
  const unsigned char* sets = program->sets;
  loop_state_t* loops = program->loops;
  const int32_t spare = program->loop_count;
  re_search_state* state = program->state;
  dynarray_t* stack = &state->run_stack;
  dynarray_t* trail = &state->trail;

  progptr_t progptr = 0;
  std::ptrdiff_t stringptr = 0;
  std::size_t stackptr = 0;
  std::size_t trailptr = 0;
  int max_regnum = 0;
  bool continued = false;  // arrived at a loop instruction by its back jump

  // Saves loop `slot`'s state before the machine changes it.
  auto log_loop = [&](int32_t slot) -> bool {
    loop_trail_t* entry = slot_for<loop_trail_t>(trail, trailptr);
    if (entry == nullptr) return false;
    entry->slot = slot;
    entry->old = loops[slot];
    ++trailptr;
    return true;
  };
  auto push = [&](progptr_t at, progptr_t destination) -> bool {
    run_stack_t* vector = slot_for<run_stack_t>(stack, stackptr);
    if (vector == nullptr) return false;
    vector->progptr = at;
    vector->destination = destination;
    vector->trail = static_cast<uint32_t>(trailptr);
    vector->run = 0;
    vector->string = stringptr;
    ++stackptr;
    return true;
  };
  // A loop whose element is one byte, taken at a stretch: the element
  // matches from the current offset up to `behind`, and every offset
  // reached was a choice of the way out. Those choices become entries of
  // whole runs; the way out is then taken at `behind`, as the machine
  // would after the element failed there. The loop's own state is not
  // kept: only its back jump reads it, and that is never reached.
  auto push_run = [&](progptr_t at, progptr_t destination,
                      std::ptrdiff_t behind) -> bool {
    constexpr std::ptrdiff_t longest_run = UINT32_MAX;
    for (std::ptrdiff_t low = stringptr; low < behind;) {
      const std::ptrdiff_t high =
          behind - 1 - low > longest_run ? low + longest_run : behind - 1;
      run_stack_t* vector = slot_for<run_stack_t>(stack, stackptr);
      if (vector == nullptr) return false;
      vector->progptr = at;
      vector->destination = destination;
      vector->trail = static_cast<uint32_t>(trailptr);
      vector->run = static_cast<uint32_t>(high - low);
      vector->string = high;
      ++stackptr;
      low = high + 1;
    }
    stringptr = behind;
    return true;
  };

  for (;;) {
    if (step_limit != 0) {
      if (steps_left == 0) {
        limit_reached = true;
        ++limit_cuts;
        break;
      }
      --steps_left;
    }
    bool matched = true;
    const progptr_t at = progptr;
    const unsigned char opcode = code[at];
    switch (opcode) {
      case ro_end:
        return stringptr;
      case ro_string_match: {
        const int n = code[at + 1];
        const unsigned char* want = code + at + 2;
        const unsigned char* have = string + stringptr;
        // The text holds no NUL, so a difference stops at the subject's end.
        for (int i = 0; i < n; ++i) {
          if (have[i] != want[i]) {
            matched = false;
            break;
          }
        }
        if (matched) stringptr += n;
        progptr = at + 2 + n;
        break;
      }
      case ro_match_any: {
        const unsigned char s = string[stringptr];
        if (s == 0 || s == '\n') {
          matched = false;
        } else {
          ++stringptr;
        }
        progptr = at + 1;
        break;
      }
      case ro_start_of_line:
        matched = stringptr == 0 || string[stringptr - 1] == '\n';
        progptr = at + 1;
        break;
      case ro_end_of_line: {
        const unsigned char s = string[stringptr];
        if (s == '\n') {
          ++stringptr;
        } else if (s != 0) {
          matched = false;
        }
        progptr = at + 1;
        break;
      }
      case ro_select:
      case ro_not_select:
        if (fast_paths) {
          if (sets[256 * side[at] + string[stringptr]] != 0) {
            ++stringptr;
          } else {
            matched = false;
          }
        } else {
          const unsigned char s = string[stringptr];
          const int n = code[at + 1];
          bool found = false;
          for (int i = 0; i < n; ++i) {
            if (code[at + 2 + i] == s) {
              found = true;
              break;
            }
          }
          if (s != 0 && found == (opcode == ro_select)) {
            ++stringptr;
          } else {
            matched = false;
          }
        }
        progptr = at + 2 + code[at + 1];
        break;
      case ro_goto: {
        const int32_t slot = side[at];
        if (slot >= 0 && loops[slot].iter_start == stringptr) {
          // The repetition consumed nothing; another would do the same.
          progptr = at + 3;
          continued = false;
        } else {
          progptr = at + re_read_distance(code, at + 1);
          continued = slot >= 0;
        }
        continue;  // keeps `continued` for the loop instruction
      }
      case ro_push_fail_vec: {
        const progptr_t other = at + re_read_distance(code, at + 1);
        const int32_t slot = side[at];
        if (fast_paths && slot >= 0) {
          const std::ptrdiff_t behind =
              one_byte_run(code, sets, side, at + 3, other - 3, string, stringptr);
          if (behind >= 0) {
            if (!push_run(at, other, behind)) return out_of_memory;
            progptr = other;
            break;
          }
        }
        if (!push(at, other)) return out_of_memory;
        if (slot >= 0) {
          if (!log_loop(slot)) return out_of_memory;
          loops[slot].iter_start = stringptr;
        }
        progptr = at + 3;
        break;
      }
      case ro_push_fail_count_vec: {
        const progptr_t exit = at + re_read_distance(code, at + 1);
        const uint32_t minimum = re_read_count(code, at + 3);
        const uint32_t maximum = re_read_count(code, at + 5);
        int32_t slot = side[at];
        if (slot < 0) slot = spare;
        // Entered afresh unless the loop's own back jump led here.
        const uint32_t count = continued ? loops[slot].count : 0;
        if (maximum <= count) {
          progptr = exit;
          break;
        }
        // The way out is saved before the loop changes, so backtracking to
        // it finds the loop as it was before this repetition.
        if (minimum <= count && !push(at, exit)) return out_of_memory;
        if (!log_loop(slot)) return out_of_memory;
        loops[slot].count = count + 1;
        loops[slot].iter_start = stringptr;
        progptr = at + 7;
        break;
      }
      case ro_start_register: {
        const int n = code[at + 1];
        if (n < re_registers) {
          program->active[n] = TRUE;
          state->start[n] = static_cast<std::size_t>(stringptr);
          state->end[n] = 0;
          if (n > max_regnum) max_regnum = n;
        }
        progptr = at + 2;
        break;
      }
      case ro_end_register: {
        const int n = code[at + 1];
        if (n < re_registers) {
          program->active[n] = TRUE;
          state->end[n] = static_cast<std::size_t>(stringptr);
        }
        progptr = at + 2;
        break;
      }
      case ro_match_register: {
        const int n = code[at + 1];
        if (n < re_registers && program->active[n] != FALSE &&
            state->start[n] < state->end[n]) {
          const std::size_t length = state->end[n] - state->start[n];
          const unsigned char* want = string + state->start[n];
          const unsigned char* have = string + stringptr;
          for (std::size_t i = 0; i < length; ++i) {
            if (have[i] != want[i]) {
              matched = false;
              break;
            }
          }
          if (matched) stringptr += static_cast<std::ptrdiff_t>(length);
        }
        progptr = at + 2;
        break;
      }
      default:
        unknown_opcode(opcode);
    }
    continued = false;
    if (matched) continue;
    if (stackptr == 0) break;
    run_stack_t& vector = static_cast<run_stack_t*>(stack->array.data)[stackptr - 1];
    progptr = vector.destination;
    stringptr = vector.string;
    const uint32_t height = vector.trail;
    if (vector.run != 0) {
      --vector.run;
      --vector.string;
    } else {
      --stackptr;
    }
    const loop_trail_t* entries = static_cast<loop_trail_t*>(trail->array.data);
    while (trailptr > height) {
      --trailptr;
      loops[entries[trailptr].slot] = entries[trailptr].old;
    }
  }
  for (int n = max_regnum; n >= 0; --n) program->active[n] = FALSE;
  return -1;
}

// A program that is one literal string matches by comparison alone.
std::ptrdiff_t literal_match(const re_prog_t* program,
                             const unsigned char* string) {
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

// One attempt at p for the searches: the program's `string` is p, and the
// fast paths answer where they can without running the machine.
std::ptrdiff_t attempt(re_prog_t* program, const unsigned char* p) {
  program->string = p;
  if (fast_paths) {
    if (!may_start(program, p)) return -1;
    if (program->literal != FALSE) return literal_match(program, p);
  }
  return sub_re_search(program, p);
}

void re_initialise_table(re_prog_t* program, const unsigned char* searchfor,
                         int32_t length) {
  if (program->initialised_table != FALSE) return;
  program->table = srh_compile(searchfor, static_cast<std::size_t>(length));
  program->initialised_table = TRUE;
}

// The first occurrence of the literal prefix at or behind string, whose
// terminating NUL lies at `end`; string itself without a table; null when
// the prefix does not occur.
const unsigned char* re_skip_early_exact(re_prog_t* program,
                                         const unsigned char* string,
                                         const unsigned char* end) {
  if (program->initialised_table == FALSE || program->table == nullptr) {
    return string;
  }
  const std::ptrdiff_t found =
      srh_search(static_cast<srh_prog_t*>(program->table), string,
                 static_cast<std::size_t>(end - string));
  return found == -1 ? nullptr : string + found;
}

}  // namespace

void re_set_fast_paths(bool on) { fast_paths = on; }

void re_set_step_limit(uint64_t steps) {
  step_limit = steps;
  limit_cuts = 0;
}

uint64_t re_step_limit_cuts() { return limit_cuts; }

bool re_step_limit_reached() { return limit_reached; }

const re_start_info* re_start(const re_prog_t* program) {
  return program == nullptr ? nullptr : &program->start_info->info;
}

std::ptrdiff_t re_search(re_prog_t* program, const unsigned char* string) {
  if (program == nullptr) return -1;
  start_steps();
  clear_registers(program);
  if (!ready_state(program)) return -1;
  const std::ptrdiff_t result = attempt(program, string);
  if (result == out_of_memory) {
    clear_registers(program);
    return -1;
  }
  return result;
}

std::ptrdiff_t re_search_unanchored(re_prog_t* program,
                                    const unsigned char* string,
                                    std::ptrdiff_t* offset) {
  if (program == nullptr) return -1;
  start_steps();
  clear_registers(program);
  if (!ready_state(program)) {
    if (offset != nullptr) *offset = -1;
    return -1;
  }
  auto found = [&](const unsigned char* p, std::ptrdiff_t result) {
    if (result == out_of_memory) {
      clear_registers(program);
      result = -1;
      p = nullptr;
    }
    if (offset != nullptr) *offset = p == nullptr ? -1 : p - string;
    return result;
  };

  if (program->start_of_line_only != FALSE) {
    // At the subject's start and behind each newline that is not its last
    // byte.
    const unsigned char* p = string;
    for (;;) {
      const std::ptrdiff_t result = attempt(program, p);
      if (result != -1) return found(p, result);
      const unsigned char* newline = reinterpret_cast<const unsigned char*>(
          std::strchr(reinterpret_cast<const char*>(p), '\n'));
      if (newline == nullptr || newline[1] == 0) break;
      p = newline + 1;
    }
    return found(nullptr, -1);
  }

  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  if (code[0] == ro_string_match) {
    re_initialise_table(program, code + 2, code[1]);
  } else {
    program->initialised_table = FALSE;
  }
  const unsigned char* end =
      string + std::strlen(reinterpret_cast<const char*>(string));
  // The subject's terminating NUL is tried only when it is also its start.
  const unsigned char* p = string;
  for (; p == string || p < end; ++p) {
    if (program->initialised_table != FALSE) {
      p = re_skip_early_exact(program, p, end);
      if (p == nullptr) break;
      if (fast_paths && program->literal != FALSE && program->table != nullptr) {
        program->string = p;
        return found(p, code[1]);
      }
    } else if (fast_paths && program->start_info->info.nullable == 0) {
      // Skip the bytes with which no match begins.
      const unsigned char* first = program->start_info->info.first;
      while (p < end && first[*p] == 0) ++p;
      if (p == end && (p != string || first[0] == 0)) break;
    }
    const std::ptrdiff_t result = attempt(program, p);
    if (result != -1) return found(p, result);
  }
  return found(nullptr, -1);
}

unsigned char* re_read_register(re_prog_t* program,
                                unsigned char* return_string,
                                std::size_t string_length, std::size_t regnum) {
  if (program == nullptr) return nullptr;
  if (regnum >= re_registers || program->active[regnum] == FALSE) return nullptr;
  const re_search_state* state = program->state;
  if (state->start[regnum] > state->end[regnum]) return nullptr;
  const std::size_t length = state->end[regnum] - state->start[regnum];
  if (return_string != nullptr && length + 1 > string_length) return nullptr;
  if (return_string == nullptr) {
    return_string = static_cast<unsigned char*>(std::malloc(length + 1));
    if (return_string == nullptr) return nullptr;
  }
  std::memcpy(return_string, program->string + state->start[regnum], length);
  return_string[length] = 0;
  return return_string;
}

void re_destroy(re_prog_t* program) {
  if (program == nullptr) return;
  sdynarray_destroy(&program->code);
  if (program->initialised_table != FALSE && program->table != nullptr) {
    srh_destroy(static_cast<srh_prog_t*>(program->table));
  }
  if (program->state != nullptr) {
    dynarray_destroy(&program->state->run_stack);
    dynarray_destroy(&program->state->trail);
    std::free(program->state);
  }
  re_release_start(program->start_info);
  std::free(program);
}
