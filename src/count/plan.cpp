// count/plan.cpp -- the plan of a description, built whole before its first
// file is counted (build_plan), and the plans of the run, one for each
// description met (plan_for).
#include "count/detail/plan.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "count/count.h"

namespace count_detail {

namespace {

void build_list(fast_list& l, sym_pair* head, alt_mode* next_mode, int32_t region) {
  for (sym_pair* p = head; p != nullptr; p = p->next) {
    l.entries.push_back(fast_entry{p, describe(&p->start), describe(&p->end), next_mode, region, -1,
                                   region == region_comment && takes_escapes(p)});
    if (!add_first_bytes(l.may, l.entries.back().start)) std::memset(l.may, 1, sizeof l.may);
  }
  // Starts that begin with runs of the same bytes share one set, so that
  // first_match passes over the run once for them all; a run no other
  // start shares is matched with the rest of its start.
  std::vector<bool> shared(l.entries.size(), false);
  for (std::size_t k = 0; k < l.entries.size(); ++k) {
    fast_marker& f = l.entries[k].start;
    for (std::size_t j = 0; j < k && f.run != nullptr; ++j) {
      const unsigned char* other = l.entries[j].start.run;
      if (other == nullptr || std::memcmp(other, f.run, 256) != 0) continue;
      f.run = other;
      shared[j] = shared[k] = true;
      break;
    }
  }
  for (std::size_t k = 0; k < l.entries.size(); ++k) {
    fast_marker& f = l.entries[k].start;
    if (!shared[k]) f.run = nullptr;
    l.runs = l.runs || f.run != nullptr;
  }
  for (const fast_entry& e : l.entries) {
    if (e.start.type != pos_line_start || e.start.kind == kind_never) continue;
    const re_shape* shape = e.start.shape;
    if (e.start.kind == kind_sequence && shape->piece_count == 1 &&
        shape->pieces[0].kind == re_piece::run)
      l.line_start_run = shape->pieces[0].bytes;
    break;
  }
}

bool has_field_marker(const sym_pair* list) {
  for (const sym_pair* p = list; p != nullptr; p = p->next) {
    if (p->start.type == pos_field || p->end.type == pos_field) return true;
  }
  return false;
}

// The plans of the run. A plan is built under the lock and never changed
// after, so the counters that read it need no lock.
struct plan_registry {
  std::mutex lock;
  std::vector<std::unique_ptr<description_plan>> plans;
  std::atomic<unsigned> generation{1};
};

plan_registry& registry() {
  static plan_registry plans;
  return plans;
}

}  // namespace

std::unique_ptr<description_plan> build_plan(const description* d) {
  auto plan = std::make_unique<description_plan>();
  description_plan& p = *plan;
  p.descr = d;
  std::size_t count = 0;
  for (const alt_mode* m = d->mode; m != nullptr; m = m->next) ++count;
  // Sized once: entries and modes are pointed into from here on.
  p.modes.resize(count);
  std::memset(p.alternates.may, 0, sizeof p.alternates.may);
  int32_t k = 0;
  for (alt_mode* m = d->mode; m != nullptr; m = m->next, ++k) {
    fast_mode& f = p.modes[k];
    f.mode = m;
    f.ordinal = k;
    const struct {
      list_id id;
      sym_pair* head;
      int32_t region;
    } lists[] = {{list_comment, m->comment, region_comment},
                 {list_ignore, m->ignore, region_ignore},
                 {list_escape, m->escape, region_escape},
                 {list_line, m->line, region_line}};
    for (const auto& l : lists) {
      std::memset(f.lists[l.id].may, 0, sizeof f.lists[l.id].may);
      build_list(f.lists[l.id], l.head, nullptr, l.region);
    }
    build_list(p.alternates, m->alternate, m->next, region_alternative);
    for (const sym_pair* list : {m->alternate, m->comment, m->ignore, m->escape, m->line}) {
      if (has_field_marker(list)) p.has_field_marker = true;
    }
  }
  // Each marker the machine decides keeps a memo of its searches in a line.
  const auto number = [&](fast_list& l) {
    for (fast_entry& e : l.entries) {
      for (fast_marker* f : {&e.start, &e.end}) {
        if (f->kind == kind_machine) f->memo_slot = p.memo_slots++;
      }
    }
  };
  for (fast_mode& f : p.modes) {
    for (fast_list& l : f.lists) number(l);
  }
  number(p.alternates);
  // Every situation the stack can be in: the base and each region a pair
  // opens, with each mode in force.
  const auto add_situations = [&](int32_t type, const fast_marker* end, const fast_marker* nest) {
    const auto first = static_cast<int32_t>(p.situations.size());
    for (const fast_mode& f : p.modes) {
      situation& s = p.situations.emplace_back();
      s.type = type;
      s.mode = &f;
      s.end_marker = end;
      s.nest_marker = nest;
    }
    return first;
  };
  const auto add_entries = [&](fast_list& l) {
    for (fast_entry& e : l.entries) {
      e.situations = add_situations(e.region, &e.end, e.pair->nestable ? &e.start : &never_marker);
      if (e.escapes) {
        for (std::size_t k = 0; k < p.modes.size(); ++k)
          p.situations[static_cast<std::size_t>(e.situations) + k].escapes = true;
      }
    }
  };
  p.base_situations = add_situations(region_none, &never_marker, &never_marker);
  for (fast_mode& f : p.modes) {
    for (fast_list& l : f.lists) add_entries(l);
  }
  add_entries(p.alternates);
  for (situation& s : p.situations) build_situation(s, p);
  for (situation& s : p.situations) plan_region_lines(s, p);
  for (fast_mode& f : p.modes) plan_fused(f, p);
  return plan;
}

const description_plan& plan_for(const description* d) {
  plan_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (const auto& p : r.plans) {
    if (p->descr == d) return *p;
  }
  r.plans.push_back(build_plan(d));
  return *r.plans.back();
}

unsigned plan_generation() { return registry().generation.load(std::memory_order_relaxed); }

}  // namespace count_detail

void count_forget() {
  count_detail::plan_registry& r = count_detail::registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.plans.clear();
  unsigned next = r.generation.load(std::memory_order_relaxed) + 1;
  r.generation.store(next != 0 ? next : 1, std::memory_order_relaxed);
}
