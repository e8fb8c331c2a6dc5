// velto/text_line.cpp -- bounded lines of the profile, template and names.
#include "velto/text_line.h"

#include <cinttypes>

text_line_status read_text_line(std::FILE* stream, std::string& line) {
  line.clear();
  // Bytes gather in `chunk` and go to `line` a chunk at a time. One byte
  // more than the room may be the carriage return of a CRLF.
  char chunk[512];
  std::size_t held = 0;
  int c;
  while ((c = getc_unlocked(stream)) != EOF) {
    if (c == '\n') {
      line.append(chunk, held);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > text_line_room) return text_line_too_long;
      line.push_back('\n');
      return text_line_read;
    }
    chunk[held++] = static_cast<char>(c);
    if (held == sizeof chunk) {
      line.append(chunk, held);
      held = 0;
      if (line.size() > text_line_room + 1) return text_line_too_long;
    }
  }
  line.append(chunk, held);
  if (line.size() > text_line_room) return text_line_too_long;
  return line.empty() ? text_line_none : text_line_read;
}

void end_run_line_too_long(uint64_t number, const std::string& file, exit_code code) {
  std::fprintf(stderr, "Line %" PRIu64 " of %s is longer than 1 MB\n", number, file.c_str());
  end_run(code);
}
