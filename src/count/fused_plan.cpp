// count/fused_plan.cpp -- the plan of the fused lines of a mode: which
// lines of code can be counted in one pass (the stack at its base, a line
// pair from the empty pattern to the newline, few stop bytes), the pairs
// tried at each stop byte, and the plain strings stepped as lanes.
#include <cstring>

#include "count/detail/plan.h"

namespace count_detail {

namespace {

// Whether the ignore pair of `e`, opened in `fm`, is a plain string, and
// if so its lane.
bool plan_lane(const fast_mode& fm, const fast_entry& e, unsigned char c, string_lane& lane) {
  if (e.pair->nestable || e.start.kind != kind_byte || e.start.text[0] != c) return false;
  unsigned char bytes[4];
  int n = 0;
  std::memset(lane.end, 0, sizeof lane.end);
  auto add_end = [&](int b) {
    lane.end[b >> 6] |= 1ull << (b & 63);
    if (n == 4) return false;
    bytes[n++] = static_cast<unsigned char>(b);
    return true;
  };
  if (e.end.kind == kind_byte) {
    if (!add_end(e.end.text[0])) return false;
  } else if (e.end.kind == kind_one_byte) {
    for (int b = 1; b < 256; ++b) {
      if (e.end.set[b] && !add_end(b)) return false;
    }
  } else {
    return false;
  }
  const bool ends_at_newline = has_byte(lane.end, '\n');
  lane.escape = mode_escape(fm);
  if (lane.escape == no_escape_fits) return false;
  if (lane.escape >= 0) {
    if (!has_byte(lane.end, lane.escape)) {
      if (n == 4) return false;
      bytes[n++] = static_cast<unsigned char>(lane.escape);
    }
  }
  if (!ends_at_newline) {
    if (n == 4) return false;
    bytes[n++] = '\n';
  }
  unsigned char needles[4];
  for (int k = 0; k < 4; ++k) needles[k] = bytes[k < n ? k : 0];
  lane.needle = stop_set<4>(needles);
  return true;
}

// Works out the plan; false when lines of the mode cannot be fused.
bool fuse(fast_mode& fm, const description_plan& plan) {
  fused_plan& p = fm.fused;
  const alt_mode* m = fm.mode;
  if (m->cont_next != nullptr || m->cont_prev != nullptr || m->view != nullptr) return false;
  std::memset(p.base_may, 0, sizeof p.base_may);
  std::memset(p.step_may, 0, sizeof p.step_may);
  for (const fast_entry& e : fm.lists[list_comment].entries) {
    if (!add_first_bytes(p.base_may, e.start)) return false;
  }
  unsigned char before[256] = {};
  p.line = nullptr;
  for (const fast_entry& e : fm.lists[list_line].entries) {
    if (e.start.kind == kind_empty) {
      p.line = &e;
      break;
    }
    if (!add_first_bytes(before, e.start)) return false;
  }
  if (p.line == nullptr || p.line->end.kind != kind_byte || p.line->end.text[0] != '\n' ||
      p.line->pair->nestable)
    return false;
  for (int c = 0; c < 256; c += 8) {
    uint64_t word;
    std::memcpy(&word, before + c, 8);
    if (word == 0) continue;
    for (int k = c; k < c + 8; ++k) {
      if (before[k]) p.base_may[k] = 2;
    }
  }
  for (list_id id : {list_ignore, list_comment, list_escape}) {
    for (const fast_entry& e : fm.lists[id].entries) {
      if (!add_first_bytes(p.step_may, e.start)) return false;
    }
  }
  for (const fast_entry& e : plan.alternates.entries) {
    if (!add_first_bytes(p.step_may, e.start)) return false;
  }
  p.first_comments = false;
  for (const fast_entry& e : fm.lists[list_comment].entries) {
    p.first_comments = p.first_comments || e.start.type == pos_line_start;
  }
  p.probe_uncut = true;
  for (list_id id : {list_ignore, list_comment, list_escape}) {
    for (const fast_entry& e : fm.lists[id].entries) {
      p.probe_uncut = p.probe_uncut && never_takes_newline(e.start);
    }
  }
  for (const fast_entry& e : plan.alternates.entries) {
    p.probe_uncut = p.probe_uncut && never_takes_newline(e.start);
  }
  // Past the first byte neither at_start nor at_line_start holds, so the
  // situation's stop bytes are all the places where a marker may begin;
  // column and field markers are not looked for.
  const situation& s = plan.situation_of(p.line, fm);
  if (!s.skippable || !s.columns.empty() || !s.fields.empty() || s.find == nullptr) return false;
  int n = 0;
  for (int c = 0; c < 256; c += 8) {
    uint64_t word;
    std::memcpy(&word, s.stop + c, 8);
    if (word == 0) continue;
    for (int k = c; k < c + 8; ++k) {
      if (k == 0 || !s.stop[k]) continue;
      if (n == max_stops) return false;
      p.stops[n++] = static_cast<unsigned char>(k);
    }
  }
  p.stop_count = static_cast<int8_t>(n);
  std::memset(p.slot_of, 0, sizeof p.slot_of);
  for (int k = 0; k < n; ++k) {
    const unsigned char c = p.stops[k];
    std::vector<probe_candidate>& list = p.candidates[k];
    list.clear();
    p.slot_of[c] = static_cast<unsigned char>(k + 1);
    auto add = [&](const fast_list& l, probe_result r) {
      for (const fast_entry& e : l.entries) {
        // Past a line's first step neither at_start nor at_line_start
        // holds: a marker bound to them cannot match there.
        if (e.start.type == pos_start || e.start.type == pos_line_start) continue;
        if (may_begin_at(e.start, c)) list.push_back(probe_candidate{static_cast<uint8_t>(r), &e});
      }
    };
    add(fm.lists[list_ignore], probe_ignore);
    add(fm.lists[list_comment], probe_comment);
    add(fm.lists[list_escape], probe_escape);
    add(plan.alternates, probe_alternate);
    p.lane_on[k] = !list.empty() && list[0].result == probe_ignore &&
                   plan_lane(fm, *list[0].entry, c, p.lanes[k]);
  }
  plan_lexer(p, fm, plan);
  return true;
}

}  // namespace

int mode_escape(const fast_mode& fm) {
  const std::vector<fast_entry>& escapes = fm.lists[list_escape].entries;
  if (escapes.empty()) return -1;
  if (escapes.size() > 1) return no_escape_fits;
  const fast_entry& x = escapes[0];
  if (x.start.kind != kind_literal_any || !x.start.any_after || x.start.length != 1 ||
      x.start.text[0] == '\n' || x.end.kind != kind_empty)
    return no_escape_fits;
  return x.start.text[0];
}

void plan_fused(fast_mode& fm, const description_plan& plan) {
  fm.fused.ready = fuse(fm, plan) ? 1 : -1;
}

}  // namespace count_detail
