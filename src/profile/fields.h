// profile/fields.h -- the four shapes of a profile line's parts, matched in
// one pass each. Private to profile/: reader.cpp and its tests.
//
// Each shape is the match of one backtracking pattern, anchored at the
// cursor, and gives what that pattern's groups would hold (`[ \t]` is a
// space or a tab; `[^x]` is any byte but x and NUL, the line feed
// included):
//   ext:        [ \t]*([^ \t:]*)[ \t]*:
//   key:        [ \t]*([^ \t=]*)[ \t]*=
//   indicator:  [ \t]*([Ss]|[Ll]|[Ff][0-9]+|[Cc][0-9]+|[^<]*)<([^>]*)>
//   range:      [ \t]*([Ss]|[Ll]|[Ff][0-9]+|[Cc][0-9]+|[^<]*)<([^>]*)>[ \t]*\.([.n])\.
//               [ \t]*([Ss]|[Ll]|[Ff][0-9]+|[Cc][0-9]+|[^>]*)<([^>]*)>
// (the range being one pattern, written on two lines here). In the first
// half of a range and in an indicator the position ends at the first '<',
// and the indicator at the first '>' behind it. In the second half an
// explicit position (S, L, F or C and digits) is followed by '<' at once;
// otherwise the free position runs up to the last '<' before the next '>',
// so an ending indicator holds a '<' only behind an explicit position.
// fields_test.cpp checks every shape against its pattern run by the
// regular expression machine.
#ifndef VELTO_PROFILE_FIELDS_H_
#define VELTO_PROFILE_FIELDS_H_

#include <cstddef>

// A part of the subject: `length` bytes from `begin`.
struct profile_field {
  const char* begin;
  std::size_t length;
};

// What a shape matched: where the match ends, and the groups, numbered
// from 1 as in the patterns above (field[0] is unused).
constexpr int profile_fields_max = 6;
struct profile_match {
  const char* end;
  profile_field field[profile_fields_max];
};

// Each matches its shape at `cursor` (a NUL-terminated line) and fills
// `match`; false when the shape does not match there.
bool match_ext_field(const char* cursor, profile_match* match);
bool match_key_field(const char* cursor, profile_match* match);
bool match_indicator_field(const char* cursor, profile_match* match);
bool match_range_field(const char* cursor, profile_match* match);

#endif  // VELTO_PROFILE_FIELDS_H_
