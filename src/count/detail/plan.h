// count/detail/plan.h -- what counting works out once per description: each
// marker's shape, the lists of pairs with the bytes they may start at, the
// situations of the stepper, and the plans of the paths that count whole
// lines. Built whole by build_plan before the description's first file is
// counted, then only read: a plan is shared by every file and thread that
// counts against its description. Private to count/.
#ifndef VELTO_COUNT_DETAIL_PLAN_H_
#define VELTO_COUNT_DETAIL_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "count/detail/stops.h"
#include "count/scan.h"
#include "profile/profile.h"
#include "regex/regex.h"

namespace count_detail {

// The fields a marker shape can name: `position` is 8 bits wide.
constexpr int field_room = 256;

// ---------------------------------------------------------------------------
// Marker shapes (shape.cpp, matched by shape.h).

// How a marker matches where its position condition holds: one kind for
// each shape of its program (re_shape), with the literals split by length
// and a literal followed by one byte of a set told apart from the other
// sequences, as the planners ask for them.
enum match_kind : uint8_t {
  kind_never,        // never matches (no marker, no expression, C0)
  kind_empty,        // always, length 0: the empty pattern
  kind_byte,         // one literal byte: text[0]
  kind_literal,      // a longer literal: text[0, length)
  kind_one_byte,     // one byte of `set` (`"|\n`, `[ab]`, `.`)
  kind_literal_any,  // the literal text[0, length) and one byte of `set`
                     // (`\\.`, `"[^"\n]`); `any_after`: the set is `.`'s
  kind_sequence,     // pieces in a row (re_shape::sequence), matched in place
  kind_machine,      // the machine decides, where the first byte and the
                     // prefix text[0, length) allow
};

// One marker as the fast paths match it. Made by describe() from the
// marker; points into the marker's compiled program, which outlives it.
struct fast_marker {
  const sym_marker* marker = nullptr;
  uint8_t type = pos_any;             // its pos_kind
  uint8_t kind = kind_never;          // a match_kind
  bool any_after = false;             // kind_literal_any: the set is `.`'s
  std::ptrdiff_t position = 0;        // the column or field it is bound to
  const re_shape* shape = nullptr;    // its program's shape; null: kind_never
  const unsigned char* text = nullptr;  // the literal, or the prefix of every match
  std::size_t length = 0;
  const unsigned char* set = nullptr;   // kind_one_byte, kind_literal_any (never NUL)
  const re_start_info* info = nullptr;  // where a match can begin
  int32_t memo_slot = -1;               // kind_machine: its line memo (line_search)
  // kind_sequence whose first piece is a run and whose second is a literal
  // or one byte of a set (`[ \t]*"""`): the run's set, the same pointer for
  // equal sets in one list (build_list), and that second piece; null:
  // anything else.
  const unsigned char* run = nullptr;
  const re_piece* after_run = nullptr;

