// profile/reader.cpp -- reads the language description file into the model.
// The lines are split into their parts by the shapes of fields.h, and every
// extension pattern and indicator is compiled with our own regex engine. The
// first fault ends the run: its line number and a message go to standard
// error.
#include <strings.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "profile/fields.h"
#include "profile/profile.h"
#include "velto/text_line.h"

namespace {

// Room of the copies out of a match, terminating NUL included. They set the
// longest texts the format accepts: 39, 9 and 99 characters.
constexpr std::size_t profile_field_room = 40;       // extension, keyword
constexpr std::size_t profile_position_room = 10;    // a position
constexpr std::size_t profile_indicator_room = 100;  // an indicator
constexpr std::size_t profile_separator_room = 2;    // '.' or 'n' of a range

// Number of the profile line being parsed, counted from 1.
int32_t current_line = 0;

// The programs compiled so far in this reading, by pattern text: markers
// written alike (`<\n>`, `<">`, `<>` ...) share one program. The table holds
// one owner's share of each; every marker holds another.
std::unordered_map<std::string, re_prog_t*> compiled_patterns;

const unsigned char* as_bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

// Writes the line of the fault and its message, then ends the run.
[[noreturn]] __attribute__((format(printf, 1, 2))) void profile_fault(
    const char* format, ...) {
  std::fprintf(stderr, "Line %d in language description file %s\n",
               current_line, profile_fn.c_str());
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  end_run(exit_profile);
}

// Compiles a pattern of the profile, or shares the program of the same text
// compiled before. A syntax error is a fault of the line; the engine's
// message names it. When the engine failed for want of memory it leaves its
// message alone, so the message is cleared first to tell the two apart.
re_prog_t* compile_profile_pattern(const char* text) {
  auto [entry, is_new] = compiled_patterns.try_emplace(text, nullptr);
  if (!is_new) return re_share(entry->second);
  re_error_string = nullptr;
  re_prog_t* program = re_compile(as_bytes(text));
  if (program != nullptr) {
    entry->second = re_share(program);
    return program;
  }
  compiled_patterns.erase(entry);
  check_space(re_error_string);
  profile_fault("%s\n", reinterpret_cast<const char*>(re_error_string));
}

// Gives up the table's shares of the programs when reading ends, also when
// a fault unwinds through build_profile.
struct pattern_table {
  pattern_table() = default;
  ~pattern_table() {
    for (auto& entry : compiled_patterns) re_destroy(entry.second);
    compiled_patterns.clear();
  }
  pattern_table(const pattern_table&) = delete;
  pattern_table& operator=(const pattern_table&) = delete;
};

// Reads the next line of the profile whole into `buffer`, its line feed
// included when it has one; a carriage return right before the line feed
// is dropped. Returns false when the end of the stream (or a read error)
// comes before any character. A NUL inside the line ends what the parser
// sees of it. A line longer than text_line_room is a fault of the profile.
// current_line is the number of the line being read.
bool read_profile_line(std::FILE* profile) {
  switch (read_text_line(profile, buffer)) {
    case text_line_read:
      // A UTF-8 byte-order mark before the first line is no part of it.
      if (current_line == 1 && buffer.compare(0, 3, "\xEF\xBB\xBF") == 0) buffer.erase(0, 3);
      return true;
    case text_line_none:
      return false;
    case text_line_too_long:
      break;
  }
  end_run_line_too_long(static_cast<uint64_t>(current_line), profile_fn, exit_profile);
}

// White space of the format: space, tab and newline.
const char* skip_white(const char* cursor) {
  while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n') ++cursor;
  return cursor;
}

// Copies group `group` of `match` into `room`, NUL-terminated; false when
// it does not fit in `size` bytes.
bool copy_field(const profile_match& match, int group, char* room, std::size_t size) {
  const profile_field& field = match.field[group];
  if (field.length + 1 > size) return false;
  std::memcpy(room, field.begin, field.length);
  room[field.length] = '\0';
  return true;
}

template <typename T>
T* allocate_node() {
  T* node = static_cast<T*>(std::calloc(1, sizeof(T)));
  check_space(node);
  return node;
}

// Sets the kind, and for fields and columns the number, of a marker from
// its position text. The number is read as strtol reads base 10 and kept
// modulo 256: C300 is column 44, C-1 column 255.
void parse_position(const char* string, sym_marker* marker) {
  switch (*string) {
    case '\0':
      marker->type = pos_any;
      return;
    case 'S':
    case 's':
      marker->type = pos_start;
      return;
    case 'L':
    case 'l':
      marker->type = pos_line_start;
      return;
    case 'F':
    case 'f':
    case 'C':
    case 'c':
      marker->type =
          (*string == 'F' || *string == 'f') ? pos_field : pos_column;
      marker->position = static_cast<uint8_t>(
          static_cast<unsigned long>(std::strtol(string + 1, nullptr, 10)) &
          0xFFu);
      return;
    default:
      profile_fault("%c is not a recognized position for an indicator\n",
                    *string);
  }
}

// Holds the expressions of markers that are not in the model yet, so a
// fault later in the same range does not lose them.
struct pending_markers {
  re_prog_t* start = nullptr;
  re_prog_t* end = nullptr;
  ~pending_markers() {
    re_destroy(start);
    re_destroy(end);
  }
};

// Reads the range at the cursor and returns a new pair, or nullptr (the
// cursor moved over white space only) when nothing else is left on the line.
// The fields are checked from left to right; the first fault is reported.
sym_pair* parse_pair(const char** pos) {
  const char* cursor = skip_white(*pos);
  *pos = cursor;
  if (*cursor == '\0' || *cursor == '\n') return nullptr;
  profile_match range;
  if (!match_range_field(cursor, &range))
    profile_fault("Missing or incorrectly written indicator range\n");
  *pos = range.end;

  sym_marker start{};
  sym_marker end{};
  pending_markers pending;
  char position[profile_position_room];
  char indicator[profile_indicator_room];
  char separator[profile_separator_room];

  if (!copy_field(range, 1, position, sizeof position))
    profile_fault("Incorrectly written starting position\n");
  parse_position(position, &start);
  if (!copy_field(range, 2, indicator, sizeof indicator))
    profile_fault("Starting indicator must be less than 100 characters\n");
  pending.start = compile_profile_pattern(indicator);

  if (!copy_field(range, 3, separator, sizeof separator))
    profile_fault("Incorrectly written range separator\n");
  int32_t nestable = 0;
  if (separator[0] == 'n' || separator[0] == 'N')
    nestable = 1;
  else if (separator[0] != '.')
    profile_fault("Range separator is not ... or .n.\n");

  if (!copy_field(range, 4, position, sizeof position))
    profile_fault("Incorrectly written ending position\n");
  parse_position(position, &end);
  if (!copy_field(range, 5, indicator, sizeof indicator))
    profile_fault("Ending indicator must be less than 100 characters\n");
  pending.end = compile_profile_pattern(indicator);

  sym_pair* pair = allocate_node<sym_pair>();
  start.expression = pending.start;
  end.expression = pending.end;
  pending.start = pending.end = nullptr;
  pair->start = start;
  pair->end = end;
  pair->nestable = nestable;
  return pair;
}

// Reads the single indicator at the cursor into `marker`. With nothing but
// white space left on the line it only clears the expression.
void parse_marker(const char** pos, sym_marker* marker) {
  const char* cursor = skip_white(*pos);
  *pos = cursor;
  if (*cursor == '\0') {
    marker->expression = nullptr;
    return;
  }
  profile_match single;
  if (!match_indicator_field(cursor, &single))
    profile_fault("Missing or incorrectly written indicator\n");
  *pos = single.end;

  char position[profile_position_room];
  char indicator[profile_indicator_room];
  if (!copy_field(single, 1, position, sizeof position))
    profile_fault("Incorrectly written position\n");
  parse_position(position, marker);
  if (!copy_field(single, 2, indicator, sizeof indicator))
    profile_fault("Indicator must be less than 100 characters\n");
  marker->expression = compile_profile_pattern(indicator);
}

alt_mode* new_mode() { return allocate_node<alt_mode>(); }

// Frees a description that a fault left half-built, unless it was handed
// over to the caller.
struct pending_description {
  description* node = nullptr;
  ~pending_description() { free_descriptions(node); }
  description* release() {
    description* built = node;
    node = nullptr;
    return built;
  }
};

// The list of `mode` that a range keyword fills, or nullptr when the
// keyword is none of them.
sym_pair** pair_list(alt_mode* mode, const char* keyword) {
  if (strcasecmp(keyword, "COMMENTS") == 0) return &mode->comment;
  if (strcasecmp(keyword, "IGNORE") == 0) return &mode->ignore;
  if (strcasecmp(keyword, "ALTERNATE") == 0) return &mode->alternate;
  if (strcasecmp(keyword, "LINE") == 0) return &mode->line;
  if (strcasecmp(keyword, "ESCAPE") == 0) return &mode->escape;
  if (strcasecmp(keyword, "VIEW") == 0) return &mode->view;
  return nullptr;
}

// Handles the keyword line at the cursor in the current mode `*mode`; after
// an ALTERNATE line the current mode is the new, empty one.
void parse_keyword_line(const char* cursor, alt_mode** mode) {
  profile_match key;
  if (!match_key_field(cursor, &key))
    profile_fault("Missing or incorrectly written description keyword\n");
  cursor = key.end;
  char keyword[profile_field_room];
  if (!copy_field(key, 1, keyword, sizeof keyword))
    profile_fault("Incorrectly written description keyword\n");

  if (sym_pair** list = pair_list(*mode, keyword)) {
    while (sym_pair* pair = parse_pair(&cursor)) {
      pair->next = *list;
      *list = pair;
    }
    if (list == &(*mode)->alternate) {
      (*mode)->next = new_mode();
      *mode = (*mode)->next;
    }
    return;
  }

  sym_pair** indicators = nullptr;
  if (strcasecmp(keyword, "CONTINUE_ON_NEXT") == 0)
    indicators = &(*mode)->cont_next;
  else if (strcasecmp(keyword, "CONTINUE_FROM_LAST") == 0)
    indicators = &(*mode)->cont_prev;
  else
    profile_fault("%s is an unknown written description keyword\n", keyword);

  cursor = skip_white(cursor);
  while (*cursor != '\0' && *cursor != '\n') {
    // Put at the head before it is filled, so a fault in it leaves it in
    // the half-built description, which is then freed whole.
    sym_pair* single = allocate_node<sym_pair>();
    single->next = *indicators;
    *indicators = single;
    parse_marker(&cursor, &single->start);
    cursor = skip_white(cursor);
  }
}

// Reads the next description: its extension line, then keyword lines up
// to an empty line or the end of the file. Returns nullptr when the file
// ends before another extension line.
description* parse_extension(std::FILE* profile) {
  const char* cursor;
  do {
    ++current_line;
    if (!read_profile_line(profile)) return nullptr;
    cursor = skip_white(buffer.c_str());
  } while (*cursor == '-' || *cursor == '\0');

  profile_match ext;
  if (!match_ext_field(cursor, &ext))
    profile_fault("Missing or incorrectly written file extension\n");
  cursor = ext.end;
  char extension[profile_field_room];
  if (!copy_field(ext, 1, extension, sizeof extension))
    profile_fault("Incorrectly written file extension\n");

  pending_description pending;
  pending.node = allocate_node<description>();
  pending.node->ext = compile_profile_pattern(extension);
  pending.node->mode = new_mode();
  alt_mode* mode = pending.node->mode;

  cursor = skip_white(cursor);
  if (*cursor == '\0') {
    ++current_line;
    if (!read_profile_line(profile)) return pending.release();
    cursor = skip_white(buffer.c_str());
  }
  while (*cursor != '\0') {
    parse_keyword_line(cursor, &mode);
    ++current_line;
    if (!read_profile_line(profile)) return pending.release();
    cursor = skip_white(buffer.c_str());
  }
  return pending.release();
}

// Frees the pairs of one list; single indicators own only their start.
void free_pairs(sym_pair* pair, bool single) {
  while (pair != nullptr) {
    sym_pair* next = pair->next;
    re_destroy(pair->start.expression);
    if (!single) re_destroy(pair->end.expression);
    std::free(pair);
    pair = next;
  }
}

}  // namespace

void build_profile(std::FILE* profile) {
  pattern_table patterns;
  current_line = 0;
  while (!std::feof(profile) && !std::ferror(profile)) {
    description* d = parse_extension(profile);
    if (d == nullptr) break;
    d->next = descr;
    descr = d;
  }
}

void free_descriptions(description* head) {
  while (head != nullptr) {
    description* next_description = head->next;
    re_destroy(head->ext);
    alt_mode* mode = head->mode;
    while (mode != nullptr) {
      alt_mode* next_mode = mode->next;
      free_pairs(mode->alternate, false);
      free_pairs(mode->comment, false);
      free_pairs(mode->ignore, false);
      free_pairs(mode->escape, false);
      free_pairs(mode->line, false);
      free_pairs(mode->view, false);
      free_pairs(mode->cont_next, true);
      free_pairs(mode->cont_prev, true);
      std::free(mode);
      mode = next_mode;
    }
    std::free(head);
    head = next_description;
  }
}
