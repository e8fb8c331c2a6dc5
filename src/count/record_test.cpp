// Per-file counting: the choice of description, the report line, the
// totals, the reading of lines (CRLF, long lines, block boundaries) and the
// failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "count/decode.h"
#include "count/test_support.h"

namespace {

using record = count_fixture;

struct choice_case {
  const char* file;
  const char* language;  // -l, or null
  int chosen;            // 0: the c description, 1: the cpp one, -1: none
  const char* message;
};
const choice_case choice_cases[] = {
    {"a.c", nullptr, 0, ""},  // both match: the later one wins
    {"A.C", nullptr, 0, ""},  // lower-cased before matching
    {"a.cpp", nullptr, 1, ""},
    {"a.cxx", nullptr, 1, ""},  // need not reach the end of the extension
    {"a.txt", nullptr, -1, "No language description for extension .txt in velto.pro\n"},
    {"Makefile", nullptr, -1, "No language description for extension . in velto.pro\n"},
    {"a.txt", "c", 0, ""},
    {"a.txt", ".C", 0, ""},
    {"a.c", "cpp", 1, ""},
    {"a.c", "Java", -1, "No language description for extension .jav in velto.pro\n"},
};

TEST_F(record, chooses_the_description_by_extension) {
  for (const choice_case& c : choice_cases) {
    SCOPED_TRACE(testing::Message() << c.file << " -l " << (c.language ? c.language : "-"));
    reset_globals();
    test_model m;
    // Two descriptions: "c" written first counts '//' comments, "c$"
    // written later (so tried first) counts '#' comments.
    description* cpp = m.add("c");
    m.pair(&cpp->mode->comment, any("//"), any("\n"));
    description* cc = m.add("c$");
    m.pair(&cc->mode->comment, any("#"), any("\n"));
    if (c.language != nullptr) language = c.language;
    const count_result r = count(m, c.file, "# a\n// b\n// c\n", false);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.lines, c.chosen < 0 ? 0u : 3u);
    EXPECT_EQ(r.comments, c.chosen < 0 ? 0u : c.chosen == 0 ? 1u : 2u);
    EXPECT_EQ(total_files, c.chosen < 0 ? 0u : 1u);
  }
}

TEST_F(record, report_line_and_totals) {
  test_model m;
  add_example(m);
  const std::string text = "/* a */\nx;\n\ny; /* b */\n";
  count_result r = count(m, "a.c", text, false);
  EXPECT_EQ(r.report, path("a.c") +
                          " ::= 4 physical lines, 2 lines of comments, and 2 source "
                          "lines of code\n");
  brief = 1;
  r = count(m, "b.c", text, false);
  EXPECT_EQ(r.report, path("b.c") + "\t4\t2\t2\n");
  r = count(m, "c.txt", text, false);  // no description: zeros, not a file
  EXPECT_EQ(r.report, path("c.txt") + "\t0\t0\t0\n");
  EXPECT_EQ(total_files, 2u);
  EXPECT_EQ(total_lines, 8u);
  EXPECT_EQ(total_comments, 4u);
  EXPECT_EQ(total_code, 4u);
  detailed = 0;
}

TEST_F(record, crlf_counts_like_lf) {
  test_model m;
  add_example(m);
  const count_result lf = count(m, "lf.c", "a;\n/* c\n */ b;\n\n\"s\\\n\"\n");
  const count_result crlf = count(m, "crlf.c", "a;\r\n/* c\r\n */ b;\r\n\r\n\"s\\\r\n\"\r\n");
  EXPECT_EQ(crlf.out, lf.out);
  EXPECT_EQ(crlf.code, lf.code);
  EXPECT_EQ(crlf.comments, lf.comments);
  // A carriage return anywhere else stays.
  const count_result cr = count(m, "cr.c", "a\rb\n\r");
  EXPECT_EQ(cr.lines, 2u);
  EXPECT_NE(cr.out.find("Line 1:\na\rb\n\n"), std::string::npos);
  EXPECT_NE(cr.out.find("Line 2:\n\r\n"), std::string::npos);
}