  // Whether a position condition must hold first.
  bool bound() const { return type != pos_any && kind != kind_never; }
};

// The marker that never matches (no nest marker, the base's end).
inline const fast_marker never_marker{};

fast_marker describe(const sym_marker* m);

// Adds the bytes at which `f` may match to `table` (256 entries, nonzero:
// may match); false when it may match at any byte.
bool add_first_bytes(unsigned char* table, const fast_marker& f);

// Whether `f` may match where byte c stands.
bool may_begin_at(const fast_marker& f, unsigned char c);

// Adds to `bits` (256 bits) the bytes that may follow c in a match of `f`
// that begins at c; false when any byte may, or the match may end at c.
bool add_second_bytes(uint64_t* bits, const fast_marker& f, unsigned char c);

// Whether no match of `f` can take a newline (false for the machine's).
bool never_takes_newline(const fast_marker& f);

// Whether `f` is a literal of one byte or more with no newline in it.
bool plain_literal(const fast_marker& f);

// ---------------------------------------------------------------------------
// Lists of pairs.

struct fast_mode;
struct fast_entry;

// A pair the line region's step may open at a stop byte, with what the
// step does when it does (a probe_result).
struct probe_candidate {
  uint8_t result;
  const fast_entry* entry;
};

// What the line region's step finds at a byte after its end marker failed.
enum probe_result {
  probe_none,
  probe_ignore,
  probe_comment,
  probe_escape,
  probe_alternate,
  probe_other
};

// One pair of a list with its markers' shapes.
struct fast_entry {
  sym_pair* pair;
  fast_marker start;
  fast_marker end;
  alt_mode* next_mode;  // alternate pairs: the mode they switch into
  int32_t region;       // the region_kind the pair opens
  int32_t situations;   // its first situation: the one while mode k is in
                        // force is situations + k
  bool escapes;         // a comment pair that takes the mode's escapes
};

// A list of pairs with the bytes at which one of their start markers may
// match (position conditions left aside).
struct fast_list {
  std::vector<fast_entry> entries;
  unsigned char may[256];
  bool runs = false;  // a start begins with a run (fast_marker::run)
  // The set of the first start bound to a line's start when that start is
  // a run alone (`L<[ \t]*>`), which matches there always; null: none.
  const unsigned char* line_start_run = nullptr;
};

enum list_id { list_comment, list_ignore, list_escape, list_line, list_ids };

// Whether the comment of `e`, once open, can only end at the newline of
// its line, with nothing else to happen in it.
inline bool to_line_end(const fast_entry& e) {
  return e.end.kind == kind_byte && e.end.text[0] == '\n' && !e.pair->nestable;
}

// ---------------------------------------------------------------------------
// Situations (situation.cpp): where a run of bytes can be passed over.
//
// One situation: the kind of the top region, the mode in force and the
// top region's markers. Markers with a position condition are not in
// `stop`: start and line-start markers can only match while at_start or
// at_line_start holds, when the fast path stands aside if the situation
// has any, and column and field markers make the scan stop at their
// column or field.
struct situation {
  int32_t type;
  const fast_mode* mode;
  const fast_marker* end_marker;
  const fast_marker* nest_marker;
  bool skippable;                       // false: a marker may match anywhere
  bool needs_start;                     // at_start changes the step
  bool needs_line_start;                // at_line_start changes the step
  bool escapes = false;                 // a comment that takes the mode's escapes
  unsigned char stop[256];              // nonzero: a marker may begin at this byte
  unsigned char stops[max_stops];       // the stop bytes, when few enough
  stop_finder find;                     // null: walk `stop`
  int8_t stop_count = 0;                // the stop bytes in `stops`, when `find` is set
  std::vector<std::ptrdiff_t> columns;  // offsets of column markers
  std::vector<unsigned> fields;         // numbers of field markers
  // Comment regions: the stop bytes and the newline, for their lines
  // counted in one pass (line_ready 1; -1: not to be done) ...
  int8_t line_ready = -1;
  int8_t line_stop_count = 0;
  unsigned char line_stops[max_stops];
  // ... and from bit masks, when the end and nest markers are literals of
  // one to three bytes without a newline (masks_ready 1).
  int8_t masks_ready = -1;
  int end_bytes[3], end_length = 0;
  int nest_bytes[3], nest_length = 0;
  // Alternative regions (alt_ready 1): nonzero at the bytes where anything
  // but plain text may happen in their lines.
  int8_t alt_ready = -1;
  unsigned char alt_stop[256];
  // Those bytes and the newline, for the stop search, when few enough
  // (alt_stop_count 0: walk alt_stop).
  unsigned char alt_stops[max_stops];
  int8_t alt_stop_count = 0;
  // Where, past a line's first step, an escape may open (1), or a string,
  // comment or alternative (2), or both (3).
  unsigned char alt_opens[256];
  // The end of their line pair when it is strings of which none begins
  // another, the newline among them (`\n|"""`): matched in place;
  // alt_way_count 0: by its shape.
  static constexpr int alt_way_room = 4;
  int8_t alt_way_count = 0;
  re_piece alt_ways[alt_way_room];
  // Stop bytes after which only a few bytes can stand second in anything
  // that may begin there (a literal of two bytes or more), and those
  // bytes, 256 bits each: where the next byte is none of them, nothing
  // opens at the stop byte.
  static constexpr int alt_next_room = 4;
  int8_t alt_next_count = 0;
  unsigned char alt_next_bytes[alt_next_room];
  uint64_t alt_next[alt_next_room][4];
  // The place of the mode's empty line pair in its list. The pairs before
  // it are bound to a line's start (a here-document's end word): a line
  // where one of them opens is left to the steps.
  int32_t alt_line = 0;
};

// Whether the region's own markers can be looked for by their stop bytes
// alone inside a line, with no column or field to follow.
inline bool searchable(const situation& s) {
  return s.skippable && s.find != nullptr && s.columns.empty() && s.fields.empty();
}

// ---------------------------------------------------------------------------
// Plans of the paths that count whole lines.

// A plain string: opened by one byte, ended by one byte of a set, with at
// most one escape, a byte and any byte after it but a newline, that
// closes at once. Its steps are a search for four bytes and a test.
struct string_lane {
  stop_set<4> needle;  // its end's bytes, the escape's, the newline
  uint64_t end[4];     // the end's bytes, a bit each
  int escape;          // the escape's byte, -1: none
};

// Whether byte c is in the set of 256 bits `bits`.
inline bool has_byte(const uint64_t* bits, int c) { return (bits[c >> 6] >> (c & 63)) & 1; }

// Adds byte c to the set of 256 bits `bits`.
inline void add_byte(uint64_t* bits, int c) { bits[c >> 6] |= 1ull << (c & 63); }

// Lines counted from bit masks alone (the lexer), when the line region's
// stop bytes are the opening bytes of up to two plain strings, the first
// bytes of a comment to the newline and of a block comment, and others:
// the masks of 64 bytes from a line's first byte give its strings (quotes
// not escaped, paired), and what comes first outside them. A line where
// another stop byte stands in code, a block comment runs past the line, or
// anything follows a block comment but plain code, is handed on; so is a
// line whose string of a kind that may span lines stays open, or that
// holds a quote twice in a row where that may open something else.
struct line_lexer {
  int quote = -1;   // the plain string's byte; -1: none
  int quote2 = -1;  // a second kind's; -1: none
  int escape = -1;  // the escape's byte in both; -1: none
  // Per kind: the string does not end at the newline, and the quote
  // twice in a row may begin other markers.
  bool multi[2] = {false, false};
  bool pairs[2] = {false, false};
  // The second kind's string takes no escapes (a whole string closed on
  // its line, `'[^'\n]*'`): a line where its quote stands escaped is
  // handed on, since the lexer's escapes run through both kinds.
  bool bare2 = false;
  int comment = -1;       // first byte of the comment to the newline; -1: none
  int comment_next = -1;  // its second byte; -1: one byte long
  int block = -1;         // first byte of the block comment (two bytes); -1: none
  int block_next = -1;
  int end = -1;                             // first byte of the block's end
  int end_next = -1;                        // its second byte; -1: one byte long
  const fast_entry* block_entry = nullptr;  // the block comment's pair
  // Other stop bytes whose markers all need a certain next byte: a byte
  // of their own (guard_next >= 0), or any but the newline
  // (guard_not_newline); one byte may take several slots, one for each
  // next byte its markers may need. -1: none.
  static constexpr int guard_slots = 4;
  int guard[guard_slots] = {-1, -1, -1, -1};
  int guard_next[guard_slots] = {-1, -1, -1, -1};
  int guard_count = 0;  // the slots taken, from the first
  static constexpr int guard_not_newline = 256;
  // The bytes the roles below name, each once; at[role] is the index of
  // a role's byte there, or `none` (a mask that stays empty).
  enum role {
    role_newline,
    role_cr,
    role_quote,
    role_quote2,
    role_escape,
    role_comment,
    role_comment_next,
    role_block,
    role_block_next,
    role_end,
    role_end_next,
    role_guard,  // guard_slots of them
    role_guard_next = role_guard + guard_slots,
    role_count = role_guard_next + guard_slots
  };
  static constexpr int none = role_count;
  unsigned char bytes[role_count];
  uint64_t event[role_count];  // all ones where bytes[k] is an event (line_masks)
  int byte_count = 0;
  uint8_t at[role_count];
  unsigned char first[256];  // nonzero: a line beginning with it is handed on
  // Comments bound to a line's start that take its blanks first
  // (`S<[ \t]*#>`): a line is handed on where, past its spaces and tabs,
  // it begins with a byte of `lead` and the rest of one such comment's
  // start (its pieces after the blanks, `lead_tails`) matches there (bit
  // k of lead[c]: tail k may begin with c);
  // `lead_next` and `lead_third` hold the bytes they may take second and
  // third.
  static constexpr int lead_slots = 8;
  bool has_lead = false;
  unsigned char lead[256];
  unsigned char lead_next[256];
  unsigned char lead_third[256];
  bool lead_quotes = false;  // every byte of lead_next is quote's or quote2's
  re_shape lead_tails[lead_slots];
  int lead_count = 0;
  // Whether the comment's and the block's first bytes are among them.
  bool comment_first = false, block_first = false;
  // The other stop bytes, as classes: a byte's class is lo[byte & 15] &
  // hi[byte >> 4], any of bits 0 to 5 set for each of them (and perhaps
  // for some more), bit 6 or 7 exactly for white space. Each table is
  // repeated four times, for loads of 32 and 64 bytes.
  alignas(64) unsigned char lo[64];
  alignas(64) unsigned char hi[64];
  // Whether the lexer's windows need the second kind of string, strings
  // that run past their line, pairs of quotes or more than two guard
  // slots (the rich lexer).
  bool rich() const { return quote2 >= 0 || multi[0] || pairs[0] || guard_count > 2; }
};

// How whole lines of code are counted in one pass in a mode (fused.cpp),
// worked out by plan_fused.
struct fused_plan {
  int8_t ready = -1;  // 1: lines can be fused, -1: never
  int8_t stop_count = 0;
  const fast_entry* line = nullptr;  // the line pair the base opens
  unsigned char stops[max_stops];    // the line region's stop bytes
  // At a line's first byte, nonzero where the base may open a comment (1)
  // or another line pair (2), and where the line region's first step may
  // open something.
  unsigned char base_may[256];
  unsigned char step_may[256];
  // No start the base or the line region tries can take a newline, so
  // what opens at a byte is the same on the line cut at its newline and
  // on the bytes at hand: the base's steps and the line region's first
  // step cut the line only where something opens (a line that ends in
  // CR LF, which the cut refuses, goes on past bytes where nothing does).
  bool probe_uncut = false;
  // A comment start is bound to a line's start, so that the line region's
  // first step tries the comments again where the base found none.
  bool first_comments = true;
  // Past a line's first byte, the pairs whose start may match at each stop
  // byte, in the order the step tries them: slot_of[c] is 1 + the stop's
  // index, 0 for other bytes.
  unsigned char slot_of[256];
  std::vector<probe_candidate> candidates[max_stops];
  // Per stop byte, whether its first candidate opens a plain string, and
  // how that is stepped (plan_lane).
  bool lane_on[max_stops];
  string_lane lanes[max_stops];
  line_lexer lexer;
};

// The lists and plans of one mode of a description.
struct fast_mode {
  alt_mode* mode;
  int32_t ordinal;  // its place in the description's chain, from 0
  fast_list lists[list_ids];
  fused_plan fused;
};

// Everything worked out for one description. Made by build_plan, shared
// read-only by every file counted against the description; pointers into
// it stay valid while it lives.
struct description_plan {
  const description* descr;
  std::vector<fast_mode> modes;  // one a mode, in chain order
  // The alternate pairs of all its modes in one list, in the order
  // search_mode tries them.
  fast_list alternates;
  std::vector<situation> situations;
  int32_t base_situations = 0;    // the base's situation in mode k: this + k
  bool has_field_marker = false;  // some marker is bound to a field
  int32_t memo_slots = 0;         // line memos its kind_machine markers take

