// count/situation.cpp -- the situations of the stepper: for each kind of
// region, mode in force and top markers, the bytes at which some marker
// tried in that step could begin. Where the step could only take its
// "otherwise" branch, a run of other bytes is passed over at once, for a
// few such bytes by the stop search (stops.h).
#include <cstring>

#include "count/detail/plan.h"

namespace count_detail {

namespace {

void add_marker(situation& s, const fast_marker& f) {
  if (f.kind == kind_never) return;
  switch (f.type) {
    case pos_any:
      if (!add_first_bytes(s.stop, f)) s.skippable = false;
      return;
    case pos_start:
      s.needs_start = true;
      return;
    case pos_line_start:
      s.needs_line_start = true;
      return;
    case pos_column:
      s.columns.push_back(f.position - 1);
      return;
    case pos_field:
      s.fields.push_back(static_cast<unsigned>(f.position));
      return;
    default:
      return;
  }
}

void add_starts(situation& s, const fast_list& list) {
  for (const fast_entry& e : list.entries) add_marker(s, e.start);
}

}  // namespace

// The markers each kind of step tries, after its pending skip.
void build_situation(situation& s, const description_plan& plan) {
  s.skippable = true;
  // A step in a comment region counts a line that begins inside it.
  s.needs_start = s.type == region_comment;
  s.needs_line_start = false;
  std::memset(s.stop, 0, sizeof s.stop);
  add_marker(s, *s.end_marker);
  add_marker(s, *s.nest_marker);
  const fast_list* lists = s.mode->lists;
  switch (s.type) {
    case region_none:
      add_starts(s, lists[list_comment]);
      add_starts(s, lists[list_line]);
      break;
    case region_ignore:
      add_starts(s, lists[list_escape]);
      break;
    case region_line:
      add_starts(s, lists[list_ignore]);
      add_starts(s, lists[list_comment]);
      add_starts(s, lists[list_escape]);
      add_starts(s, plan.alternates);
      break;
    case region_alternative:
      add_starts(s, lists[list_ignore]);
      add_starts(s, lists[list_comment]);
      add_starts(s, lists[list_escape]);
      add_starts(s, lists[list_line]);
      break;
    case region_comment:
      if (s.escapes) add_starts(s, lists[list_escape]);
      break;
    default:  // escape regions try their own markers only
      break;
  }
  // No step is taken at the terminating NUL: the run ends at its bound.
  s.stop[0] = 0;
  s.find = nullptr;
  int n = 0;
  for (int c = 0; c < 256 && n <= max_stops; c += 8) {
    uint64_t word;
    std::memcpy(&word, s.stop + c, 8);
    if (word == 0) continue;
    for (int k = c; k < c + 8; ++k) {
      if (s.stop[k] == 0) continue;
      if (n < max_stops) s.stops[n] = static_cast<unsigned char>(k);
      ++n;
    }
  }
  if (n <= max_stops) {
    s.find = finders[n];
    s.stop_count = static_cast<int8_t>(n);
  }
}

}  // namespace count_detail
