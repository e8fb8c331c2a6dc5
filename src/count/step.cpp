// count/step.cpp -- the reference stepper: the prologue of each line and
// the scan through it, one step at a time, driven by the stack of open
// regions. Counting rules change here first; every faster path
// (select.cpp) must then count as these steps do, which the differential
// tests check.
//
// Each step has two forms: the plain one tries the model's lists through
// search_match, as the step tables read; the fast one tries the described
// markers of the plan (shape.h) and passes over runs of bytes where only
// the "otherwise" branch could be taken (skip_run).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "count/detail/context.h"
#include "count/detail/shape.h"

using namespace count_detail;

namespace {

// After this many steps at one offset that closed nothing, the scan is
// stalled by markers that match the empty string.
constexpr int stall_limit = 1000;

// Bytes that are not white space.
struct solid_table {
  unsigned char solid[256];
  constexpr solid_table() : solid() {
    for (int c = 0; c < 256; ++c) solid[c] = c == ' ' || (c >= 9 && c <= 13) ? 0 : 1;
  }
};
constexpr solid_table solid_bytes;

}  // namespace

namespace {
std::atomic<uint64_t> budget_setting{0};  // 0: the default
std::atomic<uint64_t> back_reference_cuts{0};
}  // namespace

uint64_t back_reference_budget() {
  const uint64_t steps = budget_setting.load(std::memory_order_relaxed);
  return steps != 0 ? steps : default_back_reference_budget;
}

void count_set_back_reference_budget(uint64_t steps) {
  budget_setting.store(steps, std::memory_order_relaxed);
}

uint64_t count_back_reference_cuts() {
  return back_reference_cuts.load(std::memory_order_relaxed);
}

count_context::count_context()
    : state(1, state_entry{region_none, 0, nullptr, nullptr, 0}),
      tops(1, fast_top{&never_marker, &never_marker, nullptr, -1, nullptr}) {
  sp.scratch = re_scratch_create();
  if (sp.scratch == nullptr) throw std::bad_alloc();
  budget = re_budget{back_reference_budget(), nullptr};
  re_scratch_set_budget(sp.scratch, &budget);
}

count_context::~count_context() {
  for (count_line_memo& m : memos) re_scratch_destroy(m.scratch);
  re_scratch_destroy(sp.scratch);
}

void count_context::set_mode(alt_mode* m) {
  mode = m;
  if (fast_current != nullptr) fast_current = plan->mode_of(m);
}

// Opens a region from `pair`; `fast` is the pair's entry of the fast path's
// lists, null on the plain path.
void count_context::open_region(region_kind kind, const sym_pair* pair, const fast_entry* fast) {
  ++index;
  if (index == 1) ++root_serial;
  if (static_cast<std::size_t>(index) == state.size()) {
    state.emplace_back();
    tops.emplace_back();
  }
  // (A fast entry knows it; only comment pairs may take escapes.)
  const bool escapes =
      fast != nullptr ? fast->escapes : kind == region_comment && takes_escapes(pair);
  state[index] =
      state_entry{kind, 0, pair->nestable ? &pair->start : nullptr, &pair->end, escapes ? 1 : 0};
  if (fast != nullptr) {
    tops[index] = fast_top{&fast->end, pair->nestable ? &fast->start : &never_marker, fast,
                           fast->situations + fast_current->ordinal, fast_current};
  }
}

// The number of the field that begins at offset i, 0 when none does.
std::ptrdiff_t count_context::field_at(const unsigned char* text, std::ptrdiff_t i) {
  if (i == 0) return 1;
  while (field_pos < i) {
    ++field_pos;
    if (!is_white(text[field_pos]) && is_white(text[field_pos - 1])) ++field_count;
  }
  return !is_white(text[i]) && is_white(text[i - 1]) ? field_count : 0;
}

void count_context::find_field_starts(const unsigned char* text) {
  for (std::ptrdiff_t& s : field_starts) s = -1;
  field_starts[1] = 0;
  int n = 1;
  for (std::ptrdiff_t k = 1; text[k] != 0 && n + 1 < field_room; ++k) {
    if (!is_white(text[k]) && is_white(text[k - 1])) field_starts[++n] = k;
  }
  field_starts_ready = true;
}

