// velto/text_line_test.cpp -- read_text_line on streams whose line ends,
// carriage returns and NUL bytes fall on every side of the reader's chunks.
#include "velto/text_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The lines of `text` as read_text_line gives them: split after each line
// feed, a carriage return right before it dropped, a last line without one
// kept as it is.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line + "\n");
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> read_all(const std::string& text) {
  std::FILE* in = std::tmpfile();
  if (in == nullptr) return {};
  std::fwrite(text.data(), 1, text.size(), in);
  std::rewind(in);
  std::vector<std::string> lines;
  std::string line;
  for (text_line_status s; (s = read_text_line(in, line)) != text_line_none;) {
    EXPECT_EQ(s, text_line_read);
    lines.push_back(line);
  }
  std::fclose(in);
  return lines;
}

// Lines of every length from 0 to past two chunks, each followed by LF or
// CRLF or a lone CR (text of the line), some holding a NUL at their start,
// middle or end.
TEST(read_text_line, lines_across_chunk_ends) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    for (int nul = 0; nul < 4; ++nul) {
      std::string text;
      for (std::size_t length = 0; length < 540; ++length) {
        std::string line(length, static_cast<char>('a' + length % 26));
        if (nul == 1 && length > 0) line[0] = '\0';
        if (nul == 2 && length > 0) line[length / 2] = '\0';
        if (nul == 3 && length > 0) line[length - 1] = '\0';
        text += line + end;
      }
      SCOPED_TRACE(std::string("end ") + (end[0] == '\n' ? "LF" : end[1] ? "CRLF" : "CR") +
                   ", NUL case " + std::to_string(nul));
      EXPECT_EQ(read_all(text), lines_of(text));
      // The same without the last line end.
      text.pop_back();
      EXPECT_EQ(read_all(text), lines_of(text));
    }
  }
}

}  // namespace
