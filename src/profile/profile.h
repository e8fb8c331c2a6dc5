// profile/profile.h -- the language description model and its reader.
// build_profile reads the profile once, before the first file is counted,
// and hangs the model on `descr`; from then on it is only read. Nothing in
// the model is changed or freed before the program ends.
#ifndef VELTO_PROFILE_PROFILE_H_
#define VELTO_PROFILE_PROFILE_H_

#include <cstdint>
#include <cstdio>

#include "regex/regex.h"
#include "velto/global.h"

// Position kinds of a marker: where in a line it may match.
enum pos_kind : uint8_t {
  pos_any = 0,         // anywhere
  pos_start = 1,       // first scan point of a line that does not continue
  pos_field = 2,       // beginning of field `position`
  pos_column = 3,      // column `position` (the first column is 1)
  pos_line_start = 4,  // first step inside a line region just entered
};

// A compiled regular expression with a position rule.
struct sym_marker {
  uint8_t type;           // a pos_kind
  uint8_t position;       // field or column number modulo 256 (F, C only)
  re_prog_t* expression;  // one share owned by the marker: markers of
                          // the same pattern text share one program
};

// One start/end marker pair of a counting mode. Lists hold pairs newest
// first: of two pairs that match at one place, the one written later wins.
// A continuation indicator fills only next and start.
struct SYM_PAIR {
  SYM_PAIR* next;     // next pair of the same list, nullptr at the end
  sym_marker start;   // opens the region
  sym_marker end;     // closes it; never read for a continuation indicator
  int32_t nestable;   // nonzero: written with ".n.", so start nests
};
using sym_pair = SYM_PAIR;

// One counting mode: a head of a pair list per role. Modes of a
// description are chained in profile order.
struct ALT_MODE {
  ALT_MODE* next;       // mode entered through this mode's alternate pairs
  sym_pair* alternate;  // ALTERNATE: switch into `next`
  sym_pair* comment;    // COMMENTS
  sym_pair* ignore;     // IGNORE
  sym_pair* escape;     // ESCAPE
  sym_pair* line;       // LINE
  sym_pair* view;       // VIEW: only the head is used
  sym_pair* cont_next;  // CONTINUE_ON_NEXT: only the head is used
  sym_pair* cont_prev;  // CONTINUE_FROM_LAST: only the head is used
};
using alt_mode = ALT_MODE;

// One language: the extension pattern and its first counting mode.
struct DESCRIPTION {
  DESCRIPTION* next;  // next description; later in the profile comes first
  re_prog_t* ext;     // extension pattern, compiled as written
  alt_mode* mode;     // first mode; never null in a built description
};

// Reads the whole profile from `profile` onto `descr` (descriptions put at
// its head). On a fault writes the two-line message and ends the run with
// exit_profile; the stream is left open.
void build_profile(std::FILE* profile);

// Frees the descriptions of the list `head` and everything they own. A run
// never calls it, since the model lives until the program ends; the reader
// frees with it a description that a fault left half-built, and tests and
// the fuzz target free the models they build.
void free_descriptions(description* head);

#endif  // VELTO_PROFILE_PROFILE_H_
