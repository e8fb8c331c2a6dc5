// count/quote_plan.cpp -- strings taken whole by one marker when they close
// on their line (`"[^"\\\n]*(\\.[^"\\\n]*)*"`, `'[^'\n]*'`): whether the
// pairs at a quote byte are such strings, so that the lexer can count
// their lines as it counts its own strings and hand on the lines where a
// string stays open.
#include "count/detail/plan.h"

namespace count_detail {

namespace {

// What one start marker takes at quote byte c, read from its pieces.
enum closed_form {
  not_closed,  // anything else
  bare,        // c, any bytes but c and the newline, c
  unescaped,   // c, any bytes but c, the escape and the newline, c
  escaped,     // as unescaped, with the escape and any byte but the
               // newline taken in between
};

// Whether `set` takes every byte but NUL, the newline, c and (when it is
// one) e.
bool all_but(const unsigned char* set, unsigned char c, int e) {
  for (int b = 1; b < 256; ++b) {
    if ((set[b] != 0) != (b != '\n' && b != c && b != e)) return false;
  }
  return true;
}

closed_form form_of(const fast_marker& f, unsigned char c, int e) {
  if (f.kind != kind_sequence || f.type != pos_any || f.shape == nullptr) return not_closed;
  const re_shape& s = *f.shape;
  const int n = s.piece_count;
  if (n != 3 && n != 4) return not_closed;
  const auto quote = [&](const re_piece& p) {
    return p.kind == re_piece::literal && p.length == 1 && p.bytes[0] == c;
  };
  if (!quote(s.pieces[0]) || !quote(s.pieces[n - 1]) || s.pieces[1].kind != re_piece::run)
    return not_closed;
  const unsigned char* body = s.pieces[1].bytes;
  if (n == 3) {
    if (all_but(body, c, -1)) return bare;
    return e >= 0 && all_but(body, c, e) ? unescaped : not_closed;
  }
  const re_piece& loop = s.pieces[2];
  if (e < 0 || loop.kind != re_piece::escaped_run || loop.escape != e ||
      !re_set_is_any(loop.after) || !all_but(body, c, e) || !all_but(loop.bytes, c, e))
    return not_closed;
  return escaped;
}

}  // namespace

bool plan_closed_quote(int e, unsigned char c, const std::vector<probe_candidate>& list,
                       bool* is_bare) {
  // The pairs tried first, while they are such strings. A string without
  // escape bytes closes where the one with escapes would, so the two go
  // together; a bare one goes with neither, since it takes the escape.
  bool forms[escaped + 1] = {};
  std::size_t k = 0;
  for (; k < list.size(); ++k) {
    const probe_candidate& cand = list[k];
    if (cand.result != probe_ignore || cand.entry->pair->nestable ||
        cand.entry->end.kind != kind_empty)
      break;
    const closed_form form = form_of(cand.entry->start, c, e);
    if (form == not_closed) break;
    forms[form] = true;
  }
  if (k == 0) return false;
  if (forms[bare]) {
    if (forms[unescaped] || forms[escaped]) return false;
    *is_bare = true;
    return true;
  }
  // Strings without escape bytes alone end at an escape: the lexer's would
  // not.
  if (!forms[escaped]) return false;
  *is_bare = false;
  return true;
}

}  // namespace count_detail
