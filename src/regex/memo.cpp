// regex/memo.cpp -- the memo of the searches that keep no registers: the
// states of the machine it has already failed from, so that a backtracking
// search that would try them again and again tries each once.
//
// A state is recorded at a choice (a ro_push_fail_vec or
// ro_push_fail_count_vec): the choice, the subject offset, and the counts of
// the counted loops whose count is still to be read from there (the loops
// around the choice and a counted choice's own). The machine's future from
// a state depends on nothing else, provided every loop around the choice
// began its repetition before the offset: its back jump then goes on
// whatever the element still consumes. Where one began at the offset
// itself, the state is not recorded.
//
// A state is recorded when the machine reaches it. Reaching it again in
// the same attempt means that the first visit failed: the machine cannot
// come back to a choice at the same offset from inside that choice's own
// ways without passing a loop instruction around it at that offset, which
// makes that loop begin a repetition there. So the second visit can fail at
// once. A state whose counted loops have gone further than a recorded
// one's fails too, as long as those loops have made their mandatory
// repetitions: a higher count leaves fewer repetitions to the loop and
// therefore fewer ways, all of which the recorded state had.
//
// Where the counts of a choice's counted loops can take only a few classes
// together (below a loop's minimum each count is a class of its own, and
// from it on an unbounded loop's counts are one; a bounded loop's count
// stays below its maximum), the entry is instead the set of the classes
// that failed: each (choice, offset, classes) is then tried at most once,
// however the counts of two loops take turns (`(a{1,}){2,}b`). Up to
// re_memo_set_bits classes a set costs at most 16 entries; beyond, the
// one recorded state of an entry may be tried again and again.
//
// The offsets of the memo are those of the search's subject (of the line,
// for re_search_line_with), so that one memo serves every attempt.
#include <cstdlib>
#include <cstring>
#include <new>

#include "regex/program.h"

namespace {

// The classes of a counted loop's count: 0 to the minimum for an unbounded
// loop (from it on all behave alike), 0 to the maximum for a bounded one.
uint32_t count_classes(const re_loop_info& loop) {
  return 1u + (loop.unbounded != FALSE ? loop.minimum : loop.maximum);
}

}  // namespace

bool re_make_memo_layout(re_prog_t* program) {
  program->memo = nullptr;
  const unsigned char* code = static_cast<const unsigned char*>(program->code.data);
  const progptr_t length = program->code_length;
  std::size_t points = 0;
  std::size_t loops = 0;
  for (progptr_t pc = 0; pc < length; pc += re_instruction_length(code, pc)) {
    const unsigned char op = code[pc];
    // A back reference reads registers, which these searches do not keep,
    // and a counted loop whose back jump is not known has no known inside.
    if (op == ro_match_register) return true;
    if (op == ro_push_fail_count_vec && program->side[pc] < 0) return true;
    if (op != ro_push_fail_vec && op != ro_push_fail_count_vec) continue;
    ++points;
    ++loops;  // its own
    for (int32_t slot = 0; slot < program->loop_count; ++slot) {
      const re_loop_info& loop = program->loop_info[slot];
      if (loop.at < pc && pc < loop.back) loops += loop.counted != FALSE ? 2 : 1;
    }
  }
  const std::size_t bytes = sizeof(re_memo_layout) +
                            sizeof(re_memo_point) * points +
                            sizeof(int32_t) * (static_cast<std::size_t>(length) + loops);
  unsigned char* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (block == nullptr) return false;
  re_memo_layout* memo = reinterpret_cast<re_memo_layout*>(block);
  memo->points = reinterpret_cast<re_memo_point*>(block + sizeof(re_memo_layout));
  memo->point_at = reinterpret_cast<int32_t*>(memo->points + points);
  memo->loops = memo->point_at + length;
  memo->row = 0;
  const re_loop_info* info = program->loop_info;
  int32_t point = 0;
  int32_t used = 0;
  for (progptr_t pc = 0; pc < length; ++pc) memo->point_at[pc] = -1;
  for (progptr_t pc = 0; pc < length; pc += re_instruction_length(code, pc)) {
    const unsigned char op = code[pc];
    if (op != ro_push_fail_vec && op != ro_push_fail_count_vec) continue;
    re_memo_point& p = memo->points[point];
    memo->point_at[pc] = point++;
    p.first = used;
    p.enclosing = 0;
    for (int32_t slot = 0; slot < program->loop_count; ++slot) {
      if (info[slot].at < pc && pc < info[slot].back) {
        memo->loops[used++] = slot;
        ++p.enclosing;
      }
    }
    p.counted = 0;
    for (int32_t k = 0; k < p.enclosing; ++k) {
      const int32_t slot = memo->loops[p.first + k];
      if (info[slot].counted != FALSE) {
        memo->loops[used++] = slot;
        ++p.counted;
      }
    }
    if (op == ro_push_fail_count_vec) {
      memo->loops[used++] = program->side[pc];
      ++p.counted;
    }
    int64_t classes = 1;
    for (int32_t k = 0; k < p.counted && classes <= re_memo_set_bits; ++k) {
      classes *= count_classes(info[memo->loops[p.first + p.enclosing + k]]);
    }
    p.classes = p.counted > 0 && classes <= re_memo_set_bits ? static_cast<int32_t>(classes) : 0;
    p.base = memo->row;
    memo->row += p.classes > 0 ? (p.classes + 15) / 16 : 1 + p.counted;
  }
  memo->bounded = TRUE;
  for (int32_t k = 0; k < point; ++k) {
    if (memo->points[k].counted > 0 && memo->points[k].classes == 0) memo->bounded = FALSE;
  }
  program->memo = memo;
  return true;
}