// Passes over the scan points from i on at which the step of the top
// region could only advance, and returns the first that needs a real step.
// Called only with no pending skip, and when the situation is skippable
// and neither at_start nor at_line_start can change its step.
std::ptrdiff_t count_context::skip_run(const situation& s, const unsigned char* text,
                                       std::ptrdiff_t i) {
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
  const bool line = s.type == region_line;
  if (s.find != nullptr) return s.find(text, i, bound, s.stops, line ? &count_code : nullptr);
  std::ptrdiff_t j = i;
  unsigned char seen = 0;
  while (j < bound && !s.stop[text[j]]) seen |= solid_bytes.solid[text[j++]];
  if (line && seen) count_code = true;
  return j;
}

template <bool Fast>
sym_pair* count_context::starts(list_id id, const unsigned char* here, std::ptrdiff_t* length,
                                const fast_entry** found) {
  if constexpr (Fast) {
    const fast_entry* e = first_match(sp, fast_current->lists[id], here, length);
    if (e == nullptr) return nullptr;
    *found = e;
    return e->pair;
  } else {
    sym_pair* const lists[count_detail::list_ids] = {mode->comment, mode->ignore, mode->escape,
                                                     mode->line};
    return search_match(sp, here, lists[id], length);
  }
}

template <bool Fast>
sym_pair* count_context::starts_alternate(const unsigned char* here, alt_mode** new_mode,
                                          std::ptrdiff_t* length, const fast_entry** found) {
  if constexpr (Fast) {
    const fast_entry* e = first_match(sp, plan->alternates, here, length);
    if (e == nullptr) return nullptr;
    *found = e;
    *new_mode = e->next_mode;
    return e->pair;
  } else {
    return search_mode(sp, here, temp_descr->mode, new_mode, length);
  }
}

template <bool Fast>
bool count_context::ends_here(const unsigned char* here, std::ptrdiff_t* length) {
  if constexpr (Fast) {
    return fast_match(sp, *tops[index].end, here, length);
  } else {
    return anchored_match(sp, here, state[index].end_marker, length) != 0;
  }
}

template <bool Fast>
bool count_context::nests_here(const unsigned char* here, std::ptrdiff_t* length) {
  if constexpr (Fast) {
    return fast_match(sp, *tops[index].nest, here, length);
  } else {
    return anchored_match(sp, here, state[index].nest_marker, length) != 0;
  }
}

// Whether the line being scanned, whose code a line region (or the end
// of an alternative region) takes, has been counted as code already in
// the same line region of the base: a physical line counts once as code,
// however many regions opened inside that line region take it, while line
// regions that follow one another on the base (lines ended by a
// statement's terminator) each count. Notes the line.
bool count_context::counted_already() {
  const bool counted = coded_line == entry->lines && coded_root == root_serial;
  coded_line = entry->lines;
  coded_root = root_serial;
  return counted;
}

bool holds_code(const unsigned char* text, std::ptrdiff_t length) {
  for (std::ptrdiff_t k = 0; k < length; ++k) {
    if (!is_white(text[k])) return true;
  }
  return false;
}

bool takes_escapes(const sym_pair* pair) {
  const re_shape* start = re_shape_of(pair->start.expression);
  const re_shape* end = re_shape_of(pair->end.expression);
  if (end->kind != re_shape::literal) return false;
  const bool same_place =
      pair->start.type == pair->end.type && pair->start.position == pair->end.position;
  // The literal every match of the start ends with: the whole start, or
  // the last piece of a sequence whose end is bound to no position.
  const re_piece* a = nullptr;
  if (start->kind == re_shape::literal && same_place) {
    a = &start->pieces[0];
  } else if (start->kind == re_shape::sequence && (same_place || pair->end.type == pos_any) &&
             start->pieces[start->piece_count - 1].kind == re_piece::literal) {
    a = &start->pieces[start->piece_count - 1];
  } else {
    return false;
  }
  const re_piece& b = end->pieces[0];
  return a->length == b.length && std::memcmp(a->bytes, b.bytes, a->length) == 0;
}

