// count/classify.cpp -- line classification: the prologue of each line and
// the scan through it, driven by the stack of open regions.
//
// Every offset of every line of a large tree is a scan point, so the scan
// has a fast path: for each situation (the kind of the top region, the mode
// in force and the top region's markers) a table holds the bytes at which
// some marker tried in that step could begin. Where the step could only
// take its "otherwise" branch, a run of other bytes is passed over at once.
// The fast path never changes a count or a trace line; with
// count_set_fast_paths(false) every step goes through the plain tables.
#include <cstdio>
#include <cstring>
#include <vector>

#include "count/count.h"
#include "count/scan.h"

// A named namespace, so that `index` is not taken for the C library's.
namespace count_scan {

// After this many steps at one offset that closed nothing, the scan is
// stalled by markers that match the empty string.
constexpr int stall_limit = 1000;

// The fields a table can name: `position` is 8 bits wide.
constexpr int field_room = 256;

// Per-file state. The stack grows as needed; entry 0 is the base.
std::vector<state_entry> state(1, state_entry{region_none, 0, nullptr, nullptr});
std::ptrdiff_t index = 0;        // top entry
description* temp_descr = nullptr;
alt_mode* mode = nullptr;        // the mode in force
int32_t count_code = 0;          // code seen since a line region was counted
int32_t cont_on_next = 0;        // the line before continues on this one
std::ptrdiff_t last_length = 0;  // pending skip
sym_list* entry = nullptr;       // the file's counts
bool stall_reported = false;     // the stall warning is written once a file
bool scan_fields = false;        // `field` is kept up at every step

// Per-line state.
std::ptrdiff_t start = 0;  // first offset to scan
std::ptrdiff_t end = -1;   // last offset to scan
std::ptrdiff_t limit = 0;  // one past the last offset the scan can reach;
                           // text[limit] is always NUL
std::ptrdiff_t field_pos = 0;    // field cursor: offsets up to here seen,
std::ptrdiff_t field_count = 1;  // holding this many field beginnings
bool field_starts_ready = false;
std::ptrdiff_t field_starts[field_room];  // offset of field n, or -1

// Bits of situation::bytes.
constexpr unsigned char byte_stop = 1;   // a marker may begin here
constexpr unsigned char byte_solid = 2;  // not white space

// One situation of the fast path. Markers with a position condition are
// not in `bytes`: start and line-start markers can only match while
// at_start or at_line_start holds, when the fast path stands aside, and
// column and field markers make the scan stop at their column or field.
struct situation {
  int32_t type;
  const alt_mode* mode;
  const sym_marker* end_marker;
  const sym_marker* nest_marker;
  bool skippable;                 // false: a marker may match anywhere
  unsigned char bytes[256];       // byte_stop and byte_solid per byte
  std::vector<std::ptrdiff_t> columns;  // offsets of column markers
  std::vector<unsigned> fields;         // numbers of field markers
};
std::vector<situation> situations;  // built as met, dropped per file
std::ptrdiff_t current = -1;        // the situation in force, -1: look it up
std::ptrdiff_t last_of_kind[6] = {-1, -1, -1, -1, -1, -1};  // per region kind

// A trace line on standard output when `debug` is set. A template, so that
// the test of `debug` is inlined into the scan and costs nothing else.
template <typename... Args>
inline void trace(const char* format, Args... args) {
  if (debug) std::printf(format, args...);
}
inline void trace(const char* text) {
  if (debug) std::fputs(text, stdout);
}

long long as_signed(uint64_t n) { return static_cast<long long>(n); }
long long as_signed(std::ptrdiff_t n) { return static_cast<long long>(n); }

// The situation of the fast path changes only when the stack or the mode
// does; each of those changes forgets it.
void close_region() {
  --index;
  current = -1;
}

void set_mode(alt_mode* m) {
  mode = m;
  current = -1;
}

void open_region(region_kind kind, const sym_pair* pair) {
  current = -1;
  ++index;
  if (static_cast<std::size_t>(index) == state.size()) state.emplace_back();
  state[index] = state_entry{kind, 0, pair->nestable ? &pair->start : nullptr,
                             &pair->end};
}

// The number of the field that begins at offset i, 0 when none does.
std::ptrdiff_t field_at(const unsigned char* text, std::ptrdiff_t i) {
  if (i == 0) return 1;
  while (field_pos < i) {
    ++field_pos;
    if (!is_white(text[field_pos]) && is_white(text[field_pos - 1]))
      ++field_count;
  }
  return !is_white(text[i]) && is_white(text[i - 1]) ? field_count : 0;
}

void find_field_starts(const unsigned char* text) {
  for (std::ptrdiff_t& s : field_starts) s = -1;
  field_starts[1] = 0;
  int n = 1;
  for (std::ptrdiff_t k = 1; text[k] != 0 && n + 1 < field_room; ++k) {
    if (!is_white(text[k]) && is_white(text[k - 1])) field_starts[++n] = k;
  }
  field_starts_ready = true;
}

void add_marker(situation& s, const sym_marker* marker) {
  if (marker == nullptr || marker->expression == nullptr) return;
  switch (marker->type) {
    case pos_any: {
      const re_start_info* info = re_start(marker->expression);
      if (info == nullptr || info->nullable) {
        s.skippable = false;
        return;
      }
      for (int c = 0; c < 256; ++c) {
        if (info->first[c]) s.bytes[c] |= byte_stop;
      }
      return;
    }
    case pos_column:
      if (marker->position != 0) s.columns.push_back(marker->position - 1);
      return;
    case pos_field:
      s.fields.push_back(marker->position == 0 ? 1 : marker->position);
      return;
    default:
      return;
  }
}

void add_starts(situation& s, const sym_pair* list) {
  for (const sym_pair* p = list; p != nullptr; p = p->next) add_marker(s, &p->start);
}

// The markers each kind of step tries, after its pending skip.
void build_situation(situation& s) {
  s.skippable = true;
  for (int c = 0; c < 256; ++c) s.bytes[c] = is_white(c) ? 0 : byte_solid;
  s.bytes[0] = byte_stop;
  add_marker(s, s.end_marker);
  add_marker(s, s.nest_marker);
  switch (s.type) {
    case region_none:
      add_starts(s, s.mode->comment);
      add_starts(s, s.mode->line);
      break;
    case region_ignore:
      add_starts(s, s.mode->escape);
      break;
    case region_line:
      add_starts(s, s.mode->ignore);
      add_starts(s, s.mode->comment);
      add_starts(s, s.mode->escape);
      for (const alt_mode* m = temp_descr->mode; m != nullptr; m = m->next)
        add_starts(s, m->alternate);
      break;
    case region_alternative:
      add_starts(s, s.mode->ignore);
      add_starts(s, s.mode->comment);
      add_starts(s, s.mode->escape);
      add_starts(s, s.mode->line);
      break;
    default:  // comment and escape regions try their own markers only
      break;
  }
}

const situation& current_situation() {
  const state_entry& top = state[index];
  auto fits = [&](const situation& s) {
    return s.type == top.type && s.mode == mode &&
           s.end_marker == top.end_marker && s.nest_marker == top.nest_marker;
  };
  if (current >= 0) return situations[current];
  // A line region opens and closes on every line: the situation each kind
  // had last is the likely one.
  const std::ptrdiff_t last = top.type >= 0 && top.type < 6 ? last_of_kind[top.type] : -1;
  if (last >= 0 && fits(situations[last])) {
    current = last;
    return situations[last];
  }
  for (std::size_t k = 0; k < situations.size(); ++k) {
    if (fits(situations[k])) {
      current = static_cast<std::ptrdiff_t>(k);
      if (top.type >= 0 && top.type < 6) last_of_kind[top.type] = current;
      return situations[k];
    }
  }
  situations.emplace_back();
  situation& s = situations.back();
  s.type = top.type;
  s.mode = mode;
  s.end_marker = top.end_marker;
  s.nest_marker = top.nest_marker;
  build_situation(s);
  current = static_cast<std::ptrdiff_t>(situations.size() - 1);
  if (top.type >= 0 && top.type < 6) last_of_kind[top.type] = current;
  return s;
}

// Passes over the scan points from i on at which the step of the top
// region could only advance, and returns the first that needs a real step.
// Called only with no pending skip and neither at_start nor at_line_start.
std::ptrdiff_t skip_run(const unsigned char* text, std::ptrdiff_t i) {
  const situation& s = current_situation();
  if (!s.skippable) return i;
  std::ptrdiff_t bound = limit;
  for (std::ptrdiff_t c : s.columns) {
    if (c >= i && c < bound) bound = c;
  }
  if (!s.fields.empty()) {
    if (!field_starts_ready) find_field_starts(text);
    for (unsigned f : s.fields) {
      const std::ptrdiff_t at = f < field_room ? field_starts[f] : -1;
      if (at >= i && at < bound) bound = at;
    }
  }
  std::ptrdiff_t j = i;
  unsigned char seen = 0;
  if (bound == limit) {
    // text[limit] is NUL, which stops the run.
    while (!(s.bytes[text[j]] & byte_stop)) seen |= s.bytes[text[j++]];
  } else {
    while (j < bound && !(s.bytes[text[j]] & byte_stop)) seen |= s.bytes[text[j++]];
  }
  if (s.type == region_line && (seen & byte_solid)) count_code = true;
  return j;
}

// The "otherwise" branch of the top region's step.
void advance(const unsigned char* text, std::ptrdiff_t& i) {
  if (state[index].type == region_line) {
    if (!is_white(text[i])) count_code = true;
    at_line_start = false;
  }
  ++i;
}

// One step at offset i by the kind of the top region. Returns true when
// the step closed a region.
bool take_step(const unsigned char* text, std::ptrdiff_t& i) {
  const unsigned char* here = text + i;
  std::ptrdiff_t length = 0;
  sym_pair* pair;
  state_entry& top = state[index];
  switch (top.type) {
    case region_none:
      if (last_length != 0) break;
      if ((pair = search_match(here, mode->comment, &length)) != nullptr) {
        ++entry->comments;
        trace("Start comment line %lld in column %lld\n", as_signed(entry->comments),
              as_signed(i));
        open_region(region_comment, pair);
        i += length;
        return false;
      }
      if ((pair = search_match(here, mode->line, &length)) != nullptr) {
        trace("Start line %lld in column %lld\n", as_signed(entry->code + 1), as_signed(i));
        at_line_start = true;
        open_region(region_line, pair);
        return false;
      }
      ++i;
      return false;

    case region_comment:
    case region_ignore:
    case region_alternative: {
      const bool comment = top.type == region_comment;
      const char* word = comment                        ? "comment"
                         : top.type == region_ignore ? "ignore"
                                                     : "alternative";
      if (comment && at_start) {
        ++entry->comments;
        trace("Start comment line %lld in column %lld\n", as_signed(entry->comments),
              as_signed(i));
      }
      if (anchored_match(here, top.end_marker, &length)) {
        if (top.nesting_level != 0) {
          trace("End %s nested %d levels in column %lld\n", word, top.nesting_level,
                as_signed(i));
          --top.nesting_level;
          i += length;
          return false;
        }
        trace("End %s in column %lld\n", word, as_signed(i));
        if (top.type == region_alternative) set_mode(temp_descr->mode);
        close_region();
        last_length = length;
        return true;
      }
      if (last_length != 0) break;
      if (anchored_match(here, top.nest_marker, &length)) {
        ++top.nesting_level;
        trace("Start %s nested %d levels in column %lld\n", word, top.nesting_level,
              as_signed(i));
        i += length;
        return false;
      }
      if (comment) {
        ++i;
        return false;
      }
      if (top.type == region_alternative) {
        if ((pair = search_match(here, mode->ignore, &length)) != nullptr) {
          count_code = true;
          trace("Start ignore in column %lld\n", as_signed(i));
          open_region(region_ignore, pair);
          i += length;
          return false;
        }
        if ((pair = search_match(here, mode->comment, &length)) != nullptr) {
          ++entry->comments;
          trace("Start comment line %lld in column %lld\n", as_signed(entry->comments),
                as_signed(i));
          open_region(region_comment, pair);
          i += length;
          return false;
        }
      }
      if ((pair = search_match(here, mode->escape, &length)) != nullptr) {
        count_code = true;
        trace("Start escape in column %lld\n", as_signed(i));
        open_region(region_escape, pair);
        i += length;
        return false;
      }
      if (top.type == region_alternative &&
          (pair = search_match(here, mode->line, &length)) != nullptr) {
        trace("Start line %lld in column %lld\n", as_signed(entry->code + 1), as_signed(i));
        at_line_start = true;
        open_region(region_line, pair);
        return false;
      }
      ++i;
      return false;
    }

    case region_escape:
      // The end text is stepped over at once, not deferred.
      if (anchored_match(here, top.end_marker, &length)) {
        trace("End escape in column %lld\n", as_signed(i));
        close_region();
        i += length;
        return true;
      }
      ++i;
      return false;

    case region_line: {
      bool closed = false;
      alt_mode* new_mode = nullptr;
      if (anchored_match(here, top.end_marker, &length)) {
        if (count_code) {
          ++entry->code;
          count_code = false;
        } else {
          trace("Source line empty - not counted\n");
        }
        trace("End line %lld in column %lld\n", as_signed(entry->code), as_signed(i));
        close_region();
        last_length = length;
        closed = true;
      } else if (last_length != 0) {
        i += last_length;
        last_length = 0;
      } else if ((pair = search_match(here, mode->ignore, &length)) != nullptr) {
        count_code = true;
        trace("Start ignore in column %lld\n", as_signed(i));
        open_region(region_ignore, pair);
        i += length;
      } else if ((pair = search_match(here, mode->comment, &length)) != nullptr) {
        ++entry->comments;
        trace("Start comment line %lld in column %lld\n", as_signed(entry->comments),
              as_signed(i));
        open_region(region_comment, pair);
        i += length;
      } else if ((pair = search_match(here, mode->escape, &length)) != nullptr) {
        count_code = true;
        trace("Start escape in column %lld\n", as_signed(i));
        open_region(region_escape, pair);
        i += length;
      } else if ((pair = search_mode(here, temp_descr->mode, &new_mode, &length)) !=
                 nullptr) {
        // The profile reader never leaves alternate pairs in the last mode;
        // a model built otherwise keeps its mode.
        if (new_mode != nullptr) set_mode(new_mode);
        count_code = true;
        trace("Start alternative in column %lld\n", as_signed(i));
        open_region(region_alternative, pair);
        i += length;
      } else {
        if (!is_white(*here)) count_code = true;
        ++i;
      }
      at_line_start = false;
      return closed;
    }

    default:  // no other kind is ever pushed
      ++i;
      return false;
  }
  // The pending skip: nothing else is done in this step.
  i += last_length;
  last_length = 0;
  return false;
}

void report_stall() {
  if (stall_reported) return;
  stall_reported = true;
  std::fprintf(stderr, "Markers that match the empty string stall the scan of %s at line %lld\n",
               entry->name, as_signed(entry->lines));
}

void scan(unsigned char* text) {
  const bool fast = count_fast_paths();
  std::ptrdiff_t i = start;
  std::ptrdiff_t stall_at = -1;  // the offset of the steps being counted
  int stall_steps = 0;
  std::ptrdiff_t arrival_index = 0;  // the stack and the mode when the scan
  alt_mode* arrival_mode = mode;     // came to that offset
  while (i < limit) {
    if (fast && last_length == 0 && !at_start && !at_line_start) {
      i = skip_run(text, i);
      if (i >= limit) break;
    }
    column = i + 1;
    if (scan_fields) field = field_at(text, i);
    if (i != stall_at) {
      stall_at = i;
      stall_steps = 0;
      arrival_index = index;
      arrival_mode = mode;
    }
    if (stall_steps >= stall_limit) {
      report_stall();
      // Regions that the stall left open above the stack the scan came
      // with are dropped: an alternative and a line region that open each
      // other at one offset would otherwise add a thousand entries at
      // every offset of the file.
      if (index > arrival_index) {
        index = arrival_index;
        set_mode(arrival_mode);
        at_line_start = false;
      }
      if (last_length != 0) {
        i += last_length;
        last_length = 0;
      } else {
        advance(text, i);
      }
    } else if (!take_step(text, i)) {
      ++stall_steps;
    }
    if (i != start) at_start = false;
  }
}

bool has_field_marker(const sym_pair* list) {
  for (const sym_pair* p = list; p != nullptr; p = p->next) {
    if (p->start.type == pos_field || p->end.type == pos_field) return true;
  }
  return false;
}

void begin_file(description* descr_chosen, sym_list* item) {
  temp_descr = descr_chosen;
  mode = descr_chosen->mode;
  entry = item;
  count_code = false;
  cont_on_next = false;
  last_length = 0;
  stall_reported = false;
  state[0] = state_entry{region_none, 0, nullptr, nullptr};
  index = 0;
  situations.clear();
  current = -1;
  for (std::ptrdiff_t& k : last_of_kind) k = -1;
  // `field` is only read by field markers at scan points; without any the
  // fast path need not follow it.
  scan_fields = !count_fast_paths();
  for (const alt_mode* m = mode; m != nullptr && !scan_fields; m = m->next) {
    for (const sym_pair* list : {m->alternate, m->comment, m->ignore, m->escape, m->line}) {
      if (has_field_marker(list)) scan_fields = true;
    }
  }
}

void line(unsigned char* text, std::size_t length) {
  const std::ptrdiff_t len = static_cast<std::ptrdiff_t>(length);
  last_length = 0;
  // The continuation tests and the view see the whole line, before the cut.
  if (cont_on_next) {
    at_start = false;
  } else if (mode->cont_prev != nullptr &&
             unanchored_match(text, &mode->cont_prev->start) != -1) {
    trace("Continue from previous line detected\n");
    at_start = false;
  } else {
    at_start = true;
  }
  if (mode->cont_next != nullptr && unanchored_match(text, &mode->cont_next->start) != -1) {
    trace("Continue on next line detected\n");
    cont_on_next = true;
  } else {
    cont_on_next = false;
  }
  if (mode->view != nullptr) {
    const std::ptrdiff_t from = unanchored_match(text, &mode->view->start);
    const std::ptrdiff_t to = unanchored_match(text, &mode->view->end);
    start = from == -1 ? 0 : from;
    if (to == -1) {
      end = len - 1;
    } else {
      end = to;
      if (end + 1 < len) text[end + 1] = 0;
    }
    trace("Restricted View from column %lld to column %lld\n", as_signed(start),
          as_signed(end));
  } else {
    start = 0;
    end = len - 1;
  }
  field = 1;
  limit = end + 1 < len ? end + 1 : len;
  field_pos = 0;
  field_count = 1;
  field_starts_ready = false;
  scan(text);
}

void end_file() {
  for (; index > 0; --index) {
    switch (state[index].type) {
      case region_comment:
        std::fputs("Reached end of file while in a comment region\n", stderr);
        break;
      case region_ignore:
        std::fputs("Reached end of file while in an ignore region\n", stderr);
        break;
      case region_escape:
        std::fputs("Reached end of file while in an escape region\n", stderr);
        break;
      case region_line:
        if (count_code) ++entry->code;
        count_code = false;
        break;
      case region_alternative:
        std::fputs("Reached end of file while in an alternative counting method region\n",
                   stderr);
        break;
      default:
        break;
    }
  }
  count_code = false;
}

}  // namespace count_scan

void classify_begin(description* descr_chosen, sym_list* item) {
  count_scan::begin_file(descr_chosen, item);
}

void classify_line(unsigned char* text, std::size_t length) {
  count_scan::line(text, length);
}

void classify_end() { count_scan::end_file(); }