bool re_memo_failed_before(re_scratch_t* scratch, const re_prog_t* program,
                           int32_t point, std::ptrdiff_t offset, std::ptrdiff_t row_of,
                           uint32_t own_count) {
  const re_memo_layout* memo = program->memo;
  const re_memo_point& p = memo->points[point];
  const loop_state_t* loops = scratch->loops;
  const int32_t* slots = memo->loops + p.first;
  for (int32_t k = 0; k < p.enclosing; ++k) {
    if (loops[slots[k]].iter_start >= offset) return false;
  }
  const std::size_t row = static_cast<std::size_t>(memo->row);
  const std::size_t offset_rows = static_cast<std::size_t>(row_of) + 1;
  std::size_t* rows = &scratch->memo_rows;
  if (offset_rows > *rows) {
    const std::size_t needed = offset_rows * row;
    if (needed > scratch->memo_room) {
      std::size_t room = scratch->memo_room * 2;
      if (room < needed) room = needed;
      void* grown = std::realloc(scratch->memo, room * sizeof(uint16_t));
      if (grown == nullptr) throw std::bad_alloc();
      scratch->memo = static_cast<uint16_t*>(grown);
      scratch->memo_room = room;
    }
    std::memset(scratch->memo + *rows * row, 0, (offset_rows - *rows) * row * sizeof(uint16_t));
    *rows = offset_rows;
  }
  uint16_t* entry = scratch->memo + static_cast<std::size_t>(row_of) * row +
                    static_cast<std::size_t>(p.base);
  const int32_t* counted = slots + p.enclosing;
  // The count of counted loop k (a counted choice's own is the last), as
  // the class of counts that behave alike here: past its minimum, a loop
  // without a maximum, or one that cannot reach it before the subject's
  // end, even at a byte a repetition, behaves alike whatever its count, as
  // at its minimum.
  const std::ptrdiff_t left = scratch->memo_length - row_of;
  const auto count = [&](int32_t k) -> uint32_t {
    const uint32_t c = own_count != UINT32_MAX && k == p.counted - 1
                           ? own_count
                           : loops[counted[k]].count;
    const re_loop_info& loop = program->loop_info[counted[k]];
    if (c >= loop.minimum &&
        (loop.unbounded != FALSE || static_cast<std::ptrdiff_t>(c) + left < loop.maximum)) {
      return loop.minimum;
    }
    return c;
  };
  if (p.classes > 0) {
    uint32_t index = 0;
    for (int32_t k = 0; k < p.counted; ++k) {
      index = index * count_classes(program->loop_info[counted[k]]) + count(k);
    }
    uint16_t& word = entry[index / 16];
    const uint16_t bit = static_cast<uint16_t>(1u << (index % 16));
    if ((word & bit) != 0) return true;
    word = static_cast<uint16_t>(word | bit);
    return false;
  }
  if (entry[0] != 0) {
    bool covered = true;
    for (int32_t k = 0; k < p.counted && covered; ++k) {
      const uint32_t now = count(k);
      const uint32_t then = entry[1 + k];
      covered = then < program->loop_info[counted[k]].minimum ? now == then : now >= then;
    }
    if (covered) return true;
  }
  entry[0] = 1;
  for (int32_t k = 0; k < p.counted; ++k) {
    entry[1 + k] = static_cast<uint16_t>(count(k));
  }
  return false;
}
