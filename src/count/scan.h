// count/scan.h -- the counter's region model and its marker searches over
// lists, shared by the stepper, the fast paths and their tests. Included
// by count/ only.
#ifndef VELTO_COUNT_SCAN_H_
#define VELTO_COUNT_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "count/count.h"
#include "profile/profile.h"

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
  int32_t escapes;                // a comment that takes the mode's escapes
};

// Whether a comment opened from `pair` takes the escapes of the mode in
// force: its end is the very literal its start is, at the same position
// (`"""` ... `"""`), or the literal its start ends with, the end bound to
// no position (`S<[ \t]*"""> ... <""">`), so it is a string that the
// language takes as commentary, and a string's escapes hide its end
// (`\"""`). Other comments take none: `/* C:\*/` ends at its `*/`.
bool takes_escapes(const sym_pair* pair);

// Whether text[0, length) holds a byte that is not white space.
bool holds_code(const unsigned char* text, std::ptrdiff_t length);

// White space as the standard library's isspace sees it in the C locale:
// blank, tab, newline, vertical tab, form feed, carriage return.
inline bool is_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Line-level field rule: the offset where field `number` of the
// NUL-terminated line begins (0 is taken as 1), or -1 when it has none.
std::ptrdiff_t field_offset(const unsigned char* string, unsigned number);

// The first pair of the list `range` whose start marker matches at the scan
// point `string`, with the length of the match stored through `length`;
// nullptr when none does (then `length` holds nothing usable).
sym_pair* search_match(const scan_point& at, const unsigned char* string, sym_pair* range,
                       std::ptrdiff_t* length);

// Tries the `alternate` lists of `mode` and of every mode after it, in
// order. At the first pair whose start marker matches, stores the next mode
// of the mode whose list held it through `new_mode` and returns the pair;
// nullptr (and nothing stored) when no list yields one.
sym_pair* search_mode(const scan_point& at, const unsigned char* string, alt_mode* mode,
                      alt_mode** new_mode, std::ptrdiff_t* length);

#endif  // VELTO_COUNT_SCAN_H_
