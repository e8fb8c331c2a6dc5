// velto/text_line.cpp -- bounded lines of the profile, template and names.
#include "velto/text_line.h"

#include <cinttypes>

text_line_status read_text_line(std::FILE* stream, std::string& line) {
  line.clear();
  // One byte more than the room may be the carriage return of a CRLF.
  int c;
  while ((c = getc_unlocked(stream)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > text_line_room) return text_line_too_long;
      line.push_back('\n');
      return text_line_read;
    }
    if (line.size() > text_line_room) return text_line_too_long;
    line.push_back(static_cast<char>(c));
  }
  if (line.size() > text_line_room) return text_line_too_long;
  return line.empty() ? text_line_none : text_line_read;
}

void end_run_line_too_long(uint64_t number, const std::string& file, exit_code code) {
  std::fprintf(stderr, "Line %" PRIu64 " of %s is longer than 1 MB\n", number, file.c_str());
  end_run(code);
}
