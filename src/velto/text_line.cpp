// velto/text_line.cpp -- bounded lines of the profile, template and names.
#include "velto/text_line.h"

#include <cinttypes>
#include <cstring>

text_line_status read_text_line(std::FILE* stream, std::string& line) {
  line.clear();
  // The line comes a chunk at a time through fgets, which stops behind a
  // line feed. The chunk is filled with line feeds first, so the NUL that
  // fgets writes behind what it read is the last NUL of the chunk, whatever
  // NUL bytes the text holds.
  char chunk[256];
  bool ended = false;
  while (!ended) {
    std::memset(chunk, '\n', sizeof chunk);
    if (std::fgets(chunk, sizeof chunk, stream) == nullptr) break;
    const char* stop = static_cast<const char*>(memrchr(chunk, '\0', sizeof chunk));
    std::size_t held = static_cast<std::size_t>(stop - chunk);
    ended = held != 0 && chunk[held - 1] == '\n';
    if (ended) --held;
    line.append(chunk, held);
    // One byte more than the room may be the carriage return of a CRLF.
    if (line.size() > text_line_room + 1) return text_line_too_long;
  }
  if (ended) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > text_line_room) return text_line_too_long;
    line.push_back('\n');
    return text_line_read;
  }
  if (line.size() > text_line_room) return text_line_too_long;
  return line.empty() ? text_line_none : text_line_read;
}

void end_run_line_too_long(uint64_t number, const std::string& file, exit_code code) {
  std::fprintf(stderr, "Line %" PRIu64 " of %s is longer than 1 MB\n", number, file.c_str());
  end_run(code);
}
