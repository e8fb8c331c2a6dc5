// fuzz/fuzz_support.h -- pieces the fuzz targets share.
#ifndef VELTO_FUZZ_FUZZ_SUPPORT_H_
#define VELTO_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "count/count.h"
#include "profile/profile.h"
#include "regex/program.h"

namespace fuzz_support {

// Puts `flag` in front of libFuzzer's own arguments, as if given on the
// command line (used for -close_fd_mask). The new argument vector is kept
// for the whole run, as libFuzzer expects.
inline void add_flag(int* argc, char*** argv, char* flag) {
  char** args = static_cast<char**>(std::calloc(*argc + 2, sizeof(char*)));
  if (args == nullptr) return;
  args[0] = (*argv)[0];
  args[1] = flag;
  for (int i = 1; i < *argc; ++i) args[i + 1] = (*argv)[i];
  *argc += 1;
  *argv = args;
}

// A new empty temporary file whose name ends in `suffix` (".c"), for the
// inputs to be written to.
inline std::string temporary_file(const char* stem, const char* suffix) {
  std::string name = std::string("/tmp/") + stem + "-XXXXXX" + suffix;
  const int fd = mkstemps(name.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
  if (fd < 0) std::abort();
  close(fd);
  return name;
}

// Writes the input to `name`, replacing what it held.
inline void write_file(const std::string& name, const char* bytes, std::size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(bytes, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// The number of physical lines of a file: its line ends, plus one for a last
// line without one. A file that begins with a UTF-16 byte-order mark is
// counted in units (each unit 000A is one line end; an odd last byte is a
// character of its own); a UTF-8 byte-order mark is no part of the text.
inline uint64_t physical_lines(const char* bytes, std::size_t size) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const std::size_t low = b[0] == 0xFF ? 0 : 1;  // where a unit's low byte is
    uint64_t ends = 0;
    bool last_is_end = false;
    for (std::size_t k = 2; k + 1 < size; k += 2) {
      last_is_end = b[k + low] == '\n' && b[k + 1 - low] == 0;
      ends += last_is_end;
    }
    const bool odd = size % 2 != 0;
    return ends + (size > 2 && (odd || !last_is_end));
  }
  if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    bytes += 3;
    size -= 3;
  }
  uint64_t ends = 0;
  for (std::size_t k = 0; k < size; ++k) ends += bytes[k] == '\n';
  return ends + (size > 0 && bytes[size - 1] != '\n');
}

struct counted {
  uint64_t lines, comments, code;
  bool described;  // a description was found: the file went into total_files
};

// Counts `file` against `model` (as if -l named `ext`, when not null), on
// `path` (which the machine runs), the trace on or off.
inline counted count_once(description* model, const char* ext, std::string& file,
                          count_path path, bool trace) {
  descr = model;
  if (ext != nullptr) language = ext;
  debug = trace ? 1 : 0;
  detailed = 1;
  count_force_path(path);
  sym_list item{nullptr, file.data(), 0, 0, 0};
  const uint64_t files = total_files;
  record_count(&item);
  count_force_path(count_best_path());
  return {item.lines, item.comments, item.code, total_files != files};
}

inline bool same_counts(const counted& a, const counted& b) {
  return a.described == b.described && a.lines == b.lines && a.comments == b.comments &&
         a.code == b.code;
}

}  // namespace fuzz_support

#endif  // VELTO_FUZZ_FUZZ_SUPPORT_H_
