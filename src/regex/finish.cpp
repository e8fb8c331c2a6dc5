// regex/finish.cpp -- the program record made from finished byte code: its
// loops and lists found, where a match can begin (shared between programs
// that have the same), the memo layout and the shape, so that searches
// only read the program.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "regex/program.h"
#include "regex/regex.h"

namespace {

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
      info.unbounded = re_unbounded(info.minimum, info.maximum) ? TRUE : FALSE;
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
}  // namespace

re_prog_t* re_finish_program(const unsigned char* code, progptr_t length,
                            bool start_of_line_only) {
  const derived_sizes sizes = size_derived(code, length);
  static_assert(sizeof(re_prog_t) % alignof(re_loop_info) == 0);
  static_assert(sizeof(re_loop_info) % alignof(int32_t) == 0);
  const std::size_t loops_bytes = sizes.loop_slots * sizeof(re_loop_info);
  const std::size_t side_bytes = static_cast<std::size_t>(length) * sizeof(int32_t);
  unsigned char* block = static_cast<unsigned char*>(std::calloc(
      1, sizeof(re_prog_t) + loops_bytes + side_bytes + 256 * sizes.lists));
  if (block == nullptr) return nullptr;
  re_prog_t* program = reinterpret_cast<re_prog_t*>(block);
  program->users = 1;
  program->loop_info = reinterpret_cast<re_loop_info*>(block + sizeof(re_prog_t));
  program->side = reinterpret_cast<int32_t*>(block + sizeof(re_prog_t) + loops_bytes);
  program->sets = block + sizeof(re_prog_t) + loops_bytes + side_bytes;
  program->initialised_table = FALSE;
  program->table = nullptr;
  program->start_of_line_only = start_of_line_only ? TRUE : FALSE;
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
  // is one byte, with a table made at the first such search (search.cpp)
  // when it is longer.
  if (code[0] == ro_string_match) program->initialised_table = TRUE;
  program->literal =
      code[0] == ro_string_match && code[2 + code[1]] == ro_end ? TRUE : FALSE;
  re_find_shape(program);
  return program;
}

re_prog_t* re_share(re_prog_t* program) {
  ++program->users;
  return program;
}

void re_release_start(re_shared_start* shared) {
  if (shared == nullptr || --shared->users != 0) return;
  re_shared_start** link = &start_buckets[shared->hash % start_buckets.size()];
  while (*link != shared) link = &(*link)->next;
  *link = shared->next;
  --start_count;
  std::free(shared);
}