  const fast_mode* mode_of(const alt_mode* m) const {
    for (const fast_mode& f : modes) {
      if (f.mode == m) return &f;
    }
    return nullptr;
  }
  // The situation of the region that `e` opened while `in` is in force;
  // of the base for a null entry.
  const situation& situation_of(const fast_entry* e, const fast_mode& in) const {
    return situations[(e != nullptr ? e->situations : base_situations) + in.ordinal];
  }
};

// Builds the whole plan of `d`.
std::unique_ptr<description_plan> build_plan(const description* d);

// The plan of `d`, built when first asked for and kept for the run
// (count_forget drops them all). Safe to call from several threads.
const description_plan& plan_for(const description* d);

// Changes whenever count_forget drops the plans (never 0): a plan kept
// from plan_for is good while this stays the same.
unsigned plan_generation();

// Fills the situation's tables from its kind, mode and markers
// (situation.cpp).
void build_situation(situation& s, const description_plan& plan);

// The byte of the mode's escape when it has one escape, of that byte and
// any byte but the newline, which closes at once; -1 when it has none;
// no_escape_fits for any other escapes.
constexpr int no_escape_fits = -2;
int mode_escape(const fast_mode& fm);

// Works out the fused plan of `fm` (fused_plan.cpp) and, from it, the
// lexer's (lexer_plan.cpp).
void plan_fused(fast_mode& fm, const description_plan& plan);
void plan_lexer(fused_plan& p, const fast_mode& fm, const description_plan& plan);

// Whether at quote byte c, with the pairs of `list` tried in order at it,
// the first pairs are strings taken whole when they close on their line
// (`"[^"\\\n]*(\\.[^"\\\n]*)*"`, `'[^'\n]*'`), as the lexer's strings of c
// with the mode's escape `e` would take them, or with no escape at all
// (*bare). What the pairs after them do matters only where no string
// closes on the line, and such a line is handed on (quote_plan.cpp).
bool plan_closed_quote(int e, unsigned char c, const std::vector<probe_candidate>& list,
                       bool* bare);

// Works out the region-line plans of a comment or alternative situation
// (regions_plan.cpp).
void plan_region_lines(situation& s, const description_plan& plan);

}  // namespace count_detail

#endif  // VELTO_COUNT_DETAIL_PLAN_H_
