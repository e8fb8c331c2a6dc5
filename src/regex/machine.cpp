// regex/machine.cpp -- the backtracking machine: one attempt at one offset.
//
// The machine tries its ways in a fixed order: into a loop's element before
// out of it, the left alternative before the right, and stops at the first
// ro_end it reaches. Registers are written as their instructions run and are
// not undone by backtracking. Loop counts are: every loop has its own state,
// saved on a trail and put back when the machine backtracks over a change.
//
// Everything a search changes lives in a scratch (program.h): the stacks,
// the loop states, the registers and the memo. The stacks are reused, so a
// search allocates nothing once they have grown: every offset of every line
// of a large tree is a scan point. The program is only read.
#include <cstdio>
#include <cstring>
#include <new>

#include "regex/program.h"
#include "regex/regex.h"

namespace {

[[noreturn]] void unknown_opcode(int opcode) {
  std::printf("Unknown opcode %x\n", static_cast<unsigned>(opcode));
  std::fflush(stdout);
  throw re_internal_error{opcode};
}

// Room for element n of an element array whose storage the machine reads
// and writes directly; creates it on first use (a program that never
// backtracks never has one) and grows it through dynarray_write. Throws
// std::bad_alloc when it cannot.
template <typename T>
T* slot_for(dynarray_t* array, std::size_t n) {
  if ((n + 1) * sizeof(T) > array->array.length) {
    if (array->array.data == nullptr && dynarray_create(array, sizeof(T)) == nullptr) {
      throw std::bad_alloc();
    }
    T blank{};
    if (dynarray_write(array, &blank, n) == FALSE) throw std::bad_alloc();
  }
  return static_cast<T*>(array->array.data) + n;
}

// When the element of the loop whose body lies in [body, back) is one
// instruction that consumes exactly one byte, the offset behind the longest
// stretch of it from `from`; -1 for any other element. None of them
// matches the subject's terminating NUL, so a stretch ends there at the
// latest. Without registers, the register instructions around the one
// byte (`(.)*`) do nothing and are passed over. `known` is the latest
// stretch of this loop in the attempt (end -1 for none): a stretch that
// reaches it ends where it ended, and `known` becomes the stretch taken.
std::ptrdiff_t one_byte_run(const unsigned char* code, const unsigned char* sets,
                            const int32_t* side, progptr_t body, progptr_t back, bool registers,
                            const unsigned char* string, std::ptrdiff_t from, re_stretch* known) {
  if (known->end >= 0 && from >= known->from && from <= known->end) return known->end;
  // Where the scan can stop: the known stretch's start, when it lies ahead.
  const std::ptrdiff_t join = known->end >= 0 && from < known->from ? known->from : -1;
  if (!registers) {
    while (body < back && code[body] == ro_start_register) body += 2;
  }
  progptr_t after = body;
  switch (code[body]) {
    case ro_select:
    case ro_not_select:
      after = body + 2 + code[body + 1];
      break;
    case ro_match_any:
      after = body + 1;
      break;
    case ro_string_match:
      if (code[body + 1] != 1) return -1;
      after = body + 3;
      break;
    default:
      return -1;
  }
  if (!registers) {
    while (after < back && code[after] == ro_end_register) after += 2;
  }
  if (after != back) return -1;
  std::ptrdiff_t p = from;
  switch (code[body]) {
    case ro_select:
    case ro_not_select: {
      const unsigned char* set = sets + 256 * side[body];
      while (p != join && set[string[p]] != 0) ++p;
      break;
    }
    case ro_match_any:
      while (p != join && string[p] != 0 && string[p] != '\n') ++p;
      break;
    default: {
      const unsigned char want = code[body + 2];
      while (p != join && string[p] == want) ++p;
    }
  }
  if (p == join) {
    known->from = from;
    return known->end;
  }
  *known = re_stretch{from, p};
  return p;
}

}  // namespace

