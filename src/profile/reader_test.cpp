// profile/reader_test.cpp -- build_profile on profiles written in the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "profile/profile.h"

namespace {

// What one build_profile call left behind: the exit code of the fault that
// ended it (exit_done when it returned) and everything it wrote to stderr.
struct read_result {
  int code;
  std::string messages;
};

std::string read_stream(std::FILE* fp) {
  std::string text;
  std::rewind(fp);
  for (int c; (c = std::getc(fp)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

// Runs build_profile on `text`, standard error caught in a file.
read_result read_profile(const std::string& text) {
  std::FILE* in = std::tmpfile();
  std::FILE* caught = std::tmpfile();
  if (in == nullptr || caught == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), in);
  std::rewind(in);

  std::fflush(stderr);
  const int saved = dup(fileno(stderr));
  dup2(fileno(caught), fileno(stderr));
  int code = exit_done;
  try {
    build_profile(in);
  } catch (const run_end& end) {
    code = end.code;
  }
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);

  read_result result{code, read_stream(caught)};
  std::fclose(caught);
  std::fclose(in);
  return result;
}

// Length `program` matches at the start of `subject`, -1 for none.
std::ptrdiff_t run(re_prog_t* program, const char* subject) {
  return re_search(program, reinterpret_cast<const unsigned char*>(subject));
}

int length(const sym_pair* pair) {
  int n = 0;
  for (; pair != nullptr; pair = pair->next) ++n;
  return n;
}

int length(const description* d) {
  int n = 0;
  for (; d != nullptr; d = d->next) ++n;
  return n;
}

int modes(const description* d) {
  int n = 0;
  for (const alt_mode* m = d->mode; m != nullptr; m = m->next) ++n;
  return n;
}

bool all_lists_empty(const alt_mode* m) {
  return m->alternate == nullptr && m->comment == nullptr &&
         m->ignore == nullptr && m->escape == nullptr && m->line == nullptr &&
         m->view == nullptr && m->cont_next == nullptr &&
         m->cont_prev == nullptr;
}

std::string fault(int line, const std::string& message) {
  return "Line " + std::to_string(line) +
         " in language description file test.pro\n" + message;
}

class profile_reader : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    profile_fn = "test.pro";
  }
  void TearDown() override {
    free_descriptions(descr);
    reset_globals();
  }

  // Reads a profile that must be accepted, and returns its first
  // description (the last written).
  const description* accept(const std::string& text) {
    const read_result r = read_profile(text);
    EXPECT_EQ(r.code, exit_done) << r.messages;
    EXPECT_EQ(r.messages, "");
    return descr;
  }
};

const char* const sample_profile =
    "- block comments and strings\n"
    "c$: COMMENTS = </\\*> ... <\\*/>\n"
    "    IGNORE = <'> ... <'>\n"
    "\n"
    "pas$: COMMENTS = <\\{> ... <}>  <\\(\\*> .n. <\\*\\)>\n"
    "\n"
    "sqc$: COMMENTS = </\\*> ... <\\*/>\n"
    "      ALTERNATE = <[E]XEC SQL> ... <;>\n"
    "      IGNORE = <'> ... <'>\n"
    "\n"
    "f$:\n"
    "      CONTINUE_FROM_LAST = C6<[^ 0]>\n";

