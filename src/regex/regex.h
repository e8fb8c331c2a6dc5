// regex/regex.h -- compile a pattern once, run it on many subjects.
// The profile reader and the counter include this and nothing else from
// regex/; the byte code is private (program.h). Nothing here prints or ends
// the run, apart from the machine's internal error (re_internal_error).
#ifndef VELTO_REGEX_REGEX_H_
#define VELTO_REGEX_REGEX_H_

#include <cstddef>
#include <cstdint>

struct re_prog_struct;  // layout in regex/program.h
using re_prog_t = re_prog_struct;
struct re_scratch_struct;  // layout private to regex/ (program.h)
using re_scratch_t = re_scratch_struct;

// Message of the latest failed compilation; nullptr until the first error,
// never reset by a success. Messages carry no trailing newline.
extern const unsigned char* re_error_string;

// Compiles pattern (NUL-terminated; the empty pattern is valid). Returns a
// new program, released with re_destroy, or nullptr with re_error_string
// set (unchanged when only memory ran out).
re_prog_t* re_compile(const unsigned char* pattern);

// Matches at string[0] only. Returns the number of bytes matched (0 or
// more), or -1 for no match or a null program. The search runs in the
// program's default scratch, which keeps its registers for
// re_read_register; one program serves one such search at a time. Throws
// std::bad_alloc when the machine's stacks cannot grow.
std::ptrdiff_t re_search(re_prog_t* program, const unsigned char* string);

// Finds the first position of string from which a match exists. Returns the
// length matched there and stores the position in *offset (when offset is
// not null); -1 and -1 in *offset when nothing matches. As re_search for
// the scratch and for memory.
std::ptrdiff_t re_search_unanchored(re_prog_t* program,
                                    const unsigned char* string,
                                    std::ptrdiff_t* offset);

// A new, empty scratch for one caller (one thread); nullptr when out of
// memory. It grows as searches need and is reused.
re_scratch_t* re_scratch_create();
void re_scratch_destroy(re_scratch_t* scratch);  // nothing for nullptr

// As re_search / re_search_unanchored, but every state the search changes
// lives in `scratch`; the program is only read, so several threads may
// search one program at once, each with its own scratch. Registers are not
// kept for re_read_register, which lets these searches remember the states
// they have failed from: a search that has taken many steps takes each
// state at most once, so its time is bounded by the program's size times
// the subject's length (programs with a back reference excepted, which
// read registers and run the plain machine). Throw std::bad_alloc when the
// scratch cannot grow.
std::ptrdiff_t re_search_with(re_scratch_t* scratch, const re_prog_t* program,
                              const unsigned char* string);
std::ptrdiff_t re_search_unanchored_with(re_scratch_t* scratch,
                                         const re_prog_t* program,
                                         const unsigned char* string,
                                         std::ptrdiff_t* offset);

// Copies register regnum of the latest search into return_string (size
// string_length bytes, NUL included), or into a new malloc'd copy when
// return_string is null. Returns nullptr when there is nothing to copy or
// it does not fit.
unsigned char* re_read_register(re_prog_t* program, unsigned char* return_string,
                                std::size_t string_length, std::size_t regnum);

// Frees a program and all it owns; nothing for nullptr.
void re_destroy(re_prog_t* program);

// What a compiled program knows about where a match can begin: first[c] is
// nonzero when a match can begin by consuming byte c, and nullable when a
// match can succeed without consuming anything (anchors and register
// references included). first[0] is nonzero when a match can succeed at the
// subject's terminating NUL without being nullable elsewhere ('$'). A search
// at a position whose byte is not in first cannot match unless nullable is
// set.
struct re_start_info {
  unsigned char first[256];
  unsigned char nullable;
};
const re_start_info* re_start(const re_prog_t* program);

// Whether the program is exactly one literal string: then *text holds its
// *length bytes (no NUL among them), and a match at a position is those
// bytes standing there. The empty pattern is the literal of length 0, which
// matches everywhere.
bool re_literal(const re_prog_t* program, const unsigned char** text, std::size_t* length);

// Whether every match begins with one literal string (the program's first
// instruction): then *text holds its *length bytes, none of them NUL.
bool re_prefix(const re_prog_t* program, const unsigned char** text, std::size_t* length);

// Whether the program is a literal string followed by one `.`: a match at
// a position is those *length bytes standing there and one more byte that
// is neither a newline nor the end of the text.
bool re_literal_any(const re_prog_t* program, const unsigned char** text, std::size_t* length);

// Whether every match of the program is one byte of a set, as in `"|\n`
// (a choice of one-byte strings): then set[c] (256 entries) is 1 for the
// bytes of the set, never for NUL, and a match at a position is its byte
// being one of them, with length 1.
bool re_one_byte(const re_prog_t* program, unsigned char* set);

// Whether the program is a literal string (maybe empty) followed by one
// list (`"[^"\\\n]`, `[ab]`): then *text holds the literal's *length bytes
// and *set (256 entries, the program's own) is nonzero for the bytes the
// list accepts, never for NUL; a match at a position is the literal
// standing there and one byte of the set behind it.
bool re_literal_class(const re_prog_t* program, const unsigned char** text, std::size_t* length,
                      const unsigned char** set);

// One piece of a program that is a plain sequence (re_linear).
struct re_piece {
  enum kind_t : uint8_t { literal, one, run };
  kind_t kind;
  // literal: its bytes (no NUL among them) and their count; one, run: a
  // set of 256 entries, nonzero for the bytes taken, never for NUL.
  const unsigned char* bytes;
  std::size_t length;
};
constexpr int re_max_pieces = 4;

// Whether the program is a sequence of at most re_max_pieces pieces and
// nothing else: literal strings, one byte of a list or `.`, and repeated
// lists or `.` whose bytes the piece after them cannot begin with (so the
// machine never gives back a byte of the run): `'[^'\\\n]'`,
// `R"[A-Za-z0-9_]*\(`, `` `[^\n]* ``. Then a match at a position is each
// piece standing there in turn, a run taking the longest stretch of its
// bytes; *count is the number of pieces.
bool re_linear(const re_prog_t* program, re_piece* pieces, int* count);

// Raised, after "Unknown opcode %x" has been written to standard output, when
// the machine meets a byte that is no instruction. The application turns it
// into exit code 1.
struct re_internal_error {
  int opcode;
};

// As re_search_with at line + offset, for a caller that tries one program
// at one scan point after another of a line: when the scratch's latest
// search was one of these, of the same program and line, at an earlier
// offset, and found nothing, what its memo learnt serves this search too
// (a state that failed then fails now), so that the searches of a whole
// line are bounded as one search is. The text of the line must not change
// between such searches, or re_scratch_forget must be called first.
std::ptrdiff_t re_search_line_with(re_scratch_t* scratch, const re_prog_t* program,
                                   const unsigned char* line, std::ptrdiff_t offset);
void re_scratch_forget(re_scratch_t* scratch);

// Tests only: when false, the scratch's searches run the plain machine
// without any of the fast paths, so the two can be compared. True for a
// new scratch.
void re_scratch_set_fast_paths(re_scratch_t* scratch, bool on);

// Transitional, for the counter's tests and fuzz targets until they pass a
// scratch of their own: the same knob for every program's default scratch
// (re_search, re_search_unanchored). True by default.
void re_set_fast_paths(bool on);

#endif  // VELTO_REGEX_REGEX_H_
