// velto/text_line.h -- the line reader of the driver's own text files: the
// profile, the report template and the names file. Their lines are read
// whole up to a bound, so that a file without line ends (/dev/zero) cannot
// take all memory; lines of counted files are read elsewhere and have none.
#ifndef VELTO_VELTO_TEXT_LINE_H_
#define VELTO_VELTO_TEXT_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "velto/global.h"

// The longest line these files may hold, in bytes, its line end not
// counted.
inline constexpr std::size_t text_line_room = std::size_t{1} << 20;

enum text_line_status {
  text_line_read,      // a line is in `line`
  text_line_none,      // the stream ended (or failed) before any byte
  text_line_too_long,  // the line passes text_line_room bytes
};

// Reads the next line of `stream` into `line`: its text, then '\n' when it
// has a line end; a carriage return directly before the line feed is
// dropped. A last line without a line end is read like any other. NUL
// bytes are kept. A failed allocation throws std::bad_alloc.
text_line_status read_text_line(std::FILE* stream, std::string& line);

// Writes "Line %d of %s is longer than 1 MB" with `number` and `file` to
// standard error and ends the run with `code`.
[[noreturn]] void end_run_line_too_long(uint64_t number, const std::string& file,
                                        exit_code code);

#endif  // VELTO_VELTO_TEXT_LINE_H_
