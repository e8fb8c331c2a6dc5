// velto/text_line.cpp -- bounded lines of the profile, template and names.
#include "velto/text_line.h"

#include <cinttypes>
#include <cstring>

text_line_status read_text_line(std::FILE* stream, std::string& line) {
  line.clear();
  // The line comes a chunk at a time through fgets, which finds its end in
  // the stream's buffer (a names file has a line for every file counted).
  // Every byte of the chunk that fgets does not write is left a line feed,
  // so the first line feed in the chunk tells how much was read, NUL bytes
  // and all. It is the line's end when fgets's NUL follows it; otherwise
  // the stream ended, and what was read ends one byte before it (fgets's
  // NUL), or at it when fgets failed (nothing written, or no NUL).
  char chunk[512];
  for (;;) {
    std::memset(chunk, '\n', sizeof chunk);
    const bool got = std::fgets(chunk, sizeof chunk, stream) != nullptr;
    const void* const feed = std::memchr(chunk, '\n', sizeof chunk);
    if (feed == nullptr) {  // a whole chunk, no line end in it
      line.append(chunk, sizeof chunk - 1);
      if (line.size() > text_line_room + 1) return text_line_too_long;
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(feed) - chunk);
    if (got && at + 1 < sizeof chunk && chunk[at + 1] == '\0') {
      line.append(chunk, at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > text_line_room) return text_line_too_long;
      line.push_back('\n');
      return text_line_read;
    }
    // Read without fgets's NUL (a read that failed) or with it (the end).
    line.append(chunk, got ? at - 1 : at);
    break;
  }
  if (line.size() > text_line_room) return text_line_too_long;
  return line.empty() ? text_line_none : text_line_read;
}

void end_run_line_too_long(uint64_t number, const std::string& file, exit_code code) {
  std::fprintf(stderr, "Line %" PRIu64 " of %s is longer than 1 MB\n", number, file.c_str());
  end_run(code);
}