TEST_F(profile_reader, sample_profile_structure) {
  const description* d = accept(sample_profile);
  ASSERT_EQ(length(d), 4);

  // f$ first: its keyword line follows the extension line.
  const description* f = d;
  EXPECT_EQ(run(f->ext, "f"), 1);
  EXPECT_EQ(run(f->ext, "fo"), -1);
  ASSERT_EQ(modes(f), 1);
  const sym_pair* cont = f->mode->cont_prev;
  ASSERT_EQ(length(cont), 1);
  EXPECT_EQ(cont->start.type, pos_column);
  EXPECT_EQ(cont->start.position, 6);
  EXPECT_EQ(run(cont->start.expression, "1"), 1);
  EXPECT_EQ(run(cont->start.expression, "0"), -1);
  EXPECT_EQ(run(cont->start.expression, " "), -1);
  EXPECT_EQ(f->mode->cont_next, nullptr);
  EXPECT_EQ(f->mode->comment, nullptr);

  // sqc$: two modes; the alternate pair in the first, IGNORE in the second.
  const description* sqc = f->next;
  EXPECT_EQ(run(sqc->ext, "sqc"), 3);
  ASSERT_EQ(modes(sqc), 2);
  const alt_mode* first = sqc->mode;
  const alt_mode* second = first->next;
  ASSERT_EQ(length(first->comment), 1);
  ASSERT_EQ(length(first->alternate), 1);
  EXPECT_EQ(run(first->alternate->start.expression, "EXEC SQL x"), 8);
  EXPECT_EQ(run(first->alternate->end.expression, ";"), 1);
  EXPECT_EQ(first->ignore, nullptr);
  ASSERT_EQ(length(second->ignore), 1);
  EXPECT_EQ(run(second->ignore->start.expression, "'"), 1);
  EXPECT_EQ(second->comment, nullptr);
  EXPECT_EQ(second->alternate, nullptr);
  EXPECT_EQ(second->next, nullptr);

  // pas$: the pair written later is the head of the list.
  const description* pas = sqc->next;
  EXPECT_EQ(run(pas->ext, "pas"), 3);
  ASSERT_EQ(modes(pas), 1);
  const sym_pair* nested = pas->mode->comment;
  ASSERT_EQ(length(nested), 2);
  EXPECT_EQ(nested->nestable, 1);
  EXPECT_EQ(run(nested->start.expression, "(*"), 2);
  EXPECT_EQ(run(nested->end.expression, "*)"), 2);
  const sym_pair* braces = nested->next;
  EXPECT_EQ(braces->nestable, 0);
  EXPECT_EQ(run(braces->start.expression, "{"), 1);
  EXPECT_EQ(run(braces->end.expression, "}"), 1);

  // c$: one comment pair and one ignore pair, all anywhere.
  const description* c = pas->next;
  EXPECT_EQ(run(c->ext, "c"), 1);
  EXPECT_EQ(run(c->ext, "cpp"), -1);
  EXPECT_EQ(c->next, nullptr);
  ASSERT_EQ(modes(c), 1);
  const sym_pair* comment = c->mode->comment;
  ASSERT_EQ(length(comment), 1);
  EXPECT_EQ(comment->start.type, pos_any);
  EXPECT_EQ(comment->end.type, pos_any);
  EXPECT_EQ(comment->nestable, 0);
  EXPECT_EQ(run(comment->start.expression, "/*"), 2);
  EXPECT_EQ(run(comment->start.expression, "*/"), -1);
  EXPECT_EQ(run(comment->end.expression, "*/"), 2);
  ASSERT_EQ(length(c->mode->ignore), 1);
  EXPECT_EQ(c->mode->line, nullptr);
  EXPECT_EQ(c->mode->escape, nullptr);
}

// The shipped profile reads without a fault.
TEST_F(profile_reader, shipped_profile_reads) {
  const char* dir = VELTO_SOURCE_DIR;
  std::FILE* in = std::fopen((std::string(dir) + "/velto.pro").c_str(), "r");
  ASSERT_NE(in, nullptr);
  const std::string text = read_stream(in);
  std::fclose(in);
  const description* d = accept(text);
  ASSERT_GE(length(d), 2);
  // h belongs to C++, and C++ stands after C, so it is found first.
  const description* found = d;
  while (found != nullptr && run(found->ext, "h") < 0) found = found->next;
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found->mode->comment, nullptr);
  EXPECT_EQ(run(found->ext, "c"), -1);
}