// The "otherwise" branch of the top region's step.
void count_context::advance(const unsigned char* text, std::ptrdiff_t& i) {
  if (state[index].type == region_line) {
    if (!is_white(text[i])) count_code = true;
    sp.at_line_start = false;
  }
  ++i;
}

// The openings that several step tables share. Each writes its trace line,
// opens the region and steps over the start marker's text, as the tables
// say; opening a line region leaves i where it is.
void count_context::enter_comment(sym_pair* pair, const fast_entry* found, std::ptrdiff_t& i,
                                  std::ptrdiff_t length) {
  ++entry->comments;
  trace("Start comment line %lld in column %lld\n", as_signed(entry->comments), as_signed(i));
  open_region(region_comment, pair, found);
  i += length;
}

// An ignore or escape region: opened from a line, alternative or ignore
// region, it counts as code.
void count_context::enter_coded(region_kind kind, sym_pair* pair, const fast_entry* found,
                                std::ptrdiff_t& i, std::ptrdiff_t length) {
  count_code = true;
  trace(kind == region_ignore ? "Start ignore in column %lld\n" : "Start escape in column %lld\n",
        as_signed(i));
  open_region(kind, pair, found);
  i += length;
}

void count_context::enter_line(sym_pair* pair, const fast_entry* found, std::ptrdiff_t i) {
  trace("Start line %lld in column %lld\n", as_signed(entry->code + 1), as_signed(i));
  sp.at_line_start = true;
  open_region(region_line, pair, found);
}

