// fuzz/regex_fuzz.cpp -- compile and search arbitrary bytes. The input is a
// pattern, a NUL, and a subject (the subject ends at its own first NUL; with
// no NUL the pattern is its own subject). Every search runs with and without
// the fast paths, which must agree byte for byte; the program's shape,
// matched in place, must agree with the machine; registers are read both
// into a buffer and as copies, and everything is freed again.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exponential backtracking is the nature of this machine; a bound keeps
  // the fuzzer moving. Searches over it prove nothing and are not compared.
  re_set_step_limit(200000);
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
  // The subject as the counter hands it over: a copy of exactly its bytes.
  const size_t length = std::strlen(subject.c_str());
  unsigned char* text = static_cast<unsigned char*>(std::malloc(length + 1));
  std::memcpy(text, subject.c_str(), length + 1);
  for (bool unanchored : {false, true}) {
    re_set_fast_paths(false);
    const outcome plain = search(p, text, unanchored);
    const bool plain_cut = re_step_limit_reached();
    re_set_fast_paths(true);
    const outcome fast = search(p, text, unanchored);
    const bool fast_cut = re_step_limit_reached();
    if (!plain_cut && !fast_cut &&
        (plain.result != fast.result || plain.offset != fast.offset ||
         plain.registers != fast.registers)) {
      std::abort();
    }
    // A match never reaches beyond the subject.
    if (fast.result > 0 &&
        (unanchored ? fast.offset : 0) + fast.result > static_cast<std::ptrdiff_t>(length)) {
      std::abort();
    }
  }
  // Every search at a position where re_start rules a match out fails.
  const re_start_info* info = re_start(p);
  if (info->nullable == 0 && info->first[text[0]] == 0) {
    re_set_fast_paths(false);
    if (re_search(p, text) != -1 && !re_step_limit_reached()) std::abort();
    re_set_fast_paths(true);
  }
  // The shape matched in place gives what the plain machine gives, at the
  // first offsets of the subject, for every shape but machine; for machine
  // it rules out only what the machine finds no match at.
  const re_shape& shape = *re_shape_of(p);
  re_set_fast_paths(false);
  for (size_t at = 0; at <= length && at < 16; ++at) {
    const std::ptrdiff_t machine = re_search(p, text + at);
    if (re_step_limit_reached()) break;  // the next offsets would be as slow
    const std::ptrdiff_t in_place = re_shape_match(shape, text + at);
    if (shape.kind == re_shape::machine ? in_place != re_undecided && machine != -1
                                        : in_place != machine) {
      std::abort();
    }
  }
  re_set_fast_paths(true);
  std::free(text);
  re_destroy(p);
  return 0;
}