TEST_F(profile_reader, empty_profiles_build_nothing) {
  for (const char* text :
       {"", "\n\n", "- a comment\n\n  -- another\n \t \n", "- no line end"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(accept(text), nullptr);
  }
}

// One row: a position text in front of a single indicator, and what it
// gives. Letters in either case; F and C take a number the way strtol
// reads it, kept modulo 256.
struct position_case {
  const char* position;
  uint8_t type;
  int number;  // -1: not set (stays as allocated)
};

const position_case position_cases[] = {
    {"", pos_any, -1},
    {"S", pos_start, -1},
    {"s", pos_start, -1},
    {"Sx", pos_start, -1},
    {"L", pos_line_start, -1},
    {"l", pos_line_start, -1},
    {"F3", pos_field, 3},
    {"f12", pos_field, 12},
    {"F", pos_field, 0},
    {"Fx", pos_field, 0},
    {"C6", pos_column, 6},
    {"c72", pos_column, 72},
    {"C300", pos_column, 44},
    {"C256", pos_column, 0},
    {"C255", pos_column, 255},
    {"C-1", pos_column, 255},
    {"C 7", pos_column, 7},
    {"C+9x", pos_column, 9},
    {"C12345678", pos_column, 78},  // nine characters; 12345678 % 256
};

TEST_F(profile_reader, positions) {
  for (const position_case& c : position_cases) {
    SCOPED_TRACE(c.position);
    const description* d =
        accept(std::string("x$: CONTINUE_ON_NEXT = ") + c.position + "<a>\n");
    ASSERT_NE(d, nullptr);
    const sym_pair* single = d->mode->cont_next;
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->start.type, c.type);
    if (c.number >= 0) {
      EXPECT_EQ(single->start.position, c.number);
    }
    EXPECT_EQ(run(single->start.expression, "a"), 1);
    free_descriptions(descr);
    descr = nullptr;
  }
}

// Both markers of a range get their own position.
TEST_F(profile_reader, range_positions) {
  const description* d = accept("x$: LINE = F2<a> .n. c9<b>\n");
  const sym_pair* pair = d->mode->line;
  ASSERT_EQ(length(pair), 1);
  EXPECT_EQ(pair->start.type, pos_field);
  EXPECT_EQ(pair->start.position, 2);
  EXPECT_EQ(pair->end.type, pos_column);
  EXPECT_EQ(pair->end.position, 9);
  EXPECT_EQ(pair->nestable, 1);
}

// Every keyword fills its own list, in any case; later entries come first.
TEST_F(profile_reader, keywords_fill_their_lists) {
  const description* d = accept(
      "x$: comments = <1> ... <2>\n"
      "  Ignore = <3> ... <4>\n"
      "  ESCAPE=<5>...<6>\n"
      "  line = <> ... <\\n>\n"
      "  VIEW = C7<.> ... C72<.>  C1<.> ... C80<.>\n"
      "  Continue_On_Next = <\\\\>\n"
      "  continue_on_next = L<&>  <_>\n"
      "  CONTINUE_FROM_LAST = C6<[^ ]>\n"
      "  COMMENTS = <7> ... <8>\n");
  const alt_mode* m = d->mode;
  ASSERT_EQ(modes(d), 1);
  ASSERT_EQ(length(m->comment), 2);
  EXPECT_EQ(run(m->comment->start.expression, "7"), 1);
  EXPECT_EQ(run(m->comment->next->start.expression, "1"), 1);
  ASSERT_EQ(length(m->ignore), 1);
  EXPECT_EQ(run(m->ignore->end.expression, "4"), 1);
  ASSERT_EQ(length(m->escape), 1);
  EXPECT_EQ(run(m->escape->start.expression, "5"), 1);
  ASSERT_EQ(length(m->line), 1);
  EXPECT_EQ(run(m->line->start.expression, "x"), 0);
  EXPECT_EQ(run(m->line->end.expression, "\n"), 1);
  ASSERT_EQ(length(m->view), 2);
  EXPECT_EQ(m->view->start.position, 1);
  EXPECT_EQ(m->view->end.position, 80);
  ASSERT_EQ(length(m->cont_next), 3);
  EXPECT_EQ(run(m->cont_next->start.expression, "_"), 1);
  EXPECT_EQ(m->cont_next->start.type, pos_any);
  EXPECT_EQ(run(m->cont_next->next->start.expression, "&"), 1);
  EXPECT_EQ(m->cont_next->next->start.type, pos_line_start);
  EXPECT_EQ(run(m->cont_next->next->next->start.expression, "\\"), 1);
  ASSERT_EQ(length(m->cont_prev), 1);
  EXPECT_EQ(m->alternate, nullptr);
}

