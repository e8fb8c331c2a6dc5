// count/lexer_plan.cpp -- the roles of the line lexer's bytes in a mode:
// which stop bytes open plain strings, which begin comments to the newline
// or block comments, which are guards that need a certain next byte, and
// the class tables of the others. The lexer (masks.h) counts lines from
// these roles alone; a mode whose markers do not fit them keeps it off.
#include <cstring>

#include "count/detail/plan.h"

namespace count_detail {

namespace {

// The bytes one of which every start marker of `list` needs right after
// its first for a match, into next[0, n) (line_lexer::guard_not_newline
// when a marker needs any byte but the newline there); returns n, or 0
// when some marker may match otherwise or more than `room` bytes would be
// needed.
int next_needed(const std::vector<probe_candidate>& list, int* next, int room) {
  int n = 0;
  for (const probe_candidate& cand : list) {
    const fast_marker& f = cand.entry->start;
    int b;
    if ((f.kind == kind_literal || f.kind == kind_literal_any || f.kind == kind_sequence ||
         f.kind == kind_machine) &&
        f.text != nullptr && f.length >= 2) {
      b = f.text[1];
    } else if (f.kind == kind_literal_any && f.any_after && f.length == 1) {
      b = line_lexer::guard_not_newline;
    } else {
      return 0;
    }
    if (b == '\n') return 0;
    int k = 0;
    while (k < n && next[k] != b) ++k;
    if (k < n) continue;
    // Any byte but the newline takes in every other.
    if (n == room || b == line_lexer::guard_not_newline ||
        (n > 0 && next[0] == line_lexer::guard_not_newline))
      return 0;
    next[n++] = b;
  }
  return n;
}

// How a quote byte opens strings that the lexer can pair: whether the
// strings run past the newline, and whether the quote twice in a row
// begins other markers.
struct quote_plan {
  bool multi = false;
  bool pairs = false;
};

// Whether at quote byte c, with the pairs of `list` tried in order at it,
// every step that is not at the quote twice in a row does what one plain
// string would: one ignore pair that opens with c alone and ends at c (and
// the newline, or not), with the mode's one escape of a byte and any byte
// but the newline inside (`e`, see mode_escape); or pairs that take c and
// one more byte of a set that holds neither the escape nor the newline, or
// c, the escape and one more byte, to the same end. A pair whose start
// begins with c twice is left to the lines that hold it (quote_plan::pairs).
bool plan_quote(int e, unsigned char c, const std::vector<probe_candidate>& list, quote_plan& q) {
  if (is_white(c) || c == '\r' || list.empty() || e == no_escape_fits || e == c) return false;
  q = quote_plan{};
  int ends = -1;  // 0: at c alone, 1: at c or the newline
  // Per next byte: decided by a pair that opens there as the plain string.
  bool decided[256] = {};
  bool all_decided = false;
  for (const probe_candidate& cand : list) {
    const fast_marker& f = cand.entry->start;
    if (f.text != nullptr && f.length >= 2 && f.text[0] == c && f.text[1] == c) {
      q.pairs = true;
      continue;
    }
    if (cand.result != probe_ignore || f.type != pos_any || cand.entry->pair->nestable)
      return false;
    const fast_marker& g = cand.entry->end;
    int kind;
    if (g.kind == kind_byte && g.text[0] == c) {
      kind = 0;
    } else if (g.kind == kind_one_byte) {
      for (int b = 0; b < 256; ++b) {
        if ((g.set[b] != 0) != (b == c || b == '\n')) return false;
      }
      kind = 1;
    } else {
      return false;
    }
    if (ends >= 0 && kind != ends) return false;
    ends = kind;
    if (f.kind == kind_byte && f.text[0] == c) {
      all_decided = true;
      break;
    }
    if (f.kind != kind_literal_any || f.text == nullptr || f.text[0] != c) return false;
    if (f.any_after) {
      // c, the escape and any byte but the newline.
      if (f.length != 2 || e < 0 || f.text[1] != e) return false;
      decided[e] = true;
    } else {
      if (f.length != 1) return false;
      if ((e >= 0 && f.set[e]) || f.set[static_cast<unsigned char>('\n')]) return false;
      for (int b = 0; b < 256; ++b) decided[b] = decided[b] || f.set[b] != 0;
    }
  }
  if (ends < 0) return false;
  // Where nothing opens, c would be code: only before the newline (or the
  // NUL that ends the bytes at hand) is that the same.
  for (int b = 1; b < 256 && !all_decided; ++b) {
    if ((b != c || !q.pairs) && b != '\n' && !decided[b]) return false;
  }
  q.multi = ends == 0;
  return true;
}

// Adds to `table` the bytes that may stand at offset n of a match of the
// pieces; false when that cannot be told (a run before it) or the match
// may end before it.
bool bytes_at(const re_piece* pieces, int count, std::size_t n, unsigned char* table) {
  std::size_t at = 0;
  for (int k = 0; k < count; ++k) {
    const re_piece& piece = pieces[k];
    if (piece.kind == re_piece::literal) {
      if (n < at + piece.length) {
        table[piece.bytes[n - at]] = 1;
        return true;
      }
      at += piece.length;
    } else if (piece.kind == re_piece::one) {
      if (n == at) {
        for (int c = 0; c < 256; ++c) table[c] |= piece.bytes[c];
        return true;
      }
      ++at;
    } else {
      return false;
    }
  }
  return false;
}

// Whether comment start `f` is bound to a line's start and takes a run of
// spaces and tabs first, followed by pieces that begin with no white
// space; if so they go to x.lead_tails and the bytes they may begin with
// to x.lead. Where a line's first byte other than a space or tab begins
// none of them, `f` cannot match.
bool leads_with_blanks(const fast_marker& f, line_lexer& x) {
  if (f.type != pos_start || f.kind != kind_sequence || f.shape->piece_count < 2 ||
      x.lead_count == line_lexer::lead_slots)
    return false;
  const re_piece& run = f.shape->pieces[0];
  if (run.kind != re_piece::run) return false;
  for (int c = 0; c < 256; ++c) {
    if (run.bytes[c] && c != ' ' && c != '\t') return false;
  }
  // The pieces after the blanks, and the bytes they may take first.
  const re_piece* tail_pieces = f.shape->pieces + 1;
  const int tail_count = f.shape->piece_count - 1;
  unsigned char after[256] = {};
  if (!bytes_at(tail_pieces, tail_count, 0, after)) return false;
  for (int c = 0; c < 256; ++c) {
    if (after[c] && is_white(static_cast<unsigned char>(c))) return false;
  }
  // Each byte of `lead` says which of the tails may begin with it.
  const auto bit = static_cast<unsigned char>(1u << x.lead_count);
  for (int c = 0; c < 256; ++c) x.lead[c] |= after[c] ? bit : 0;
  // The bytes they may take second and third; any when it cannot be told.
  if (!bytes_at(tail_pieces, tail_count, 1, x.lead_next))
    std::memset(x.lead_next, 1, sizeof x.lead_next);
  if (!bytes_at(tail_pieces, tail_count, 2, x.lead_third))
    std::memset(x.lead_third, 1, sizeof x.lead_third);
  re_shape& tail = x.lead_tails[x.lead_count++];
  tail = *f.shape;
  tail.kind = re_shape::sequence;
  tail.piece_count = tail_count;
  for (int k = 0; k < tail_count; ++k) tail.pieces[k] = tail_pieces[k];
  tail.prefix = nullptr;
  tail.prefix_length = 0;
  x.has_lead = true;
  return true;
}

// The bytes a line's first step may open something at, as step_may, but
// with the comments of leads_with_blanks left to `lead`.
void first_bytes(fused_plan& p, const fast_mode& fm, const description_plan& plan,
                 unsigned char* first) {
  line_lexer& x = p.lexer;
  std::memset(x.lead, 0, sizeof x.lead);
  std::memset(x.lead_next, 0, sizeof x.lead_next);
  std::memset(x.lead_third, 0, sizeof x.lead_third);
  std::memset(first, 0, 256);
  for (list_id id : {list_ignore, list_comment, list_escape}) {
    for (const fast_entry& e : fm.lists[id].entries) {
      if (id == list_comment && leads_with_blanks(e.start, x)) continue;
      add_first_bytes(first, e.start);
    }
  }
  for (const fast_entry& e : plan.alternates.entries) add_first_bytes(first, e.start);
  for (int c = 0; c < 256; ++c) {
    if (p.base_may[c] == 2) first[c] = 1;
  }
}

}  // namespace

// The roles of the stop bytes of `p`'s line step, worked out from its
// candidates; the lexer stays off when the mode's strings and comments
// do not fit it.
void plan_lexer(fused_plan& p, const fast_mode& fm, const description_plan& plan) {
  line_lexer& x = p.lexer;
  x = line_lexer{};
  const int escape = mode_escape(fm);
  bool other[256] = {};
  for (int k = 0; k < p.stop_count; ++k) {
    const unsigned char c = p.stops[k];
    if (c == '\n') continue;
    const std::vector<probe_candidate>& list = p.candidates[k];
    // The mode's escape alone at c: in code as in strings it takes the
    // next byte.
    if (c == escape && list.size() == 1 && list[0].result == probe_escape) {
      x.escape = escape;
      continue;
    }
    quote_plan q;
    bool bare = false;
    if (x.quote2 < 0 && escape != no_escape_fits && escape != c &&
        plan_closed_quote(escape, c, list, &bare) &&
        // Only the second kind can take no escapes while the mode has one.
        (!bare || escape < 0 || x.quote >= 0)) {
      // A string closed on its line is taken whole; one that stays open
      // does something else, and its line is handed on as for strings
      // that run past their line.
      const int kind = x.quote < 0 ? 0 : 1;
      (kind == 0 ? x.quote : x.quote2) = c;
      x.escape = escape;
      x.multi[kind] = true;
      x.bare2 = kind == 1 && bare && escape >= 0;
      continue;
    }
    if (x.quote2 < 0 && plan_quote(escape, c, list, q)) {
      const int kind = x.quote < 0 ? 0 : 1;
      (kind == 0 ? x.quote : x.quote2) = c;
      x.escape = escape;
      x.multi[kind] = q.multi;
      x.pairs[kind] = q.pairs;
      continue;
    }
    // Comments only, told apart by their second byte.
    int comment = -1, comment_next = -1, block = -1, block_next = -1, end = -1, end_next = -1;
    const fast_entry* block_entry = nullptr;
    bool fits = !list.empty();
    for (const probe_candidate& cand : list) {
      const fast_entry& e = *cand.entry;
      const fast_marker& f = e.start;
      fits = cand.result == probe_comment && plain_literal(f) && f.length <= 2;
      if (!fits) break;
      if (to_line_end(e) && comment < 0 && x.comment < 0) {
        comment = c;
        comment_next = f.length == 2 ? f.text[1] : -1;
        continue;
      }
      const fast_marker& g = e.end;
      if (e.pair->nestable || block >= 0 || x.block >= 0 || f.length != 2 || !plain_literal(g) ||
          g.length > 2 || !searchable(plan.situation_of(&e, fm)) ||
          plan.situation_of(&e, fm).escapes) {
        fits = false;
        break;
      }
      block = c;
      block_next = f.text[1];
      end = g.text[0];
      end_next = g.length == 2 ? g.text[1] : -1;
      block_entry = &e;
    }
    // Two starts at one byte must differ in their second: a one-byte
    // comment takes the byte alone.
    if (fits && comment >= 0 && block >= 0 && (comment_next < 0 || comment_next == block_next))
      fits = false;
    if (!fits) {
      const int slot = x.guard_count;  // the slots fill from the first
      int next[line_lexer::guard_slots];
      const int n = next_needed(list, next, line_lexer::guard_slots - slot);
      if (n == 0) {
        other[c] = true;
        continue;
      }
      for (int k = 0; k < n; ++k) {
        x.guard[slot + k] = c;
        x.guard_next[slot + k] = next[k];
      }
      x.guard_count = slot + n;
      continue;
    }
    if (comment >= 0) {
      x.comment = comment;
      x.comment_next = comment_next;
    }
    if (block >= 0) {
      x.block = block;
      x.block_next = block_next;
      x.end = end;
      x.end_next = end_next;
      x.block_entry = block_entry;
    }
  }
  unsigned char first[256];
  first_bytes(p, fm, plan, first);
  for (int c = 0; c < 256; ++c) {
    x.first[c] = first[c] || c == '\r';
    // The lexer's comments opened by the base at a line's first byte count
    // as they would in the line region, with nothing before them.
    if (p.base_may[c] == 1 && (c == x.comment || c == x.block)) x.first[c] = 0;
    // A byte that matters at a line's first byte only is taken as another
    // stop byte: lines counted in bulk (bulk_lines) need not look at their
    // first bytes.
    if (x.first[c] && !p.slot_of[c] && c != '\r') other[c] = true;
  }
  x.first[static_cast<unsigned char>('\n')] = 0;
  x.lead_quotes = x.has_lead;
  for (int c = 0; c < 256; ++c) {
    if (x.lead_next[c] && c != x.quote && c != x.quote2) x.lead_quotes = false;
  }
  x.comment_first = x.comment >= 0 && x.first[x.comment];
  x.block_first = x.block >= 0 && x.first[x.block];
  std::memset(x.lo, 0, sizeof x.lo);
  std::memset(x.hi, 0, sizeof x.hi);
  int buckets = 0;
  for (int h = 0; h < 16; ++h) {
    bool any = false;
    for (int l = 0; l < 16; ++l) any = any || other[h << 4 | l];
    if (!any) continue;
    // Past six high nibbles buckets are shared: a superset, still safe.
    const auto bit = static_cast<unsigned char>(1u << (buckets++ % 6));
    x.hi[h] |= bit;
    for (int l = 0; l < 16; ++l) {
      if (other[h << 4 | l]) x.lo[l] |= bit;
    }
  }
  x.hi[0] |= 0x40;
  for (int l = '\t'; l <= '\r'; ++l) x.lo[l] |= 0x40;
  x.hi[' ' >> 4] |= 0x80;
  x.lo[' ' & 15] |= 0x80;
  for (int k = 16; k < 64; k += 16) {
    std::memcpy(x.lo + k, x.lo, 16);
    std::memcpy(x.hi + k, x.hi, 16);
  }
  int role_bytes[line_lexer::role_count] = {'\n',        '\r',    x.quote,
                                            x.quote2,    x.escape, x.comment,
                                            x.comment_next, x.block, x.block_next,
                                            x.end,       x.end_next};
  for (int k = 0; k < line_lexer::guard_slots; ++k) {
    role_bytes[line_lexer::role_guard + k] = x.guard[k];
    role_bytes[line_lexer::role_guard_next + k] = x.guard_next[k];
  }
  for (int r = 0; r < line_lexer::role_count; ++r) {
    const int b = role_bytes[r];
    x.at[r] = line_lexer::none;
    if (b < 0 || b > 255) continue;
    int k = 0;
    while (k < x.byte_count && x.bytes[k] != b) ++k;
    if (k == x.byte_count) {
      x.event[k] = 0;
      x.bytes[x.byte_count++] = static_cast<unsigned char>(b);
    }
    x.at[r] = static_cast<uint8_t>(k);
    if (r == line_lexer::role_cr || r == line_lexer::role_quote || r == line_lexer::role_quote2 ||
        r == line_lexer::role_escape || r == line_lexer::role_comment ||
        r == line_lexer::role_block ||
        (r >= line_lexer::role_guard && r < line_lexer::role_guard_next))
      x.event[k] = ~0ull;
  }
}

}  // namespace count_detail
