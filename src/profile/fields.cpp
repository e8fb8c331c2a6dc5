// profile/fields.cpp -- the shapes of fields.h. Each is read left to right
// once: where the pattern's backtracking could try another split, every
// other split fails on the byte after it, so the first split that can match
// is the only one.
#include "profile/fields.h"

#include <cstring>

namespace {

const char* skip_blanks(const char* at) {
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

void set_field(profile_match* match, int group, const char* begin, const char* end) {
  match->field[group] = {begin, static_cast<std::size_t>(end - begin)};
}

// `[ \t]*([^ \t<stop>]*)[ \t]*<stop>`
bool match_name(const char* cursor, char stop, profile_match* match) {
  const char* begin = skip_blanks(cursor);
  const char* end = begin;
  while (*end != '\0' && *end != ' ' && *end != '\t' && *end != stop) ++end;
  const char* at = skip_blanks(end);
  if (*at != stop) return false;
  set_field(match, 1, begin, end);
  match->end = at + 1;
  return true;
}

// `[ \t]*(position)<([^>]*)>` where the position is free up to the first '<'
// (every explicit position is a case of it): groups `group` and `group + 1`.
bool match_starting_half(const char* cursor, int group, profile_match* match) {
  const char* begin = skip_blanks(cursor);
  const char* open = std::strchr(begin, '<');
  if (open == nullptr) return false;
  const char* close = std::strchr(open + 1, '>');
  if (close == nullptr) return false;
  set_field(match, group, begin, open);
  set_field(match, group + 1, open + 1, close);
  match->end = close + 1;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `[ \t]*([Ss]|[Ll]|[Ff][0-9]+|[Cc][0-9]+|[^>]*)<([^>]*)>`: groups 4 and 5.
bool match_ending_half(const char* cursor, profile_match* match) {
  const char* begin = skip_blanks(cursor);
  // The explicit position, when one stands here followed by '<'.
  const char* open = nullptr;
  switch (*begin) {
    case 'S':
    case 's':
    case 'L':
    case 'l':
      if (begin[1] == '<') open = begin + 1;
      break;
    case 'F':
    case 'f':
    case 'C':
    case 'c': {
      const char* digits = begin + 1;
      while (is_digit(*digits)) ++digits;
      if (digits != begin + 1 && *digits == '<') open = digits;
      break;
    }
    default:
      break;
  }
  const char* close;
  if (open != nullptr) {
    close = std::strchr(open + 1, '>');
  } else {
    // The free position: the last '<' before the first '>'.
    close = std::strchr(begin, '>');
    if (close == nullptr) return false;
    for (const char* at = close; at != begin;) {
      if (*--at == '<') {
        open = at;
        break;
      }
    }
    if (open == nullptr) return false;
  }
  if (close == nullptr) return false;
  set_field(match, 4, begin, open);
  set_field(match, 5, open + 1, close);
  match->end = close + 1;
  return true;
}

}  // namespace

bool match_ext_field(const char* cursor, profile_match* match) {
  return match_name(cursor, ':', match);
}

bool match_key_field(const char* cursor, profile_match* match) {
  return match_name(cursor, '=', match);
}

bool match_indicator_field(const char* cursor, profile_match* match) {
  return match_starting_half(cursor, 1, match);
}

bool match_range_field(const char* cursor, profile_match* match) {
  if (!match_starting_half(cursor, 1, match)) return false;
  const char* at = skip_blanks(match->end);
  if (at[0] != '.' || (at[1] != '.' && at[1] != 'n') || at[2] != '.') return false;
  set_field(match, 3, at + 1, at + 2);
  return match_ending_half(at + 3, match);
}