TEST_F(profile_reader, alternate_opens_modes) {
  // ALTERNATE without pairs still opens a mode; as the last line it leaves
  // an empty last mode. COMMENTS on both sides fill different modes.
  const description* d = accept(
      "x$: COMMENTS = <1> ... <2>\n"
      "    ALTERNATE =\n"
      "    COMMENTS = <3> ... <4>\n"
      "    ALTERNATE = <a> ... <b> <c> ... <d>\n");
  ASSERT_EQ(modes(d), 3);
  const alt_mode* m1 = d->mode;
  const alt_mode* m2 = m1->next;
  const alt_mode* m3 = m2->next;
  EXPECT_EQ(m1->alternate, nullptr);
  EXPECT_EQ(run(m1->comment->start.expression, "1"), 1);
  EXPECT_EQ(length(m1->comment), 1);
  EXPECT_EQ(run(m2->comment->start.expression, "3"), 1);
  ASSERT_EQ(length(m2->alternate), 2);
  EXPECT_EQ(run(m2->alternate->start.expression, "c"), 1);
  EXPECT_TRUE(all_lists_empty(m3));
  EXPECT_EQ(m3->next, nullptr);
}

TEST_F(profile_reader, descriptions_without_keywords) {
  // Nothing after the colon and an empty line next; a keyword without
  // operands; a last line without its line end.
  for (const char* text :
       {"x$:\n\n", "x$: COMMENTS =\n", "x$: IGNORE =", "x$:"}) {
    SCOPED_TRACE(text);
    const description* d = accept(text);
    ASSERT_EQ(length(d), 1);
    ASSERT_EQ(modes(d), 1);
    EXPECT_TRUE(all_lists_empty(d->mode));
    free_descriptions(descr);
    descr = nullptr;
  }
}

TEST_F(profile_reader, range_forms) {
  // No white space between two ranges; '<' inside a starting indicator;
  // '<' inside an ending indicator behind an explicit position; an empty
  // indicator; a last line without its line end.
  const description* d = accept(
      "x$: COMMENTS = <#> ... <;><%> ... <&>\n"
      "    IGNORE = <1<2> ... S<2<3>\n"
      "    ESCAPE = <> ... <.>");
  const alt_mode* m = d->mode;
  ASSERT_EQ(length(m->comment), 2);
  EXPECT_EQ(run(m->comment->start.expression, "%"), 1);
  EXPECT_EQ(run(m->comment->next->end.expression, ";"), 1);
  ASSERT_EQ(length(m->ignore), 1);
  EXPECT_EQ(run(m->ignore->start.expression, "1<2"), 3);
  EXPECT_EQ(m->ignore->end.type, pos_start);
  EXPECT_EQ(run(m->ignore->end.expression, "2<3"), 3);
  ASSERT_EQ(length(m->escape), 1);
  EXPECT_EQ(run(m->escape->start.expression, "x"), 0);
}

TEST_F(profile_reader, extension_patterns) {
  // An extension line may begin with its colon: the empty pattern selects
  // every extension. Two descriptions of one extension are both built, the
  // later first.
  const description* d = accept(
      ": COMMENTS = <1> ... <2>\n"
      "\n"
      "c$: COMMENTS = <3> ... <4>\n"
      "\n"
      "  c$ : COMMENTS = <5> ... <6>\n");
  ASSERT_EQ(length(d), 3);
  EXPECT_EQ(run(d->mode->comment->start.expression, "5"), 1);
  EXPECT_EQ(run(d->next->mode->comment->start.expression, "3"), 1);
  EXPECT_EQ(run(d->next->next->ext, "anything"), 0);
}

