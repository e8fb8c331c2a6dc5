// count/regions_plan.cpp -- the plans of the lines counted inside a region
// (regions.cpp): the stop bytes of a comment's lines, the marker bytes its
// lines are counted from by bit masks, and where the lines inside an
// alternative region can be counted.
#include <algorithm>
#include <cstring>

#include "count/detail/plan.h"

namespace count_detail {

namespace {

// The stop bytes of the comment's lines and the newline, when few enough,
// and the bytes of its end and nest markers when they are literals of one
// to three bytes without a newline.
void plan_comment(situation& s) {
  const fast_marker& end = *s.end_marker;
  const fast_marker& nest = *s.nest_marker;
  if (s.skippable && !end.bound() && !nest.bound()) {
    int n = 0;
    bool room = true;
    for (int c = 1; c < 256 && room; ++c) {
      if (!s.stop[c] && c != '\n') continue;
      if (n == max_stops)
        room = false;
      else
        s.line_stops[n++] = static_cast<unsigned char>(c);
    }
    if (room) {
      s.line_stop_count = static_cast<int8_t>(n);
      s.line_ready = 1;
    }
  }
  const auto take = [](const fast_marker& f, int* bytes, int* length) {
    if (f.kind == kind_never) return true;
    if (!plain_literal(f) || f.length > 3) return false;
    for (std::size_t k = 0; k < f.length; ++k) bytes[k] = f.text[k];
    *length = static_cast<int>(f.length);
    return true;
  };
  if (!take(end, s.end_bytes, &s.end_length) || !take(nest, s.nest_bytes, &s.nest_length)) return;
  if (s.escapes) {
    // The masks look for the one byte every escape begins with as they
    // would for a nest marker: a line that holds it is handed on. When
    // every escape is that byte and any one byte after it (`\\.`), only
    // the escape before the end's first byte can hide the end: the masks
    // look for the two.
    if (s.nest_length != 0 || s.end_length == 0) return;
    bool pairs = true;
    for (const fast_entry& e : s.mode->lists[list_escape].entries) {
      const fast_marker& f = e.start;
      pairs = pairs && f.type == pos_any && f.kind == kind_literal_any && f.any_after &&
              f.length == 1 && e.end.kind == kind_empty;
    }
    const unsigned char* may = s.mode->lists[list_escape].may;
    for (int c = 0; c < 256; ++c) {
      if (may[c] == 0) continue;
      if (s.nest_length != 0) return;
      s.nest_bytes[0] = c;
      s.nest_bytes[1] = s.end_bytes[0];
      s.nest_length = pairs ? 2 : 1;
    }
  }
  s.masks_ready = 1;
}

// Whether the end of an alternative mode's line pair is strings, one of
// them the newline alone, none beginning another, so that at most one
// matches at a byte; they go to s.alt_ways.
bool string_ways(situation& s, const fast_marker& end) {
  if (end.kind != kind_machine || end.type != pos_any) return false;
  re_piece ways[situation::alt_way_room];
  const int n = re_string_ways(end.marker->expression, ways, situation::alt_way_room);
  const auto begins = [](const re_piece& a, const re_piece& b) {
    return a.length <= b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
  };
  bool newline = false;
  for (int i = 0; i < n; ++i) {
    if (ways[i].bytes[0] == '\n') {
      if (ways[i].length != 1) return false;
      newline = true;
    }
    for (int j = 0; j < n; ++j) {
      if (i != j && begins(ways[i], ways[j])) return false;
    }
  }
  if (!newline) return false;
  std::copy(ways, ways + n, s.alt_ways);
  s.alt_way_count = static_cast<int8_t>(n);
  return true;
}

// The bytes that may stand second in what alt_pass_stops tries at each
// stop byte: its line pair's end, the mode's strings, comments and escapes
// that may open past a line's first step, and the alternatives.
void plan_alt_next(situation& s, const description_plan& plan, const fast_marker& end) {
  const fast_mode& fm = *s.mode;
  int n = 0;
  for (int i = 0; i < s.alt_stop_count && n < situation::alt_next_room; ++i) {
    const unsigned char b = s.alt_stops[i];
    if (b == '\r' || b == '\n') continue;
    uint64_t* bits = s.alt_next[n];
    std::memset(bits, 0, sizeof s.alt_next[n]);
    bool known = true;
    if (s.alt_way_count > 0) {
      for (int k = 0; k < s.alt_way_count; ++k) {
        const re_piece& way = s.alt_ways[k];
        if (way.bytes[0] != b) continue;
        if (way.length < 2)
          known = false;
        else
          add_byte(bits, way.bytes[1]);
      }
    } else {
      known = add_second_bytes(bits, end, b);
    }
    for (list_id id : {list_ignore, list_comment, list_escape}) {
      for (const fast_entry& e : fm.lists[id].entries) {
        if (e.start.type == pos_line_start) continue;  // never past the first step
        known = known && add_second_bytes(bits, e.start, b);
      }
    }
    for (const fast_entry& e : plan.alternates.entries) {
      known = known && add_second_bytes(bits, e.start, b);
    }
    if (known) s.alt_next_bytes[n++] = b;
  }
  s.alt_next_count = static_cast<int8_t>(n);
}

// Whether the lines inside the alternative region on top of the stack can
// be counted by alt_lines: its mode's first line pair opens anywhere (the
// empty pattern) and ends at the newline or at other bytes, its escapes
// close at once, and every marker but the escapes bound to a line's start
// can begin only at bytes known beforehand; those bytes go to `alt_stop`.
bool plan_alt(situation& s, const description_plan& plan) {
  const fast_mode& fm = *s.mode;
  unsigned char* stop = s.alt_stop;
  std::memset(stop, 0, sizeof s.alt_stop);
  const std::vector<fast_entry>& lines = fm.lists[list_line].entries;
  // Pairs bound to a line's start may come first, if no blank line can
  // open them: alt_lines tries them at each line's first byte.
  std::size_t first = 0;
  while (first < lines.size() && lines[first].start.kind != kind_empty) {
    const fast_marker& f = lines[first].start;
    if (f.type != pos_start || f.info == nullptr || f.info->nullable || may_begin_at(f, '\n'))
      return false;
    ++first;
  }
  if (first == lines.size() || lines[first].pair->nestable) return false;
  s.alt_line = static_cast<int32_t>(first);
  // The pair ends at the newline, where nothing but the newline can end
  // it; its other ends are matched where they may begin.
  const fast_marker& end = lines[first].end;
  if (end.kind == kind_byte       ? end.text[0] != '\n'
      : end.kind == kind_one_byte ? !end.set[static_cast<unsigned char>('\n')]
                                  : !string_ways(s, end))
    return false;
  const auto anywhere = [&](const fast_marker& f) {
    return f.kind == kind_never || (f.type == pos_any && add_first_bytes(stop, f));
  };
  if (!anywhere(*s.end_marker) || !anywhere(*s.nest_marker)) return false;
  for (list_id id : {list_comment, list_ignore}) {
    for (const fast_entry& e : fm.lists[id].entries) {
      if (!anywhere(e.start)) return false;
    }
  }
  for (const fast_entry& e : plan.alternates.entries) {
    if (!anywhere(e.start)) return false;
  }
  for (const fast_entry& e : fm.lists[list_escape].entries) {
    if (e.end.kind != kind_empty) return false;
    if (e.start.type != pos_line_start && !anywhere(e.start)) return false;
  }
  // A marker that may begin at a newline would act on blank lines.
  if (stop[static_cast<unsigned char>('\n')]) return false;
  unsigned char escapes[256] = {}, others[256] = {};
  const auto add = [](unsigned char* table, const fast_marker& f) {
    if (!add_first_bytes(table, f)) std::memset(table, 1, 256);
  };
  for (const fast_entry& e : fm.lists[list_escape].entries) {
    if (e.start.type == pos_any) add(escapes, e.start);
  }
  for (list_id id : {list_comment, list_ignore}) {
    for (const fast_entry& e : fm.lists[id].entries) add(others, e.start);
  }
  for (const fast_entry& e : plan.alternates.entries) add(others, e.start);
  for (int c = 0; c < 256; ++c) {
    s.alt_opens[c] = static_cast<unsigned char>((escapes[c] ? 1 : 0) | (others[c] ? 2 : 0));
  }
  if (end.kind != kind_byte && !add_first_bytes(stop, end)) return false;
  stop[static_cast<unsigned char>('\r')] = 1;
  stop[static_cast<unsigned char>('\n')] = 0;
  int n = 0;
  for (int c = 1; c < 256; ++c) {
    if (!stop[c] && c != '\n') continue;
    if (n == max_stops) return true;
    s.alt_stops[n++] = static_cast<unsigned char>(c);
  }
  s.alt_stop_count = static_cast<int8_t>(n);
  plan_alt_next(s, plan, end);
  return true;
}

}  // namespace

void plan_region_lines(situation& s, const description_plan& plan) {
  if (s.type == region_comment) plan_comment(s);
  if (s.type == region_alternative) s.alt_ready = plan_alt(s, plan) ? 1 : -1;
}

}  // namespace count_detail