// One step at offset i by the kind of the top region. Returns true when
// the step closed a region.
template <bool Fast>
bool count_context::take_step(const unsigned char* text, std::ptrdiff_t& i) {
  const unsigned char* here = text + i;
  std::ptrdiff_t length = 0;
  sym_pair* pair;
  const fast_entry* found = nullptr;
  state_entry& top = state[index];
  switch (top.type) {
    case region_none:
      if (last_length != 0) break;
      if ((pair = starts<Fast>(list_comment, here, &length, &found)) != nullptr) {
        enter_comment(pair, found, i, length);
        return false;
      }
      if ((pair = starts<Fast>(list_line, here, &length, &found)) != nullptr) {
        enter_line(pair, found, i);
        return false;
      }
      ++i;
      return false;

    case region_comment:
    case region_ignore:
    case region_alternative: {
      const bool comment = top.type == region_comment;
      const char* word = comment ? "comment" : top.type == region_ignore ? "ignore" : "alternative";
      if (comment && sp.at_start) {
        ++entry->comments;
        trace("Start comment line %lld in column %lld\n", as_signed(entry->comments), as_signed(i));
      }
      if (ends_here<Fast>(here, &length)) {
        if (top.nesting_level != 0) {
          trace("End %s nested %d levels in column %lld\n", word, top.nesting_level, as_signed(i));
          --top.nesting_level;
          i += length;
          return false;
        }
        trace("End %s in column %lld\n", word, as_signed(i));
        if (top.type == region_alternative) {
          set_mode(temp_descr->mode);
          // Its end text is code of the line it stands on. Code seen and
          // not yet counted goes to the line region below, as ever; else
          // the line counts now, unless a line region inside the region
          // counted it (the end at a line's first column).
          if (count_code == 0 && holds_code(here, length) && !counted_already()) {
            ++entry->code;
            trace("Line %lld counted at the end of the alternative\n", as_signed(entry->code));
          }
        }
        close_region();
        last_length = length;
        return true;
      }
      if (last_length != 0) break;
      if (nests_here<Fast>(here, &length)) {
        ++top.nesting_level;
        trace("Start %s nested %d levels in column %lld\n", word, top.nesting_level, as_signed(i));
        i += length;
        return false;
      }
      if (comment) {
        // A comment that is a string takes escapes, as an ignore region
        // does; its escapes are no code.
        if (top.escapes != 0 &&
            (pair = starts<Fast>(list_escape, here, &length, &found)) != nullptr) {
          trace("Start escape in column %lld\n", as_signed(i));
          open_region(region_escape, pair, found);
          i += length;
          return false;
        }
        ++i;
        return false;
      }
      if (top.type == region_alternative) {
        if ((pair = starts<Fast>(list_ignore, here, &length, &found)) != nullptr) {
          enter_coded(region_ignore, pair, found, i, length);
          return false;
        }
        if ((pair = starts<Fast>(list_comment, here, &length, &found)) != nullptr) {
          enter_comment(pair, found, i, length);
          return false;
        }
      }
      if ((pair = starts<Fast>(list_escape, here, &length, &found)) != nullptr) {
        enter_coded(region_escape, pair, found, i, length);
        return false;
      }
      if (top.type == region_alternative &&
          (pair = starts<Fast>(list_line, here, &length, &found)) != nullptr) {
        enter_line(pair, found, i);
        return false;
      }
      ++i;
      return false;
    }

    case region_escape:
      // The end text is stepped over at once, not deferred.
      if (ends_here<Fast>(here, &length)) {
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
      if (ends_here<Fast>(here, &length)) {
        if (count_code) {
          if (!counted_already()) {
            ++entry->code;
          } else {
            trace("Source line counted already - not counted\n");
          }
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
      } else if ((pair = starts<Fast>(list_ignore, here, &length, &found)) != nullptr) {
        enter_coded(region_ignore, pair, found, i, length);
      } else if ((pair = starts<Fast>(list_comment, here, &length, &found)) != nullptr) {
        enter_comment(pair, found, i, length);
      } else if ((pair = starts<Fast>(list_escape, here, &length, &found)) != nullptr) {
        enter_coded(region_escape, pair, found, i, length);
      } else if ((pair = starts_alternate<Fast>(here, &new_mode, &length, &found)) != nullptr) {
        // The profile reader never leaves alternate pairs in the last mode;
        // a model built otherwise keeps its mode.
        if (new_mode != nullptr) set_mode(new_mode);
        count_code = true;
        trace("Start alternative in column %lld\n", as_signed(i));
        open_region(region_alternative, pair, found);
        i += length;
      } else {
        if (!is_white(*here)) count_code = true;
        ++i;
      }
      sp.at_line_start = false;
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

void count_context::report_stall() {
  if (stall_reported) return;
  stall_reported = true;
  std::fprintf(err, "Markers that match the empty string stall the scan of %s at line %lld\n",
               entry->name, as_signed(entry->lines));
}

template <bool Fast>
void count_context::scan(unsigned char* text) {
  std::ptrdiff_t i = start;
  std::ptrdiff_t stall_at = -1;  // the offset of the steps being counted
  int stall_steps = 0;
  std::ptrdiff_t arrival_index = 0;  // the stack and the mode when the scan
  alt_mode* arrival_mode = mode;     // came to that offset
  while (i < limit) {
    if (Fast && last_length == 0) {
      const situation& s = current_situation();
      if (s.skippable && (!sp.at_start || !s.needs_start) &&
          (!sp.at_line_start || !s.needs_line_start)) {
        const std::ptrdiff_t j = skip_run(s, text, i);
        if (j != i) {
          // What the steps passed over would have done to the flags.
          i = j;
          sp.at_start = false;
          sp.at_line_start = false;
          if (i >= limit) break;
        }
      }
    }
    sp.column = i + 1;
    if (scan_fields) sp.field = field_at(text, i);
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
        sp.at_line_start = false;
      }
      if (last_length != 0) {
        i += last_length;
        last_length = 0;
      } else {
        advance(text, i);
      }
    } else if (!take_step<Fast>(text, i)) {
      ++stall_steps;
    } else if (Fast && index == 0 && last_length != 0 && stall_steps < stall_limit) {
      // The base's next step could only be the pending skip: taken at once.
      i += last_length;
      last_length = 0;
    }
    if (i != start) sp.at_start = false;
  }
}

void count_context::begin_file(description* chosen, sym_list* item, const description_plan* p) {
  temp_descr = chosen;
  mode = chosen->mode;
  entry = item;
  count_code = false;
  coded_line = 0;
  cont_on_next = false;
  last_length = 0;
  stall_reported = false;
  state.assign(1, state_entry{region_none, 0, nullptr, nullptr, 0});
  tops.assign(1, fast_top{&never_marker, &never_marker, nullptr, -1, nullptr});
  index = 0;
  plan = p;
  fast_current = p != nullptr ? &p->modes[0] : nullptr;
  // `field` is only read by field markers at scan points; without any the
  // fast path need not follow it.
  scan_fields = p == nullptr || p->has_field_marker;
  if (p != nullptr && memos.size() < static_cast<std::size_t>(p->memo_slots))
    memos.resize(static_cast<std::size_t>(p->memo_slots));
  sp.memos = memos.data();
  sp.line = nullptr;
  budget = re_budget{back_reference_budget(), nullptr};
}

// Names the first marker whose search the file's budget cut.
void count_context::report_budget_cut() {
  const re_prog_t* cut = budget.cut;
  back_reference_cuts.fetch_add(1, std::memory_order_relaxed);
  std::fprintf(err,
               "Marker <%s> backtracks too long in %s: from there on it is taken as not "
               "matching in that file\n",
               reinterpret_cast<const char*>(re_pattern(cut)), entry->name);
}

void count_context::line(unsigned char* text, std::size_t length) {
  const std::ptrdiff_t len = static_cast<std::ptrdiff_t>(length);
  last_length = 0;
  // The continuation tests and the view see the whole line, before the cut.
  if (cont_on_next) {
    sp.at_start = false;
  } else if (mode->cont_prev != nullptr &&
             unanchored_match(sp.scratch, text, &mode->cont_prev->start) != -1) {
    trace("Continue from previous line detected\n");
    sp.at_start = false;
  } else {
    sp.at_start = true;
  }
  if (mode->cont_next != nullptr &&
      unanchored_match(sp.scratch, text, &mode->cont_next->start) != -1) {
    trace("Continue on next line detected\n");
    cont_on_next = true;
  } else {
    cont_on_next = false;
  }
  if (mode->view != nullptr) {
    const std::ptrdiff_t from = unanchored_match(sp.scratch, text, &mode->view->start);
    const std::ptrdiff_t to = unanchored_match(sp.scratch, text, &mode->view->end);
    start = from == -1 ? 0 : from;
    if (to == -1) {
      end = len - 1;
    } else {
      end = to;
      if (end + 1 < len) text[end + 1] = 0;
    }
    trace("Restricted View from column %lld to column %lld\n", as_signed(start), as_signed(end));
  } else {
    start = 0;
    end = len - 1;
  }
  sp.field = 1;
  limit = end + 1 < len ? end + 1 : len;
  field_pos = 0;
  field_count = 1;
  field_starts_ready = false;
  if (fast_current != nullptr) {
    scan_line(text);
    scan<true>(text);
    sp.line = nullptr;
  } else {
    scan<false>(text);
  }
}

void count_context::end_file() {
  for (; index > 0; --index) {
    switch (state[index].type) {
      case region_comment:
        std::fputs("Reached end of file while in a comment region\n", err);
        break;
      case region_ignore:
        std::fputs("Reached end of file while in an ignore region\n", err);
        break;
      case region_escape:
        std::fputs("Reached end of file while in an escape region\n", err);
        break;
      case region_line:
        if (count_code && !counted_already()) ++entry->code;
        count_code = false;
        break;
      case region_alternative:
        std::fputs("Reached end of file while in an alternative counting method region\n", err);
        break;
      default:
        break;
    }
  }
  count_code = false;
  if (budget.cut != nullptr) report_budget_cut();
  // The choice of the next file's description searches in sp.scratch too.
  budget = re_budget{back_reference_budget(), nullptr};
}