// A CR before each line feed is dropped: the profile reads like its LF form.
TEST_F(profile_reader, crlf_profile) {
  const description* d = accept(
      "- comment\r\n"
      "c$: COMMENTS = </\\*> ... <\\*/>\r\n"
      "    CONTINUE_ON_NEXT = <\\\\>\r\n"
      "\r\n"
      "h$:\r\n"
      "    LINE = <> ... <\\n>\r\n");
  ASSERT_EQ(length(d), 2);
  EXPECT_EQ(length(d->next->mode->comment), 1);
  EXPECT_EQ(length(d->next->mode->cont_next), 1);
  EXPECT_EQ(length(d->mode->line), 1);
}

// A UTF-8 byte-order mark at the start of the profile is skipped, so the
// first description matches; anywhere else those bytes are text.
TEST_F(profile_reader, utf8_byte_order_mark) {
  const description* d = accept("\xEF\xBB\xBF" "c$: LINE = <> ... <\\n>\n");
  ASSERT_EQ(length(d), 1);
  EXPECT_EQ(run(d->ext, "c"), 1);
  free_descriptions(descr);
  descr = nullptr;
  d = accept("\xEF\xBB\xBF\n\xEF\xBB\xBF" "c$: LINE = <> ... <\\n>\n");
  ASSERT_EQ(length(d), 1);
  EXPECT_EQ(run(d->ext, "c"), -1);
  EXPECT_EQ(run(d->ext, "\xEF\xBB\xBF" "c"), 4);
}

// Only a CR right before the line feed goes: one elsewhere stays in the
// line. A NUL ends what the parser sees of its line, and the line after it
// is still the next line.
TEST_F(profile_reader, carriage_returns_and_nuls_inside_lines) {
  const char with_nul[] =
      "c$: COMMENTS = </\\*> ... <\\*/>\0 BOGUS\n"
      "    IGNORE = <\r> ... <'>\r\n"
      "    LINE = <> ... <\\n>\n";
  const description* d = accept(std::string(with_nul, sizeof with_nul - 1));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(length(d->mode->comment), 1);
  ASSERT_EQ(length(d->mode->ignore), 1);
  EXPECT_EQ(re_search(d->mode->ignore->start.expression,
                      reinterpret_cast<const unsigned char*>("\r")),
            1);
  EXPECT_EQ(length(d->mode->line), 1);

  const read_result r =
      read_profile("c$: LINE = <> ... <\\n>\n    IGNORE = <'> ... <'>\r\r\n");
  EXPECT_EQ(r.code, exit_profile);
  EXPECT_EQ(r.messages,
            fault(2, "Missing or incorrectly written indicator range\n"));
}

// Lines are read whole however long they are, and numbered as the file's
// own lines: a fault after a long line carries that line's number.
TEST_F(profile_reader, long_lines_are_one_line) {
  std::string ranges;
  for (int i = 0; i < 60; ++i) ranges += "<a> ... <b> ";
  ASSERT_GT(ranges.size(), 600u);
  const description* d = accept("x$: COMMENTS = " + ranges + "\n");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(length(d->mode->comment), 60);
  free_descriptions(descr);
  descr = nullptr;

  const read_result r =
      read_profile("x$: COMMENTS = " + ranges + "\n  BOGUS = <a>\n");
  EXPECT_EQ(r.code, exit_profile);
  EXPECT_EQ(r.messages,
            fault(2, "BOGUS is an unknown written description keyword\n"));
}

// The room limits: 39 characters for an extension pattern and a keyword,
// 99 for an indicator; one more is a fault.
TEST_F(profile_reader, room_limits_accept_the_longest) {
  const std::string ext39(39, 'e');
  const std::string ind99(99, 'i');
  const description* d =
      accept(ext39 + ": COMMENTS = <" + ind99 + "> ... <" + ind99 +
             ">\n  CONTINUE_ON_NEXT = <" + ind99 + ">\n");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(run(d->ext, ext39.c_str()), 39);
  EXPECT_EQ(run(d->mode->comment->start.expression, ind99.c_str()), 99);
  EXPECT_EQ(run(d->mode->cont_next->start.expression, ind99.c_str()), 99);
}

