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
// read registers and run the plain machine, bounded by the scratch's
// budget when it has one: re_scratch_set_budget). Throw std::bad_alloc
// when the scratch cannot grow.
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

// Another owner of `program` (not null), which is returned: every
// re_compile and every re_share is balanced by one re_destroy, and the last
// frees the program. Owners that search with the program's default scratch
// (re_search, re_read_register) share its registers too; searches through
// callers' scratches only read the program. Not for several threads at once.
re_prog_t* re_share(re_prog_t* program);

// Gives up one owner's use of a program; the last frees it and all it
// owns. Nothing for nullptr.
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

// One piece of a program that is a plain sequence (re_shape).
struct re_piece {
  enum kind_t : uint8_t { literal, one, run, escaped_run };
  kind_t kind;
  // literal: its bytes (no NUL among them) and their count; one, run: a
  // set of 256 entries, nonzero for the bytes taken, never for NUL.
  // escaped_run, a loop such as `(\\.[^"\\\n]*)*`: again and again the
  // byte `escape`, one byte of the set `after`, then a run of `bytes`.
  const unsigned char* bytes;
  std::size_t length;
  const unsigned char* after = nullptr;
  unsigned char escape = 0;
};

// What a match of a program at one position is, when it is simple enough
// to be answered in place: worked out once, when the program is compiled,
// and never changed after, so any number of threads may read it. The
// pointers lead into the program and live as long as it does.
constexpr int re_shape_max_pieces = 8;
struct re_shape {
  enum kind_t : uint8_t {
    never,     // matches nowhere: no byte can begin a match and none is
               // empty (also the shape of a null program)
    empty,     // matches the empty string everywhere: the empty pattern, `^`
    literal,   // pieces[0] is one literal string (1 byte or more): `/\*`
    one,       // pieces[0] is one byte of a set, the set being start->first:
               // `"|\n`, `[ab]`, `.`
    sequence,  // pieces[0, piece_count), at most re_shape_max_pieces:
               // literals, single bytes of a list or `.`, and runs of a list
               // or `.` that the next piece cannot begin with, each piece
               // standing there in turn and a run taking the longest
               // stretch of its bytes (the machine never gives one back):
               // `\\.` (a literal and `.`), `"[^"\n]`, `'\\.[^'\n]*'`;
               // and loops of an escape byte, one byte and a run, where
               // neither the run nor the next piece takes the escape
               // (`"[^"\\\n]*(\\.[^"\\\n]*)*"`);
               // also literals in a row, where a run of more than 255
               // bytes was split
    machine,   // anything else: only the machine knows
  };
  kind_t kind;
  int piece_count;  // literal, one: 1; sequence: 1 or more; else 0
  re_piece pieces[re_shape_max_pieces];
  // The literal every match begins with (the first string instruction,
  // behind a leading `^`), none of its bytes NUL; nullptr and 0: none.
  const unsigned char* prefix;
  std::size_t prefix_length;
  const re_start_info* start;  // re_start's facts; never null
};

// The program's shape; for nullptr the shape `never`, whose start facts
// admit no byte. A leading `^` plays no part: an anchored search always
// stands at the start of its subject, where `^` holds.
const re_shape* re_shape_of(const re_prog_t* program);

// Whether a set of 256 entries is that of `.`: every byte but NUL and the
// newline (a piece of `\\.` or of `a[^\n]`).
bool re_set_is_any(const unsigned char* set);

// The strings of a program every way through which is one string
// (`\n|"""`), as literal pieces into ways[0, n), n at most `room`:
// returns n, or 0 when a way is anything else, or for a null program.
int re_string_ways(const re_prog_t* program, re_piece* ways, int room);

// What re_shape_match gives for a `machine` shape where a match is not
// ruled out: the caller asks the machine.
constexpr std::ptrdiff_t re_undecided = -2;

// What re_search gives at `at` (the bytes there up to their NUL), for
// every shape but `machine`: the length matched, or -1. For `machine` it
// is -1 where the first byte or the prefix rules a match out, else
// re_undecided. Registers are neither read nor written.
inline std::ptrdiff_t re_shape_match(const re_shape& shape, const unsigned char* at) {
  switch (shape.kind) {
    case re_shape::never:
      return -1;
    case re_shape::empty:
      return 0;
    case re_shape::literal: {
      const re_piece& literal = shape.pieces[0];
      for (std::size_t k = 0; k < literal.length; ++k) {
        if (at[k] != literal.bytes[k]) return -1;
      }
      return static_cast<std::ptrdiff_t>(literal.length);
    }
    case re_shape::one:
      return shape.pieces[0].bytes[*at] != 0 ? 1 : -1;
    case re_shape::machine:
      if (shape.start->nullable == 0 && shape.start->first[*at] == 0) return -1;
      for (std::size_t k = 0; k < shape.prefix_length; ++k) {
        if (at[k] != shape.prefix[k]) return -1;
      }
      return re_undecided;
    case re_shape::sequence:
      break;
  }
  // Literals hold no NUL and sets never take it: the subject's end stops
  // every piece.
  std::size_t k = 0;
  for (int i = 0; i < shape.piece_count; ++i) {
    const re_piece& piece = shape.pieces[i];
    switch (piece.kind) {
      case re_piece::literal:
        for (std::size_t j = 0; j < piece.length; ++j) {
          if (at[k + j] != piece.bytes[j]) return -1;
        }
        k += piece.length;
        break;
      case re_piece::one:
        if (piece.bytes[at[k]] == 0) return -1;
        ++k;
        break;
      case re_piece::run:
        while (piece.bytes[at[k]] != 0) ++k;
        break;
      case re_piece::escaped_run:
        // The escape is no NUL: the byte after it can be read.
        while (at[k] == piece.escape && piece.after[at[k + 1]] != 0) {
          k += 2;
          while (piece.bytes[at[k]] != 0) ++k;
        }
        break;
    }
  }
  return static_cast<std::ptrdiff_t>(k);
}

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

// Steps for the searches of programs with a back reference, owned by the
// caller and drawn on by every scratch that is given it. Such a search
// reads registers, so the memo cannot serve it and its backtracking can
// take time without bound; so can a search through counted loops nested
// so that their counts fall into more classes than the memo tells apart
// (`(a{1,20}){1,20}b`), which draws on the budget too. Once the steps are
// spent, the search under way and every later one of such a program ends
// with no match. Searches that
// finish within the budget are not changed; other programs never draw on
// it. The caller sets `left` (and clears `cut`) to start again.
struct re_budget {
  uint64_t left;          // steps left
  const re_prog_t* cut;   // the first program whose search was cut, or nullptr
};

// The budget the scratch's searches draw on from now on; nullptr (as for a
// new scratch): none. re_scratch_budget gives it back.
void re_scratch_set_budget(re_scratch_t* scratch, re_budget* budget);
re_budget* re_scratch_budget(const re_scratch_t* scratch);

// The text a program whose searches draw on a budget was compiled from, to
// name it; nullptr for other programs.
const unsigned char* re_pattern(const re_prog_t* program);

// Tests only: when false, the scratch's searches run the plain machine
// without any of the fast paths, so the two can be compared. True for a
// new scratch.
void re_scratch_set_fast_paths(re_scratch_t* scratch, bool on);

// Transitional, for the counter's tests and fuzz targets until they pass a
// scratch of their own: the same knob for every program's default scratch
// (re_search, re_search_unanchored). True by default.
void re_set_fast_paths(bool on);

#endif  // VELTO_REGEX_REGEX_H_