// A line of any length is one physical line; lines and CRLF pairs that
// straddle the read blocks are whole.
TEST_F(record, long_lines_and_block_boundaries) {
  test_model m;
  add_example(m);
  std::string text = std::string(3 << 20, 'x') + "/* c */\n";
  std::string lf = text, crlf = text;
  crlf.insert(crlf.size() - 1, "\r");
  for (int k = 0; k < 40000; ++k) {
    const std::string body(k % 37, k % 5 == 0 ? ' ' : 'y');
    lf += body + "\n";
    crlf += body + "\r\n";
  }
  lf += "tail";
  crlf += "tail";
  uint64_t expected_code = 1 + 1;  // the long line and the tail
  for (int k = 0; k < 40000; ++k) expected_code += (k % 37 != 0 && k % 5 != 0) ? 1 : 0;
  for (const std::string* t : {&lf, &crlf}) {
    const count_result r = count(m, "big.c", *t, false);
    EXPECT_EQ(r.lines, 40002u);
    EXPECT_EQ(r.comments, 1u);
    EXPECT_EQ(r.code, expected_code);
  }
}

TEST_F(record, unopenable_file_ends_the_run) {
  test_model m;
  add_example(m);
  const count_result r = count_at(m, path("missing.c"));
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exit, exit_source);
  EXPECT_EQ(r.err, "Unable to open file " + path("missing.c") + " for reading\n");
  EXPECT_EQ(r.report, "");
}

TEST_F(record, read_error_is_reported_and_counts_stand) {
  test_model m;
  add_example(m);
  language = "c";
  // A regular file that cannot be read from its start.
  const count_result r = count_at(m, "/proc/self/mem", false);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.err, "Error reading file /proc/self/mem: Input/output error\n");
  EXPECT_EQ(r.lines, 0u);
  EXPECT_EQ(total_files, 1u);
}

// A file is read to its end, but a read that stops short at the size the
// file had when it was opened is the end: no read is made after it. Each
// case closes the descriptor after the first read, so that a second read
// shows as an error.
TEST_F(record, a_short_read_at_the_opened_size_ends_the_file) {
  write("four.c", "abc\n");
  struct size_case {
    std::int64_t size;  // as told to the reader
    ssize_t second;     // what the read after the close answers
  };
  const size_case cases[] = {
      {4, 0},    // the size it has: the end, no read
      {2, -1},   // it grew since it was opened: read on
      {0, -1},   // a size of 0, as /proc tells of its files: read on
      {-1, -1},  // no size known
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.size);
    const int fd = ::open(path("four.c").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    text_source source(fd, c.size);
    unsigned char text[64];
    EXPECT_EQ(source.read(text, sizeof text), 4);
    ::close(fd);
    EXPECT_EQ(source.read(text, sizeof text), c.second);
  }
  // A regular file of /proc has the size 0 and is counted whole.
  test_model m;
  add_example(m);
  language = "c";
  const count_result r = count_at(m, "/proc/self/status", false);
  EXPECT_EQ(r.err, "");
  EXPECT_GT(r.lines, 5u);
}

// What is no longer a regular file when its turn comes (a FIFO put in its
// place, which would block the read forever, or a directory) is not
// counted: the message of a name that finds nothing, no report line.
TEST_F(record, only_a_regular_file_is_counted) {
  test_model m;
  add_example(m);
  ASSERT_EQ(::mkfifo(path("pipe.c").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(path("dir.c").c_str(), 0755), 0);
  for (const char* name : {"pipe.c", "dir.c"}) {
    SCOPED_TRACE(name);
    const count_result r = count_at(m, path(name), false);
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(r.err, "No files found matching the name " + path(name) + "\n");
    EXPECT_EQ(r.report, "");
    EXPECT_EQ(total_files, 0u);
  }
}

// A NUL byte ends the text of its line for the scan; the counts stay as
// that model gives them, and the file draws one warning however many.
TEST_F(record, nul_bytes_are_named_once_per_file) {
  test_model m;
  add_example(m);
  const std::string text = std::string("/* a\0 */\nint b;\0\nint c;\n", 24);
  const count_result r = count(m, "nul.c", text, false);
  EXPECT_EQ(r.lines, 3u);
  EXPECT_EQ(r.comments, 3u);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.err, path("nul.c") +
                       " holds NUL bytes: the text after each one on its line is not "
                       "counted\nReached end of file while in a comment region\n");
  EXPECT_EQ(count(m, "plain.c", "/* a */\nint b;\n", false).err, "");
  // A NUL blocks away from the start is seen too.
  std::string deep;
  for (int k = 0; k < 100000; ++k) deep += "x = 1;\n";
  deep += std::string("y\0;\n", 4);
  const count_result d = count(m, "deep.c", deep, false);
  EXPECT_EQ(d.err, path("deep.c") +
                       " holds NUL bytes: the text after each one on its line is not "
                       "counted\n");
  EXPECT_EQ(d.code, 100001u);
}