// One row: a profile with one fault, the line it is reported on and the
// message that follows the line's report.
struct fault_case {
  std::string profile;
  int line;
  std::string message;
};

const std::string long_ext(40, 'e');
const std::string long_key(40, 'K');
const std::string long_ind(100, 'i');

const std::vector<fault_case> fault_cases = {
    // Extension line.
    {"c$ COMMENTS = <a> ... <b>\n", 1,
     "Missing or incorrectly written file extension\n"},
    {"\n- comment\n\nc$\n", 4,
     "Missing or incorrectly written file extension\n"},
    {long_ext + ":\n", 1, "Incorrectly written file extension\n"},
    {"*c:\n", 1, "Must preceed * with a regular expression\n"},
    // Keyword line.
    {"c$: COMMENTS <a> ... <b>\n", 1,
     "Missing or incorrectly written description keyword\n"},
    {"c$:\n  " + long_key + " = <a> ... <b>\n", 2,
     "Incorrectly written description keyword\n"},
    {"c$: COMMENT = <a> ... <b>\n", 1,
     "COMMENT is an unknown written description keyword\n"},
    {"c$: = <a> ... <b>\n", 1, " is an unknown written description keyword\n"},
    {"c$:\n  CONTINUE_ON = <a>\n", 2,
     "CONTINUE_ON is an unknown written description keyword\n"},
    // A comment line inside a description is a keyword line.
    {"c$: COMMENTS = <a> ... <b>\n-- note\n", 2,
     "Missing or incorrectly written description keyword\n"},
    {"c$: COMMENTS = <a> ... <b>\n-note=x\n", 2,
     "-note is an unknown written description keyword\n"},
    // Without an empty line the next extension line is a keyword line.
    {"h$: COMMENTS = <a> ... <b>\nc$: COMMENTS = </\\*> ... <\\*/>\n", 2,
     "Missing or incorrectly written description keyword\n"},
    // Ranges.
    {"c$: COMMENTS = <a> .. <b>\n", 1,
     "Missing or incorrectly written indicator range\n"},
    {"c$: COMMENTS = <a> .N. <b>\n", 1,
     "Missing or incorrectly written indicator range\n"},
    {"c$: COMMENTS = <a> ... <b> <c>\n", 1,
     "Missing or incorrectly written indicator range\n"},
    {"c$: COMMENTS = <a> ... <b> x\n", 1,
     "Missing or incorrectly written indicator range\n"},
    {"c$: COMMENTS = <a> ... <b\n", 1,
     "Missing or incorrectly written indicator range\n"},
    {"c$: COMMENTS = C123456789<a> ... <b>\n", 1,
     "Incorrectly written starting position\n"},
    {"c$: COMMENTS = x<a> ... <b>\n", 1,
     "x is not a recognized position for an indicator\n"},
    // The starting position is checked before the too long indicator.
    {"c$: COMMENTS = x<" + long_ind + "> ... <b>\n", 1,
     "x is not a recognized position for an indicator\n"},
    {"c$: COMMENTS = <" + long_ind + "> ... <b>\n", 1,
     "Starting indicator must be less than 100 characters\n"},
    {"c$: COMMENTS = <a)> ... <b>\n", 1, "Unmatched )\n"},
    {"c$: COMMENTS = <a> ... C1234567890<b>\n", 1,
     "Incorrectly written ending position\n"},
    {"c$: COMMENTS = <a> ... q<b>\n", 1,
     "q is not a recognized position for an indicator\n"},
    // Without an ending position '<' ends it, so '<2' is the position.
    {"c$: COMMENTS = <1> ... <2<3>\n", 1,
     "< is not a recognized position for an indicator\n"},
    {"c$: COMMENTS = <a> ... <" + long_ind + ">\n", 1,
     "Ending indicator must be less than 100 characters\n"},
    {"c$: COMMENTS = <a> ... <*b>\n", 1,
     "Must preceed * with a regular expression\n"},
    // Single indicators.
    {"c$: CONTINUE_ON_NEXT = <a\n", 1,
     "Missing or incorrectly written indicator\n"},
    {"c$: CONTINUE_ON_NEXT = <a> x\n", 1,
     "Missing or incorrectly written indicator\n"},
    {"c$: CONTINUE_FROM_LAST = F123456789<a>\n", 1,
     "Incorrectly written position\n"},
    {"c$: CONTINUE_FROM_LAST = Q<a>\n", 1,
     "Q is not a recognized position for an indicator\n"},
    {"c$: CONTINUE_ON_NEXT = <" + long_ind + ">\n", 1,
     "Indicator must be less than 100 characters\n"},
    {"c$: CONTINUE_ON_NEXT = <(>\n", 1,
     "Unmatched ( at end of regular expression\n"},
    // Lines are counted through skipped lines and earlier descriptions.
    {"- header\n\nc$: COMMENTS = <a> ... <b>\n\n\n- x\nh$: LINE = <a>\n", 7,
     "Missing or incorrectly written indicator range\n"},
};

