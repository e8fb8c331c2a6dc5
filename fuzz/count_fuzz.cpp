// fuzz/count_fuzz.cpp -- record_count on arbitrary file bytes.
// The input is the file, counted against a fixed profile that uses every
// region kind, nesting, alternatives, continuation and position kinds. An
// input that begins with "#P\n" brings its own profile instead: the text up
// to the first "\n#F\n", the file after it. Each file is counted on every
// path the machine runs, the plain one (the plain step tables with the
// plain regular expression machine) among them; all must agree, and the
// physical lines must be the line ends plus one for a last line without
// one. The counter's trace and messages would flood the log, so the target
// asks libFuzzer to silence the input's standard output and error
// (-close_fd_mask=3); libFuzzer and the sanitizers keep their own copy.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "count/count.h"
#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

namespace {

const char fixed_profile[] =
    "c$: LINE = <> ... <\\n>\n"
    "    COMMENTS = </\\*> .n. <\\*/> <//> ... <\\n> S<#> ... <\\n>\n"
    "    IGNORE = <\"> ... <\"> <'> ... <'>\n"
    "    ESCAPE = <\\\\> ... <.>\n"
    "    CONTINUE_ON_NEXT = <\\\\\\n>\n"
    "    ALTERNATE = <EXEC SQL> ... <;> <\\(> .n. <\\)>\n"
    "    IGNORE = <'> ... <'>\n"
    "    COMMENTS = <--> ... <\\n> F2<!> ... <\\n> C7<%> ... <\\n>\n"
    "    LINE = L<x> ... <;>\n"
    "    VIEW = <> ... C60<>\n";

// Builds a model from profile text; nullptr when the profile is faulty.
description* read_profile(const char* text, std::size_t size) {
  std::FILE* in = fmemopen(const_cast<char*>(text), size, "r");
  if (in == nullptr) return nullptr;
  descr = nullptr;
  try {
    build_profile(in);
  } catch (const run_end& end) {
    if (end.code != exit_profile) std::abort();
    free_descriptions(descr);
    descr = nullptr;
  }
  std::fclose(in);
  return descr;
}

description* fixed_model = nullptr;  // built once, kept for the whole run
std::string file_name;               // the file every input is written to

using fuzz_support::counted;

counted count_once(description* model, count_path path, bool trace) {
  return fuzz_support::count_once(model, nullptr, file_name, path, trace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char silence[] = "-close_fd_mask=3";
  fuzz_support::add_flag(argc, argv, silence);
  count_set_back_reference_budget(uint64_t{1} << 20);
  fixed_model = read_profile(fixed_profile, sizeof fixed_profile - 1);
  if (fixed_model == nullptr) std::abort();
  file_name = fuzz_support::temporary_file("velto-count-fuzz", ".c");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  description* own = nullptr;
  description* model = fixed_model;
  if (size >= 3 && std::memcmp(bytes, "#P\n", 3) == 0) {
    const std::string input(bytes + 3, size - 3);
    const std::size_t split = input.find("\n#F\n");
    const std::string profile = input.substr(0, split);
    own = read_profile(profile.data(), profile.size());
    if (own == nullptr) {
      reset_globals();
      return 0;
    }
    model = own;
    const std::size_t from = split == std::string::npos ? size : 3 + split + 4;
    bytes += from;
    size -= from;
  }
  fuzz_support::write_file(file_name, bytes, size);

  // The counter's searches remember the states they failed from, so no
  // marker backtracks exponentially. A marker with a back reference reads
  // registers and cannot be remembered so: the counter's budget for such
  // searches cuts one that runs too long (kept small here, so that a unit
  // stays short), with a warning. Where it cut, the paths, which search
  // in scratches of their own, may have cut at different places, and
  // their counts are not compared.
  output = std::fopen("/dev/null", "w");
  const bool trace = size > 0 && (bytes[0] & 1);
  const uint64_t cuts = count_back_reference_cuts();
  // The plain path against every other path the machine runs.
  const counted plain = count_once(model, path_plain, trace);
  bool same = true;
  for (int p = path_steps; p < path_count; ++p) {
    const auto path = static_cast<count_path>(p);
    if (count_path_available(path)) same = same && fuzz_support::same_counts(plain, count_once(model, path, trace));
  }
  std::fclose(output);
  if (!same && count_back_reference_cuts() == cuts) std::abort();
  if (plain.described) {
    if (plain.lines != fuzz_support::physical_lines(bytes, size)) std::abort();
  }
  count_forget();
  free_descriptions(own);
  reset_globals();
  return 0;
}
