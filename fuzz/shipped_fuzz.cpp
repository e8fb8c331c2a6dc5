// fuzz/shipped_fuzz.cpp -- record_count on arbitrary file bytes with the
// shipped profile, velto.pro of the source tree (or the file that
// VELTO_FUZZ_PROFILE names), read once. The first input byte picks the
// language the rest is counted as, the way -l does: its low seven bits
// choose one extension of `extensions`, which holds one extension for every
// description of the profile, and its high bit turns the trace on. The file
// is counted with every fast path, and through the plain step tables with
// the plain regular expression machine (up to plain_limit bytes: the plain
// machine is slow, and long inputs are here for the speed of the markers);
// the two must agree, and the physical lines must be the line ends plus one for a
// last line without one. Run with a small -timeout, this target finds the
// markers whose matching time grows faster than the line. As in count_fuzz,
// the input's standard output and error are silenced (-close_fd_mask=3).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "count/count.h"
#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

#ifndef VELTO_SOURCE_DIR
#define VELTO_SOURCE_DIR "."
#endif

namespace {

// One extension per description, in profile order. Initialization checks
// that each picks a description of its own and that none is left out, so a
// new description in the profile needs its extension here.
const char* const extensions[] = {
    "f",   "f90", "cob", "ada", "pas", "rex", "vb",  "cls", "asm", "s",   "vhd",
    "v",   "tcl", "bat", "lis", "scm", "el",  "clj", "hs",  "ml",  "fs",  "erl",
    "ex",  "nim", "zig", "d",   "jl",  "r",   "lua", "vim", "tex", "xml", "css",
    "scs", "htm", "jso", "yml", "tom", "mk",  "m4",  "def", "cma", "tf",  "sql",
    "pro", "sh",  "awk", "ps1", "pl",  "rb",  "php", "inc", "py",  "sol", "dar",
    "swi", "gro", "sca", "kt",  "rs",  "cs",  "jav", "m",   "ts",  "js",  "go",
    "y",   "sqc", "cpp", "h",   "c",
};
constexpr std::size_t extension_count = sizeof extensions / sizeof extensions[0];
constexpr std::size_t plain_limit = 8192;

description* shipped = nullptr;  // built once, kept for the whole run
std::string file_name;           // the file every input is written to

[[noreturn]] void give_up(const char* what, const std::string& detail) {
  std::fprintf(stderr, "shipped_fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

description* read_shipped(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) give_up("cannot open the profile", path);
  descr = nullptr;
  try {
    build_profile(in);
  } catch (const run_end&) {
    give_up("the profile does not read:", path);
  }
  std::fclose(in);
  return descr;
}

// The description that `ext` picks, as record_count chooses it.
description* chosen(const char* ext) {
  for (description* d = shipped; d != nullptr; d = d->next) {
    if (re_search(d->ext, reinterpret_cast<const unsigned char*>(ext)) != -1) return d;
  }
  return nullptr;
}

void check_extensions() {
  std::vector<description*> seen;
  for (const char* ext : extensions) {
    description* d = chosen(ext);
    if (d == nullptr) give_up("no description for", ext);
    for (description* s : seen) {
      if (s == d) give_up("two extensions pick the description of", ext);
    }
    seen.push_back(d);
  }
  std::size_t descriptions = 0;
  for (description* d = shipped; d != nullptr; d = d->next) ++descriptions;
  if (descriptions != extension_count) {
    give_up("descriptions without an extension in the table:",
            std::to_string(descriptions - extension_count));
  }
}

using fuzz_support::counted;

counted count_once(const char* ext, count_path path, bool trace) {
  return fuzz_support::count_once(shipped, ext, file_name, path, trace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char silence[] = "-close_fd_mask=3";
  fuzz_support::add_flag(argc, argv, silence);
  const char* path = std::getenv("VELTO_FUZZ_PROFILE");
  shipped = read_shipped(path != nullptr && *path != '\0' ? path : VELTO_SOURCE_DIR "/velto.pro");
  check_extensions();
  file_name = fuzz_support::temporary_file("velto-shipped-fuzz", ".txt");
  reset_globals();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* ext = extensions[(data[0] & 0x7f) % extension_count];
  const bool trace = (data[0] & 0x80) != 0;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  size -= 1;
  fuzz_support::write_file(file_name, bytes, size);

  output = std::fopen("/dev/null", "w");
  const counted fast = count_once(ext, count_best_path(), trace);
  if (!fast.described) std::abort();
  // Every other path the machine runs counts the same; the plain one only
  // on small files, as it is slow.
  for (int p = path_plain; p < path_count; ++p) {
    const auto path = static_cast<count_path>(p);
    if (path == count_best_path() || !count_path_available(path)) continue;
    if (path == path_plain && size > plain_limit) continue;
    if (!fuzz_support::same_counts(fast, count_once(ext, path, trace))) std::abort();
  }
  std::fclose(output);
  if (fast.lines != fuzz_support::physical_lines(bytes, size)) std::abort();
  reset_globals();
  return 0;
}
