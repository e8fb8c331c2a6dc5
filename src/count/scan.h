// count/scan.h -- the counter's own interfaces between its three files:
// marker matching (marker.cpp), line classification (classify.cpp) and
// per-file counting (record.cpp). Included by count/ and its tests only.
#ifndef VELTO_COUNT_SCAN_H_
#define VELTO_COUNT_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "profile/profile.h"
#include "velto/global.h"

// The scan context: where the scan point stands. The scan sets it before
// each step, anchored_match reads it. All keep their values between lines
// and files.
extern int32_t at_start;        // first scan point of a line not continued
extern int32_t at_line_start;   // first step inside a just-opened line region
extern std::ptrdiff_t column;   // offset of the scan point plus 1
extern std::ptrdiff_t field;    // number of the field beginning here, 0: none

// Region kinds, the values of state_entry::type.
enum region_kind : int32_t {
  region_none = 0,         // the base entry
  region_comment = 1,      // opened from a `comment` pair
  region_ignore = 2,       // `ignore`
  region_escape = 3,       // `escape`
  region_line = 4,         // `line`
  region_alternative = 5,  // `alternate`: the next mode is in force inside
};

// One open region of the region stack. Entry 0 is the base, of kind
// region_none, with no markers.
struct state_entry {
  int32_t type;                   // a region_kind
  int32_t nesting_level;          // inner levels open; 0 when entered
  const sym_marker* nest_marker;  // opens an inner level; null: not nestable
  const sym_marker* end_marker;   // closes the region (or one inner level)
};

// White space as the standard library's isspace sees it in the C locale:
// blank, tab, newline, vertical tab, form feed, carriage return.
inline bool is_white(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Line-level field rule: the offset where field `number` of the
// NUL-terminated line begins (0 is taken as 1), or -1 when it has none.
std::ptrdiff_t field_offset(const unsigned char* string, unsigned number);

// The first pair of the list `range` whose start marker matches at the scan
// point `string`, with the length of the match stored through `length`;
// nullptr when none does (then `length` holds nothing usable).
sym_pair* search_match(const unsigned char* string, sym_pair* range,
                       std::ptrdiff_t* length);

// Tries the `alternate` lists of `mode` and of every mode after it, in
// order. At the first pair whose start marker matches, stores the next mode
// of the mode whose list held it through `new_mode` and returns the pair;
// nullptr (and nothing stored) when no list yields one.
sym_pair* search_mode(const unsigned char* string, alt_mode* mode,
                      alt_mode** new_mode, std::ptrdiff_t* length);

// Whether the fast paths are on (count_set_fast_paths).
bool count_fast_paths();

// Starts the counting of one file against `descr_chosen`, counting into
// `item`: the first mode in force, the stack at its base, no code seen.
void classify_begin(description* descr_chosen, sym_list* item);

// Classifies one line. text[length] is NUL and text holds no NUL before it;
// the newline, when the line has one, is text[length - 1]. The text may be
// changed (the view cuts it). The 16 bytes behind text[length] must be
// readable: the scan loads sixteen bytes at a time and ignores those past
// the end.
void classify_line(unsigned char* text, std::size_t length);

// Counts the whole lines at the front of text[0, length), as classify_line
// would one by one, as far as the state allows doing it in one pass: the
// stack at its base, no trace, and lines that open nothing but their line
// region and comments to their end. Returns the bytes of the lines counted
// (each ended by its newline, their `lines` counted too); 0 when none.
// text[0, length) holds no NUL, text[length] is NUL, and the 16 bytes
// behind it must be readable. Bytes are changed only for a moment.
std::size_t classify_lines(unsigned char* text, std::size_t length);

// Closes every region still open at the end of the file, innermost first,
// with the end-of-file message of its kind on standard error; an open line
// region is counted as code when code was seen.
void classify_end();

#endif  // VELTO_COUNT_SCAN_H_