TEST_F(profile_reader, faults_report_line_and_message) {
  for (const fault_case& c : fault_cases) {
    SCOPED_TRACE(c.profile);
    const read_result r = read_profile(c.profile);
    EXPECT_EQ(r.code, exit_profile);
    EXPECT_EQ(r.messages, fault(c.line, c.message));
    free_descriptions(descr);
    descr = nullptr;
  }
}

// A fault ends the reading: descriptions finished before it stay on descr,
// nothing after it is read.
TEST_F(profile_reader, fault_keeps_earlier_descriptions) {
  const read_result r = read_profile(
      "c$: COMMENTS = <a> ... <b>\n\nh$: BAD = <a>\n\nx$: LINE = <a> ... "
      "<b>\n");
  EXPECT_EQ(r.code, exit_profile);
  ASSERT_EQ(length(descr), 1);
  EXPECT_EQ(run(descr->ext, "c"), 1);
}

// Patterns written alike share one program, in any role and description;
// patterns written otherwise, even when they match alike, do not. A fault
// that releases a half-built range leaves the programs it shared with the
// finished descriptions to them.
TEST_F(profile_reader, patterns_written_alike_share_a_program) {
  const description* d = accept(
      "c$: COMMENTS = <a> ... <\\n>\n    LINE = <> ... <\\n>\n"
      "    CONTINUE_ON_NEXT = <a>\n\n"
      "h$: LINE = <> ... <[\\n]>  <a> ... <\\n>\n");
  ASSERT_EQ(length(d), 2);
  const alt_mode* h = d->mode;
  const alt_mode* c = d->next->mode;
  EXPECT_EQ(c->comment->end.expression, c->line->end.expression);
  EXPECT_EQ(c->comment->start.expression, c->cont_next->start.expression);
  EXPECT_EQ(h->line->start.expression, c->comment->start.expression);
  EXPECT_EQ(h->line->end.expression, c->line->end.expression);
  EXPECT_EQ(h->line->next->start.expression, c->line->start.expression);
  EXPECT_NE(h->line->next->end.expression, c->line->end.expression);
  free_descriptions(descr);
  descr = nullptr;

  const read_result r =
      read_profile("c$: COMMENTS = <a> ... <b>\n\nh$: COMMENTS = <a> ... <(>\n");
  EXPECT_EQ(r.code, exit_profile);
  ASSERT_EQ(length(descr), 1);
  EXPECT_EQ(run(descr->mode->comment->start.expression, "a"), 1);
  EXPECT_EQ(run(descr->mode->comment->end.expression, "b"), 1);
}

// The profile's name in the report is the one the options gave.
TEST_F(profile_reader, fault_names_the_profile) {
  profile_fn = "dir/other.pro";
  const read_result r = read_profile("c$: x\n");
  EXPECT_EQ(r.messages,
            "Line 1 in language description file dir/other.pro\n"
            "Missing or incorrectly written description keyword\n");
}

}  // namespace