// The bytes of `text` in UTF-16 behind a byte-order mark.
std::string utf16(const std::u16string& text, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// A file saved as UTF-16 (either byte order) or with a UTF-8 byte-order
// mark counts, and traces, exactly as its plain UTF-8 twin.
TEST_F(record, utf16_and_byte_order_marks_count_as_utf8) {
  test_model m;
  add_example(m);
  const std::u16string text16 = u"/* caf\u00e9 \u2615 */\r\nint a; \U0001D11E\r\n\r\n"
                                u"\"\u00fcn\u00ef\" /* x\r\n y */ b;\r\nlast";
  const std::string text8 = "/* caf\u00e9 \u2615 */\r\nint a; \U0001D11E\r\n\r\n"
                            "\"\u00fcn\u00ef\" /* x\r\n y */ b;\r\nlast";
  const count_result plain = count(m, "plain.c", text8);
  EXPECT_EQ(plain.lines, 6u);
  EXPECT_EQ(plain.comments, 3u);
  EXPECT_EQ(plain.code, 3u);  // lines 4 and 5 are one statement
  const std::pair<const char*, std::string> twins[] = {
      {"le.c", utf16(text16, true)},
      {"be.c", utf16(text16, false)},
      {"bom.c", "\xEF\xBB\xBF" + text8},
  };
  for (const auto& [name, bytes] : twins) {
    SCOPED_TRACE(name);
    const count_result r = count(m, name, bytes);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, "");
  }
  // Only a mark at the very start counts; a UTF-8 mark alone is an empty
  // file.
  EXPECT_EQ(count(m, "mid.c", "a;\n\xFF\xFE" "b\n", false).lines, 2u);
  EXPECT_EQ(count(m, "bomonly.c", "\xEF\xBB\xBF", false).lines, 0u);
  EXPECT_EQ(count(m, "bom16.c", "\xFF\xFE", false).lines, 0u);
}

// Units that pair wrongly, and an odd last byte, become U+FFFD; a pair
// that straddles the decoder's reads stays one character.
TEST_F(record, utf16_faults_and_long_files) {
  test_model m;
  add_example(m);
  const std::string fffd = "\uFFFD";
  std::u16string faulty = u"a";
  faulty += char16_t{0xDC00};  // a low surrogate alone
  faulty += u"b";
  faulty += char16_t{0xD800};  // a high one before a plain unit
  faulty += u"c\n";
  faulty += char16_t{0xD800};  // a high one at the end
  const count_result r = count(m, "faulty.c", utf16(faulty, true) + "d");
  EXPECT_NE(r.out.find("Line 1:\na" + fffd + "b" + fffd + "c\n"), std::string::npos);
  EXPECT_NE(r.out.find("Line 2:\n" + fffd + fffd + "\n"), std::string::npos);

  std::u16string big16;
  std::string big8;
  for (int k = 0; k < 50000; ++k) {
    big16 += k % 3 == 0 ? u"/* \U0001F600 */\n" : u"x\U0001F600;\n";
    big8 += k % 3 == 0 ? "/* \U0001F600 */\n" : "x\U0001F600;\n";
  }
  for (bool little : {true, false}) {
    const count_result d = count(m, "big.c", utf16(big16, little), false);
    const count_result u = count(m, "big8.c", big8, false);
    EXPECT_EQ(d.lines, 50000u);
    EXPECT_EQ(d.comments, u.comments);
    EXPECT_EQ(d.code, u.code);
  }
}

TEST_F(record, binary_bytes_are_counted) {
  test_model m;
  add_example(m);
  std::string text;
  for (int k = 0; k < 4096; ++k) text += static_cast<char>((k * 131 + 7) % 256);
  uint64_t newlines = 0;
  for (char c : text) newlines += c == '\n';
  const count_result r = count(m, "bin.c", text, false);
  EXPECT_EQ(r.lines, newlines + (text.back() != '\n'));
}

}  // namespace