// Runs the program on one attempt beginning at `string`, in `scratch`.
// Returns the number of bytes matched or -1 (also when the step limit cuts
// the search). Registers are recorded when `registers` is set; otherwise
// the memo may start. `from` is the attempt's offset in the search's
// subject: the memo of one search serves all its attempts, by offset in
// the subject, as every state it holds failed in an attempt that failed.
// (An attempt's own first offset, where '^' always holds, never has a
// state in it: the loops around a choice must have begun before.)
std::ptrdiff_t re_run_attempt(re_scratch_t* scratch, const re_prog_t* program,
                              const unsigned char* string, std::ptrdiff_t from, bool registers) {
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const int32_t* side = program->side;
  const unsigned char* sets = program->sets;
  const re_loop_info* loop_info = program->loop_info;
  loop_state_t* loops = scratch->loops;
  const int32_t spare = program->loop_count;
  dynarray_t* stack = &scratch->run_stack;
  dynarray_t* trail = &scratch->trail;
  const bool fast_paths = scratch->search_fast;

  progptr_t progptr = 0;
  std::ptrdiff_t stringptr = 0;
  std::size_t stackptr = 0;
  std::size_t trailptr = 0;
  int max_regnum = 0;
  bool continued = false;  // arrived at a loop instruction by its back jump

  // With the memo, the latest stretch each one-byte loop took in this
  // attempt: a stretch taken again from inside it ends where it ended, so
  // that states that reach one loop at many offsets of one stretch scan it
  // once. Without the memo none is kept.
  re_stretch* stretches = scratch->stretches;
  const auto forget_stretches = [&] {
    for (int32_t slot = 0; slot <= spare; ++slot) stretches[slot] = re_stretch{0, -1};
  };
  re_stretch no_stretch{0, -1};  // stands in for them without the memo

  // Steps are counted only to start the memo and to honour a step limit;
  // `check` is the next count at which one of them has something to do.
  const bool may_memo = !registers && program->memo != nullptr;
  const int32_t* memo_point = may_memo ? program->memo->point_at : nullptr;
  bool memo = may_memo && scratch->memo_on;
  if (memo && fast_paths) forget_stretches();
  const bool limited = scratch->search_limited;
  const uint64_t budget = scratch->steps_left;
  uint64_t memo_at = may_memo && !memo ? scratch->memo_countdown : UINT64_MAX;
  uint64_t taken = 0;
  uint64_t check = memo_at;
  if (limited && budget < check) check = budget;
  // Ends the attempt's share of the search's counts.
  const auto settle = [&] {
    scratch->steps_left = budget > taken ? budget - taken : 0;
    if (memo_at != UINT64_MAX) {
      scratch->memo_countdown = memo_at > taken ? memo_at - taken : 0;
    }
    scratch->memo_on = memo;
    scratch->memo_taken += taken;
  };

  // Saves loop `slot`'s state before the machine changes it.
  auto log_loop = [&](int32_t slot) {
    loop_trail_t* entry = slot_for<loop_trail_t>(trail, trailptr);
    entry->slot = slot;
    entry->count = loops[slot].count;
    entry->iter_start = loops[slot].iter_start;
    ++trailptr;
  };
  auto push = [&](progptr_t destination) {
    run_stack_t* vector = slot_for<run_stack_t>(stack, stackptr);
    vector->destination = destination;
    vector->trail = static_cast<uint32_t>(trailptr);
    vector->run = 0;
    vector->string = stringptr;
    ++stackptr;
  };
  // A loop whose element is one byte, taken at a stretch: the element
  // matches from the current offset up to `behind`, and every offset
  // reached was a choice of the way out. Those choices become entries of
  // whole runs; the way out is then taken at `behind`, as the machine
  // would after the element failed there. The loop's own state is not
  // kept: only its back jump reads it, and that is never reached.
  auto push_run = [&](progptr_t destination, std::ptrdiff_t behind) {
    constexpr std::ptrdiff_t longest_run = UINT32_MAX;
    for (std::ptrdiff_t low = stringptr; low < behind;) {
      const std::ptrdiff_t high = behind - 1 - low > longest_run ? low + longest_run : behind - 1;
      run_stack_t* vector = slot_for<run_stack_t>(stack, stackptr);
      vector->destination = destination;
      vector->trail = static_cast<uint32_t>(trailptr);
      vector->run = static_cast<uint32_t>(high - low);
      vector->string = high;
      ++stackptr;
      low = high + 1;
    }
    stringptr = behind;
  };

  for (;;) {
    if (taken == check) {
      if (limited && taken >= budget) {
        scratch->limit_reached = true;
        ++scratch->limit_cuts;
        break;
      }
      if (taken >= memo_at) {
        // A search that runs long only because its subject is long (a loop
        // over a long line) would pay for the memo and gain nothing: the
        // memo waits until the search has also taken as many steps as the
        // program has bytes for every byte of the subject. The subject is
        // measured only as far as that needs, and again when the steps
        // have doubled.
        const char* rest = reinterpret_cast<const char*>(string);
        std::size_t length = 0;
        bool known = true;
        if (scratch->memo_after == 0) {
          length = std::strlen(rest);
        } else {
          const uint64_t all = scratch->memo_taken + taken;  // of the whole search
          const std::size_t bound =
              static_cast<std::size_t>(all / static_cast<uint64_t>(program->code_length)) + 1;
          length = strnlen(rest, bound);
          known = length < bound;
        }
        if (known) {
          scratch->memo_length = from + static_cast<std::ptrdiff_t>(length);
          memo = true;
          if (fast_paths) forget_stretches();
        } else {
          memo_at = taken + scratch->memo_taken + taken;
        }
      }
      check = memo ? UINT64_MAX : memo_at;
      if (limited && budget < check) check = budget;
    }
    ++taken;
    bool matched = true;
    const progptr_t at = progptr;
    const unsigned char opcode = code[at];
    switch (opcode) {
      case ro_end:
        settle();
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
        if (memo && re_memo_failed_before(scratch, program, memo_point[at], stringptr,
                                          from + stringptr, UINT32_MAX)) {
          matched = false;
          break;
        }
        const progptr_t other = at + re_read_distance(code, at + 1);
        const int32_t slot = side[at];
        if (fast_paths && slot >= 0) {
          no_stretch = re_stretch{0, -1};
          const std::ptrdiff_t behind =
              one_byte_run(code, sets, side, at + 3, other - 3, registers, string, stringptr,
                           memo ? &stretches[slot] : &no_stretch);
          if (behind >= 0) {
            // The stretch stands for a visit of this choice at each offset
            // it reaches; with the memo, it ends at the first of them that
            // failed before, where the plain machine would fail at once.
            std::ptrdiff_t end = behind;
            if (memo) {
              for (std::ptrdiff_t k = stringptr + 1; k <= behind; ++k) {
                if (re_memo_failed_before(scratch, program, memo_point[at], k, from + k,
                                          UINT32_MAX)) {
                  end = k;
                  break;
                }
              }
            }
            push_run(other, end);
            if (end != behind) {
              matched = false;
              break;
            }
            progptr = other;
            break;
          }
        }
        push(other);
        if (slot >= 0) {
          if (loop_info[slot].body_chooses != FALSE) log_loop(slot);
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
        uint32_t count = continued ? loops[slot].count : 0;
        if (memo && re_memo_failed_before(scratch, program, memo_point[at], stringptr,
                                          from + stringptr, count)) {
          matched = false;
          break;
        }
        if (maximum <= count) {
          if (!re_unbounded(minimum, maximum)) {
            progptr = exit;
            break;
          }
          // No maximum: counts from the minimum on behave alike (the memo
          // takes them as one), and the count starts again from there.
          count = minimum;
        }
        // The way out is saved before the loop changes, so backtracking to
        // it finds the loop as it was before this repetition.
        if (minimum <= count) push(exit);
        if (loop_info[slot].body_chooses != FALSE) log_loop(slot);
        loops[slot].count = count + 1;
        loops[slot].iter_start = stringptr;
        progptr = at + 7;
        break;
      }
      case ro_start_register: {
        const int n = code[at + 1];
        if (registers && n < re_registers) {
          scratch->active[n] = TRUE;
          scratch->start[n] = static_cast<std::size_t>(stringptr);
          scratch->end[n] = 0;
          if (n > max_regnum) max_regnum = n;
        }
        progptr = at + 2;
        break;
      }
      case ro_end_register: {
        const int n = code[at + 1];
        if (registers && n < re_registers) {
          scratch->active[n] = TRUE;
          scratch->end[n] = static_cast<std::size_t>(stringptr);
        }
        progptr = at + 2;
        break;
      }
      case ro_match_register: {
        const int n = code[at + 1];
        if (n < re_registers && scratch->active[n] != FALSE &&
            scratch->start[n] < scratch->end[n]) {
          const std::size_t length = scratch->end[n] - scratch->start[n];
          const unsigned char* want = string + scratch->start[n];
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
      const loop_trail_t& entry = entries[trailptr];
      loops[entry.slot] = loop_state_t{entry.count, entry.iter_start};
    }
  }
  settle();
  if (registers) {
    for (int n = max_regnum; n >= 0; --n) scratch->active[n] = FALSE;
  }
  return -1;
}
