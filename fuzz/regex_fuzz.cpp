// fuzz/regex_fuzz.cpp -- compile and search arbitrary bytes. The input is a
// pattern, a NUL, and a subject (the subject ends at its own first NUL; with
// no NUL the pattern is its own subject). Every search runs with and without
// the fast paths, which must agree byte for byte; the program's shape,
// matched in place, must agree with the machine; registers are read both
// into a buffer and as copies. The register-free searches of a scratch,
// with the memo from their first step, must agree with the plain machine,
// and so must the searches of the subject at each of its offsets as one
// line. Everything is freed again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "regex/program.h"
#include "regex/regex.h"

namespace {

struct outcome {
  std::ptrdiff_t result;
  std::ptrdiff_t offset;
  std::string registers;
};

outcome search(re_prog_t* p, const unsigned char* subject, bool unanchored) {
  outcome o{-1, -1, ""};
  o.result = unanchored ? re_search_unanchored(p, subject, &o.offset)
                        : re_search(p, subject);
  unsigned char buffer[16];
  for (std::size_t n = 0; n <= 10; ++n) {
    unsigned char* copy = re_read_register(p, nullptr, 0, n);
    const unsigned char* fitted = re_read_register(p, buffer, sizeof buffer, n);
    if (copy != nullptr) {
      if (fitted != nullptr && std::strcmp(reinterpret_cast<char*>(copy),
                                           reinterpret_cast<const char*>(fitted)) != 0) {
        std::abort();
      }
      o.registers += reinterpret_cast<char*>(copy);
      std::free(copy);
    }
    o.registers += '|';
  }
  return o;
}

re_scratch_t* memo_scratch = nullptr;
re_budget budget{0, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (memo_scratch == nullptr) {
    memo_scratch = re_scratch_create();
    if (memo_scratch == nullptr) std::abort();
    re_scratch_set_memo_after(memo_scratch, 0);
  }
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::string pattern(reinterpret_cast<const char*>(data),
                            nul == nullptr ? size : static_cast<size_t>(nul - data));
  const std::string subject =
      nul == nullptr ? pattern
                     : std::string(reinterpret_cast<const char*>(nul + 1),
                                   size - static_cast<size_t>(nul + 1 - data));
  re_prog_t* p = re_compile(reinterpret_cast<const unsigned char*>(pattern.c_str()));
  if (p == nullptr) {
    if (re_error_string == nullptr) std::abort();
    return 0;
  }
  // Exponential backtracking is the nature of the plain machine, which the
  // register readers use; a bound keeps the fuzzer moving. Searches over it
  // prove nothing and are not compared. The memo needs no bound; a back
  // reference, which keeps the plain machine, has the budget the counter
  // gives such searches (shared by the input's searches, and reported as
  // a cut like the bound).
  re_scratch_t* plain_scratch = re_default_scratch(p);
  if (plain_scratch == nullptr) std::abort();
  re_scratch_set_step_limit(plain_scratch, 200000);
  budget = re_budget{2000000, nullptr};
  re_scratch_set_budget(memo_scratch, &budget);
  // The subject as the counter hands it over: a copy of exactly its bytes.
  const size_t length = std::strlen(subject.c_str());
  unsigned char* text = static_cast<unsigned char*>(std::malloc(length + 1));
  std::memcpy(text, subject.c_str(), length + 1);
  for (bool unanchored : {false, true}) {
    re_scratch_set_fast_paths(plain_scratch, false);
    const outcome plain = search(p, text, unanchored);
    const bool plain_cut = re_scratch_step_limit_reached(plain_scratch);
    re_scratch_set_fast_paths(plain_scratch, true);
    const outcome fast = search(p, text, unanchored);
    const bool fast_cut = re_scratch_step_limit_reached(plain_scratch);
    if (!plain_cut && !fast_cut &&
        (plain.result != fast.result || plain.offset != fast.offset ||
         plain.registers != fast.registers)) {
      std::abort();
    }
    for (bool fast_memo : {false, true}) {
      re_scratch_set_fast_paths(memo_scratch, fast_memo);
      std::ptrdiff_t offset = -1;
      const std::ptrdiff_t result = unanchored
                                        ? re_search_unanchored_with(memo_scratch, p, text, &offset)
                                        : re_search_with(memo_scratch, p, text);
      if (re_scratch_step_limit_reached(memo_scratch)) continue;
      if (!plain_cut && (result != plain.result || (unanchored && offset != plain.offset))) {
        std::abort();
      }
    }
    // A match never reaches beyond the subject.
    if (fast.result > 0 &&
        (unanchored ? fast.offset : 0) + fast.result > static_cast<std::ptrdiff_t>(length)) {
      std::abort();
    }
  }
  // The subject as one line searched at each of its first offsets, against
  // a search of each offset on its own.
  re_scratch_set_fast_paths(memo_scratch, true);
  re_scratch_set_fast_paths(plain_scratch, false);
  for (size_t at = 0; at <= length && at < 64; ++at) {
    const std::ptrdiff_t line = re_search_line_with(memo_scratch, p, text, at);
    if (re_scratch_step_limit_reached(memo_scratch)) break;
    const std::ptrdiff_t alone = re_search(p, text + at);
    if (!re_scratch_step_limit_reached(plain_scratch) && line != alone) std::abort();
  }
  // Every search at a position where re_start rules a match out fails.
  const re_start_info* info = re_start(p);
  if (info->nullable == 0 && info->first[text[0]] == 0) {
    if (re_search(p, text) != -1 && !re_scratch_step_limit_reached(plain_scratch)) {
      std::abort();
    }
  }
  // The shape matched in place gives what the plain machine gives, at the
  // first offsets of the subject, for every shape but machine; for machine
  // it rules out only what the machine finds no match at.
  const re_shape& shape = *re_shape_of(p);
  re_scratch_set_fast_paths(plain_scratch, false);
  for (size_t at = 0; at <= length && at < 16; ++at) {
    const std::ptrdiff_t machine = re_search(p, text + at);
    if (re_scratch_step_limit_reached(plain_scratch)) break;  // the next would be as slow
    const std::ptrdiff_t in_place = re_shape_match(shape, text + at);
    if (shape.kind == re_shape::machine ? in_place != re_undecided && machine != -1
                                        : in_place != machine) {
      std::abort();
    }
  }
  re_scratch_set_fast_paths(plain_scratch, true);
  std::free(text);
  re_destroy(p);
  return 0;
}
