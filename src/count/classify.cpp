// count/classify.cpp -- line classification: the prologue of each line and
// the scan through it, driven by the stack of open regions.
//
// Every offset of every line of a large tree is a scan point, so the scan
// has a fast path, set up for a description when its first file is counted
// and kept for the others:
// - each marker the scan tries is described once (fast_marker): the empty
//   pattern always matches with length 0 and a literal is compared in
//   place, so neither runs the machine; any other expression runs it only
//   where the byte at the scan point can begin a match;
// - each list of pairs carries a table of the bytes at which one of its
//   start markers may match, so a list that cannot start at the byte at
//   hand costs one look-up;
// - for each situation (the kind of the top region, the mode in force and
//   the top region's markers) a table holds the bytes at which some marker
//   tried in that step could begin. Where the step could only take its
//   "otherwise" branch, a run of other bytes is passed over at once, for a
//   few such bytes sixteen at a time.
// Without a trace, whole lines are counted in one pass where the state
// allows (fused_lines): from bit masks of 64 bytes (line_lexer) where the
// machine has AVX-512 or AVX2, otherwise, and for the lines the masks
// cannot decide, by stepping the regions in place (fused_line).
// The fast path never changes a count or a trace line; with
// count_set_fast_paths(false) every step goes through the plain tables and
// search_match.
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define VELTO_VECTOR_LEXER 1
// The lexers also multiply without carries (stream_window).
#define VELTO_CLMUL [[gnu::target("pclmul")]]
#else
#define VELTO_CLMUL
#endif

#include "count/count.h"
#include "count/scan.h"

// A named namespace, so that `index` is not taken for the C library's.
namespace count_scan {

// After this many steps at one offset that closed nothing, the scan is
// stalled by markers that match the empty string.
constexpr int stall_limit = 1000;

// The fields a table can name: `position` is 8 bits wide.
constexpr int field_room = 256;

// ---------------------------------------------------------------------------
// Markers and lists of the fast path.

enum match_how : uint8_t {
  how_never,    // cannot match at a scan point (no marker, no expression, C0)
  how_literal,  // one literal string (the empty pattern: length 0)
  how_machine,  // anything else: the machine decides
};

// What fast_match does first, by the marker's kind and how it matches.
enum match_kind : uint8_t {
  kind_never,    // never matches
  kind_empty,    // anywhere, the empty pattern: always, length 0
  kind_byte,     // anywhere, one literal byte
  kind_literal,  // anywhere, a longer literal
  kind_machine,  // anywhere, through the machine
  kind_literal_any,  // anywhere, a literal and one byte but a newline, or of a set
  kind_one_byte,     // anywhere, one byte of a set (`"|\n`)
  kind_bound,    // with a position condition
};

struct fast_marker {
  const sym_marker* marker = nullptr;
  uint8_t type = pos_any;
  uint8_t how = how_never;
  uint8_t kind = kind_never;
  bool test_first = false;          // machine: the byte must be in info->first
  std::ptrdiff_t position = 0;      // the column or field it is bound to
  const unsigned char* text = nullptr;  // literal, or the prefix of every match
  std::size_t length = 0;
  bool literal_any = false;  // machine: the literal `text` and one byte but a newline
  bool one_byte = false;     // machine: one byte of info->first
  const unsigned char* set = nullptr;  // machine: the literal `text` and one byte of this set
  // machine: a plain sequence of pieces (re_linear), matched in place
  int piece_count = 0;
  re_piece pieces[re_max_pieces];
  const re_start_info* info = nullptr;
};

struct fast_mode;
struct fast_entry;

// A pair the line region's step may open at a stop byte, with what the
// step does when it does (a probe_result).
struct probe_candidate {
  uint8_t result;
  const fast_entry* entry;
};

struct fast_entry {
  sym_pair* pair;
  fast_marker start;
  fast_marker end;
  alt_mode* next_mode;  // alternate pairs: the mode they switch into
  // The situation of the region the pair opened last, and the mode it was
  // opened in.
  mutable std::ptrdiff_t situation = -1;
  mutable const fast_mode* situation_mode = nullptr;
};

// A list of pairs with the bytes at which one of their start markers may
// match (position conditions left aside).
struct fast_list {
  std::vector<fast_entry> entries;
  unsigned char may[256];
};

enum list_id { list_comment, list_ignore, list_escape, list_line, list_ids };

// How whole lines are counted in one pass in this mode (fused_lines),
// worked out when first needed.
constexpr int max_fused_stops = 8;  // the stop search's limit (max_stops)

#if defined(__SSE2__)
// A plain string: opened by one byte, ended by one byte of a set, with at
// most one escape, a byte and any byte after it but a newline, that
// closes at once. Its steps are a search for four bytes and a test.
struct string_lane {
  __m128i needle[4];  // its end's bytes, the escape's, the newline (repeated)
  uint64_t end[4];    // the end's bytes, a bit each
  int escape;         // the escape's byte, -1: none
};
#endif

// The end of the bytes that may be loaded behind text[0, bound): the NUL
// at text[bound] and the 16 bytes after it (scan.h).
inline std::ptrdiff_t readable_end(std::ptrdiff_t bound) { return bound + 1 + 16; }

// Whether byte c is in the set of 256 bits `bits`.
inline bool has_byte(const uint64_t* bits, int c) { return (bits[c >> 6] >> (c & 63)) & 1; }

// Lines counted from bit masks alone (lexer_lines), when the line
// region's stop bytes are the opening bytes of up to two plain strings,
// the first bytes of a comment to the newline and of a block comment, and
// others: the masks of 64 bytes from a line's first byte give its strings
// (quotes not escaped, paired), and what comes first outside them. A line
// where another stop byte stands in code, a block comment runs past the
// line, or anything follows a block comment but plain code, is handed on;
// so is a line whose string of a kind that may span lines stays open, or
// that holds a quote twice in a row where that may open something else.
struct line_lexer {
  int quote = -1;         // the plain string's byte; -1: none
  int quote2 = -1;        // a second kind's; -1: none
  int escape = -1;        // the escape's byte in both; -1: none
  // Per kind: the string does not end at the newline, and the quote
  // twice in a row may begin other markers.
  bool multi[2] = {false, false};
  bool pairs[2] = {false, false};
  int comment = -1;       // first byte of the comment to the newline; -1: none
  int comment_next = -1;  // its second byte; -1: one byte long
  int block = -1;         // first byte of the block comment (two bytes); -1: none
  int block_next = -1;
  int end = -1;           // first byte of the block's end
  int end_next = -1;      // its second byte; -1: one byte long
  const fast_entry* block_entry = nullptr;  // the block comment's pair
  // Two other stop bytes whose markers all need a certain next byte: a
  // byte of their own (guard_next >= 0), or any but the newline
  // (guard_not_newline). -1: none.
  int guard[2] = {-1, -1};
  int guard_next[2] = {-1, -1};
  static constexpr int guard_not_newline = 256;
  // The bytes the roles below name, each once; at[role] is the index of
  // a role's byte there, or `none` (a mask that stays empty).
  enum role {
    role_newline, role_cr, role_quote, role_quote2, role_escape, role_comment,
    role_comment_next, role_block, role_block_next, role_end, role_end_next, role_guard,
    role_guard_1, role_guard_next, role_guard_next_1, role_count
  };
  static constexpr int none = role_count;
  unsigned char bytes[role_count];
  uint64_t event[role_count];  // all ones where bytes[k] is an event (line_masks)
  int byte_count = 0;
  uint8_t at[role_count];
  unsigned char first[256];  // nonzero: a line beginning with it is handed on
  // Whether the comment's and the block's first bytes are among them.
  bool comment_first = false, block_first = false;
  // The other stop bytes, as classes: a byte's class is lo[byte & 15] &
  // hi[byte >> 4], any of bits 0 to 5 set for each of them (and perhaps
  // for some more), bit 6 or 7 exactly for white space. Each table is
  // repeated four times, for loads of 32 and 64 bytes.
  alignas(64) unsigned char lo[64];
  alignas(64) unsigned char hi[64];
};

struct fused_plan {
  int8_t ready = 0;                  // 0: not yet, 1: lines can be fused, -1: never
  int8_t stop_count = 0;
  const fast_entry* line = nullptr;  // the line pair the base opens
  unsigned char stops[8];            // the line region's stop bytes
  // At a line's first byte, nonzero where the base may open a comment (1)
  // or another line pair (2), and where the line region's first step may
  // open something.
  unsigned char base_may[256];
  unsigned char step_may[256];
  // Past a line's first byte, the pairs whose start may match at each stop
  // byte, in the order the step tries them: slot_of[c] is 1 + the stop's
  // index, 0 for other bytes.
  unsigned char slot_of[256];
  std::vector<probe_candidate> candidates[max_fused_stops];
#if defined(__SSE2__)
  // Per stop byte, whether its first candidate opens a plain string, and
  // how that is stepped (plan_lane).
  bool lane_on[max_fused_stops];
  string_lane lanes[max_fused_stops];
#endif
  line_lexer lexer;
};

struct fast_mode {
  alt_mode* mode;
  fast_list lists[list_ids];
  fused_plan fused;
};

const fast_marker never_marker{};

// Whether every match of `program` is one byte, the bytes being those of
// its first-byte set (compared as they stand: a set written with other
// nonzero values is merely not taken).
bool one_byte_of_first(const re_prog_t* program, const re_start_info& info) {
  unsigned char set[256];
  return re_one_byte(program, set) && std::memcmp(set, info.first, sizeof set) == 0;
}

fast_marker describe(const sym_marker* m) {
  fast_marker f;
  if (m == nullptr) return f;
  f.marker = m;
  f.type = m->type;
  if (m->expression == nullptr) return f;
  switch (m->type) {
    case pos_any:
    case pos_start:
    case pos_line_start:
      break;
    case pos_field:
      f.position = m->position == 0 ? 1 : m->position;
      break;
    case pos_column:
      if (m->position == 0) return f;  // C0 names no column
      f.position = m->position;
      break;
    default:
      return f;
  }
  if (re_literal(m->expression, &f.text, &f.length)) {
    f.how = how_literal;
  } else {
    f.how = how_machine;
    f.info = re_start(m->expression);
    f.test_first = f.info != nullptr && !f.info->nullable;
    f.literal_any = re_literal_any(m->expression, &f.text, &f.length);
    f.one_byte = f.test_first && one_byte_of_first(m->expression, *f.info);
    if (!f.literal_any && !f.one_byte &&
        !re_literal_class(m->expression, &f.text, &f.length, &f.set))
      f.set = nullptr;
    if (!f.literal_any && !f.one_byte && f.set == nullptr &&
        !re_linear(m->expression, f.pieces, &f.piece_count))
      f.piece_count = 0;
    if (!f.literal_any && !re_prefix(m->expression, &f.text, &f.length)) {
      f.text = nullptr;
      f.length = 0;
    }
  }
  if (f.type != pos_any) {
    f.kind = kind_bound;
  } else if (f.how == how_machine) {
    f.kind = f.one_byte                           ? kind_one_byte
             : f.literal_any || f.set != nullptr ? kind_literal_any
                                                  : kind_machine;
  } else {
    f.kind = f.length == 0 ? kind_empty : f.length == 1 ? kind_byte : kind_literal;
  }
  return f;
}

// The literal of `f` standing at `here`: it holds no NUL, so the
// comparison stops at the text's end.
inline bool literal_at(const fast_marker& f, const unsigned char* here) {
  for (std::size_t k = 0; k < f.length; ++k) {
    if (here[k] != f.text[k]) return false;
  }
  return true;
}

// A marker that is no plain literal: a literal and `.` compared in place,
// otherwise the machine, run only where the first byte and the prefix
// every match begins with allow it.
inline bool machine_match(const fast_marker& f, const unsigned char* here,
                          std::ptrdiff_t* length) {
  if (f.one_byte) {
    if (!f.info->first[*here]) return false;
    *length = 1;
    return true;
  }
  if (f.set != nullptr) {
    if (!literal_at(f, here) || !f.set[here[f.length]]) return false;
    *length = static_cast<std::ptrdiff_t>(f.length) + 1;
    return true;
  }
  if (f.literal_any) {
    if (!literal_at(f, here)) return false;
    const unsigned char c = here[f.length];
    if (c == 0 || c == '\n') return false;
    *length = static_cast<std::ptrdiff_t>(f.length) + 1;
    return true;
  }
  if (f.piece_count > 0) {
    // Literals hold no NUL and sets never take it: the text's end stops
    // every piece.
    std::size_t k = 0;
    for (int i = 0; i < f.piece_count; ++i) {
      const re_piece& piece = f.pieces[i];
      switch (piece.kind) {
        case re_piece::literal:
          for (std::size_t j = 0; j < piece.length; ++j) {
            if (here[k + j] != piece.bytes[j]) return false;
          }
          k += piece.length;
          break;
        case re_piece::one:
          if (piece.bytes[here[k]] == 0) return false;
          ++k;
          break;
        case re_piece::run:
          while (piece.bytes[here[k]] != 0) ++k;
          break;
      }
    }
    *length = static_cast<std::ptrdiff_t>(k);
    return true;
  }
  if (f.test_first && !f.info->first[*here]) return false;
  if (!literal_at(f, here)) return false;
  *length = re_search(f.marker->expression, here);
  return *length != -1;
}

// anchored_match for a marker with a position condition.
bool bound_match(const fast_marker& f, const unsigned char* here, std::ptrdiff_t* length) {
  switch (f.type) {
    case pos_start:
      if (!at_start) return false;
      break;
    case pos_field:
      if (field != f.position) return false;
      break;
    case pos_column:
      if (column != f.position) return false;
      break;
    case pos_line_start:
      if (!at_line_start) return false;
      break;
    default:
      break;
  }
  if (f.how == how_literal) {
    // The literal holds no NUL, so the comparison stops at the text's end.
    for (std::size_t k = 0; k < f.length; ++k) {
      if (here[k] != f.text[k]) return false;
    }
    *length = static_cast<std::ptrdiff_t>(f.length);
    return true;
  }
  return machine_match(f, here, length);
}

// anchored_match, with what describe() found out.
[[gnu::always_inline]] inline bool fast_match(const fast_marker& f, const unsigned char* here,
                       std::ptrdiff_t* length) {
  switch (f.kind) {
    case kind_never:
      return false;
    case kind_empty:
      *length = 0;
      return true;
    case kind_byte:
      if (*here != f.text[0]) return false;
      *length = 1;
      return true;
    case kind_literal:
      for (std::size_t k = 0; k < f.length; ++k) {
        if (here[k] != f.text[k]) return false;
      }
      *length = static_cast<std::ptrdiff_t>(f.length);
      return true;
    case kind_one_byte:
      if (!f.info->first[*here]) return false;
      *length = 1;
      return true;
    case kind_machine:
    case kind_literal_any:
      return machine_match(f, here, length);
    default:
      return bound_match(f, here, length);
  }
}

// Adds the bytes at which `f` may match to `table` (256 entries, nonzero:
// may match); false when it may match at any byte.
bool add_first_bytes(unsigned char* table, const fast_marker& f) {
  switch (f.how) {
    case how_never:
      return true;
    case how_literal:
      if (f.length == 0) return false;
      table[f.text[0]] = 1;
      return true;
    default:
      if (!f.test_first) return false;
      for (int c = 0; c < 256; c += 8) {
        uint64_t a, b;
        std::memcpy(&a, table + c, 8);
        std::memcpy(&b, f.info->first + c, 8);
        a |= b;
        std::memcpy(table + c, &a, 8);
      }
      return true;
  }
}

void build_list(fast_list& l, sym_pair* head, alt_mode* next_mode, bool append = false) {
  if (!append) {
    l.entries.clear();
    std::memset(l.may, 0, sizeof l.may);
  }
  for (sym_pair* p = head; p != nullptr; p = p->next) {
    l.entries.push_back(fast_entry{p, describe(&p->start), describe(&p->end), next_mode});
    if (!add_first_bytes(l.may, l.entries.back().start)) std::memset(l.may, 1, sizeof l.may);
  }
}

// ---------------------------------------------------------------------------
// Per-file and per-line state.

// The stack grows as needed; entry 0 is the base. `tops` runs beside it
// with the fast path's view of each entry's markers.
struct fast_top {
  const fast_marker* end;
  const fast_marker* nest;
  const fast_entry* from;            // the pair that opened it; null: base
  std::ptrdiff_t situation;          // its situation while `situation_mode`
  const fast_mode* situation_mode;   // is in force
};
std::vector<state_entry> state(1, state_entry{region_none, 0, nullptr, nullptr});
std::vector<fast_top> tops(1, fast_top{&never_marker, &never_marker, nullptr, -1, nullptr});
std::ptrdiff_t index = 0;        // top entry
description* temp_descr = nullptr;
alt_mode* mode = nullptr;        // the mode in force
int32_t count_code = 0;          // code seen since a line region was counted
int32_t cont_on_next = 0;        // the line before continues on this one
std::ptrdiff_t last_length = 0;  // pending skip
sym_list* entry = nullptr;       // the file's counts
bool stall_reported = false;     // the stall warning is written once a file
bool scan_fields = false;        // `field` is kept up at every step

// The fast path's lists, one set per mode of the file's description, and
// the alternate pairs of all its modes in one list, in the order
// search_mode tries them.
std::vector<fast_mode> fast_modes;
fast_list alternates;
const fast_mode* fast_current = nullptr;  // the set of `mode`

// Per-line state.
std::ptrdiff_t start = 0;  // first offset to scan
std::ptrdiff_t end = -1;   // last offset to scan
std::ptrdiff_t limit = 0;  // one past the last offset the scan can reach;
                           // text[limit] is always NUL
std::ptrdiff_t field_pos = 0;    // field cursor: offsets up to here seen,
std::ptrdiff_t field_count = 1;  // holding this many field beginnings
bool field_starts_ready = false;
std::ptrdiff_t field_starts[field_room];  // offset of field n, or -1

// ---------------------------------------------------------------------------
// Situations: where a run of bytes can be passed over.

// Bytes that are not white space.
struct solid_table {
  unsigned char solid[256];
  constexpr solid_table() : solid() {
    for (int c = 0; c < 256; ++c) solid[c] = c == ' ' || (c >= 9 && c <= 13) ? 0 : 1;
  }
};
constexpr solid_table solid_bytes;

// The bytes a vector search looks for at most; more go through the table.
constexpr int max_stops = 8;

// The first offset in [j, bound) holding one of the stop bytes, or bound.
// When `code` is given and still FALSE, it is set when a byte that is not
// white space lies before that offset.
using stop_finder = std::ptrdiff_t (*)(const unsigned char* text, std::ptrdiff_t j,
                                       std::ptrdiff_t bound, const unsigned char* stops,
                                       int32_t* code);

// One situation of the fast path. Markers with a position condition are
// not in `stop`: start and line-start markers can only match while
// at_start or at_line_start holds, when the fast path stands aside if the
// situation has any, and column and field markers make the scan stop at
// their column or field.
struct situation {
  int32_t type;
  const fast_mode* mode;
  const fast_marker* end_marker;
  const fast_marker* nest_marker;
  bool skippable;                 // false: a marker may match anywhere
  bool needs_start;               // at_start changes the step
  bool needs_line_start;          // at_line_start changes the step
  unsigned char stop[256];        // nonzero: a marker may begin at this byte
  unsigned char stops[max_stops]; // the stop bytes, when few enough
  stop_finder find;               // null: walk `stop`
  int8_t stop_count = 0;          // the stop bytes in `stops`, when `find` is set
  std::vector<std::ptrdiff_t> columns;  // offsets of column markers
  std::vector<unsigned> fields;         // numbers of field markers
  // The stop bytes and the newline, for lines counted in one pass inside
  // a comment (0: not worked out yet, 1: ready, -1: not to be done).
  mutable int8_t line_ready = 0;
  mutable int8_t line_stop_count = 0;
  mutable unsigned char line_stops[max_stops];
  // The same from bit masks, when the end and nest markers are literals
  // of one to three bytes without a newline (0: not worked out yet).
  mutable int8_t masks_ready = 0;
  mutable int end_bytes[3], end_length = 0;
  mutable int nest_bytes[3], nest_length = 0;
  // Inside an alternative region (alt_lines): nonzero at the bytes where
  // anything but plain text may happen in its lines (0: not worked out
  // yet, 1: ready, -1: not to be done).
  mutable int8_t alt_ready = 0;
  mutable unsigned char alt_stop[256];
};
std::vector<situation> situations;  // built as met, kept with the lists
std::ptrdiff_t last_of_kind[6] = {-1, -1, -1, -1, -1, -1};  // per region kind

#if defined(__SSE2__)
template <int N>
inline unsigned stop_bits(__m128i v, const __m128i* needle) {
  __m128i hit = _mm_cmpeq_epi8(v, needle[0]);
  for (int k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, needle[k]));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// The text may be read up to 15 bytes past its end (scan.h): bits past
// `bound` are dropped.
inline __m128i load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The stop bytes, each in every lane.
template <int N>
struct stop_needles {
  __m128i needle[N];
  explicit stop_needles(const unsigned char* stops) {
    for (int k = 0; k < N; ++k) needle[k] = _mm_set1_epi8(static_cast<char>(stops[k]));
  }
};

// find_stop with the needles made beforehand, for loops that search often.
template <int N>
[[gnu::always_inline]] inline std::ptrdiff_t find_needles(const unsigned char* text,
                                                          std::ptrdiff_t j, std::ptrdiff_t bound,
                                                          const __m128i* needle, int32_t* code) {
  if (code != nullptr && !*code) {
    // Until a byte that is not white space is met before a stop byte.
    while (j < bound) {
      const __m128i v = load16(text + j);
      const std::ptrdiff_t left = bound - j;
      const unsigned inside = left < 16 ? (1u << left) - 1 : 0xFFFFu;
      const unsigned bits = stop_bits<N>(v, needle) & inside;
      // White space: blank, or 9 to 13 (byte - 9 at most 4, unsigned).
      const __m128i low = _mm_sub_epi8(v, _mm_set1_epi8(9));
      const __m128i white =
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                       _mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low));
      const unsigned solid = ~static_cast<unsigned>(_mm_movemask_epi8(white));
      const unsigned before = bits != 0 ? (bits & (0u - bits)) - 1 : inside;
      if (solid & before) *code = 1;
      if (bits != 0) return j + __builtin_ctz(bits);
      j += 16;
      if (*code) break;
    }
  }
  for (; j + 16 <= bound; j += 16) {
    const unsigned bits = stop_bits<N>(load16(text + j), needle);
    if (bits != 0) return j + __builtin_ctz(bits);
  }
  if (j < bound) {
    const unsigned bits = stop_bits<N>(load16(text + j), needle) & ((1u << (bound - j)) - 1);
    if (bits != 0) return j + __builtin_ctz(bits);
  }
  return bound;
}

template <int N>
[[gnu::always_inline]] inline std::ptrdiff_t find_stop(const unsigned char* text, std::ptrdiff_t j,
                                                       std::ptrdiff_t bound,
                                                       const unsigned char* stops, int32_t* code) {
  const stop_needles<N> n(stops);
  return find_needles<N>(text, j, bound, n.needle, code);
}

constexpr stop_finder finders[max_stops + 1] = {
    nullptr,      find_stop<1>, find_stop<2>, find_stop<3>, find_stop<4>,
    find_stop<5>, find_stop<6>, find_stop<7>, find_stop<8>};
#endif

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
// does: each entry of the stack keeps it with the mode it holds for.
void close_region() { --index; }

const fast_mode* fast_mode_of(const alt_mode* m) {
  for (const fast_mode& f : fast_modes) {
    if (f.mode == m) return &f;
  }
  return nullptr;
}

void set_mode(alt_mode* m) {
  mode = m;
  if (fast_current != nullptr) fast_current = fast_mode_of(m);
}

// Opens a region from `pair`; `fast` is the pair's entry of the fast path's
// lists, null on the plain path.
void open_region(region_kind kind, const sym_pair* pair, const fast_entry* fast) {
  ++index;
  if (static_cast<std::size_t>(index) == state.size()) {
    state.emplace_back();
    tops.emplace_back();
  }
  state[index] = state_entry{kind, 0, pair->nestable ? &pair->start : nullptr,
                             &pair->end};
  if (fast != nullptr) {
    tops[index] = fast_top{&fast->end, pair->nestable ? &fast->start : &never_marker, fast,
                           fast->situation, fast->situation_mode};
  }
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

void add_marker(situation& s, const fast_marker& f) {
  if (f.how == how_never) return;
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

// The markers each kind of step tries, after its pending skip.
void build_situation(situation& s) {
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
      add_starts(s, alternates);
      break;
    case region_alternative:
      add_starts(s, lists[list_ignore]);
      add_starts(s, lists[list_comment]);
      add_starts(s, lists[list_escape]);
      add_starts(s, lists[list_line]);
      break;
    default:  // comment and escape regions try their own markers only
      break;
  }
  // No step is taken at the terminating NUL: the run ends at its bound.
  s.stop[0] = 0;
  s.find = nullptr;
#if defined(__SSE2__)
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
#endif
}

// The situation of a region of kind `type` with these markers while `in`
// is in force, built when met first.
std::ptrdiff_t situation_of(int32_t type, const fast_mode* in, const fast_marker* end_marker,
                            const fast_marker* nest_marker) {
  auto fits = [&](const situation& s) {
    return s.type == type && s.mode == in && s.end_marker == end_marker &&
           s.nest_marker == nest_marker;
  };
  // A line region opens and closes on every line: the situation each kind
  // had last is the likely one.
  const std::ptrdiff_t last = type >= 0 && type < 6 ? last_of_kind[type] : -1;
  if (last >= 0 && fits(situations[last])) return last;
  for (std::size_t k = 0; k < situations.size(); ++k) {
    if (fits(situations[k])) return static_cast<std::ptrdiff_t>(k);
  }
  situations.emplace_back();
  situation& s = situations.back();
  s.type = type;
  s.mode = in;
  s.end_marker = end_marker;
  s.nest_marker = nest_marker;
  build_situation(s);
  return static_cast<std::ptrdiff_t>(situations.size() - 1);
}

// Found for the top entry.
std::ptrdiff_t find_situation() {
  return situation_of(state[index].type, fast_current, tops[index].end, tops[index].nest);
}

inline const situation& current_situation() {
  fast_top& t = tops[index];
  if (t.situation_mode != fast_current) {
    t.situation = find_situation();
    t.situation_mode = fast_current;
    const int32_t type = state[index].type;
    if (type >= 0 && type < 6) last_of_kind[type] = t.situation;
    if (t.from != nullptr) {
      t.from->situation = t.situation;
      t.from->situation_mode = fast_current;
    }
  }
  return situations[t.situation];
}

// Passes over the scan points from i on at which the step of the top
// region could only advance, and returns the first that needs a real step.
// Called only with no pending skip, and when the situation is skippable
// and neither at_start nor at_line_start can change its step.
std::ptrdiff_t skip_run(const situation& s, const unsigned char* text, std::ptrdiff_t i) {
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

// ---------------------------------------------------------------------------
// The steps. Fast and plain take the same steps; they differ only in how a
// marker or a list is tried.

// The first entry of `l` whose start marker matches at `here`, or nullptr.
inline const fast_entry* first_match(const fast_list& l, const unsigned char* here,
                                     std::ptrdiff_t* length) {
  if (!l.may[*here]) return nullptr;
  for (const fast_entry& e : l.entries) {
    if (fast_match(e.start, here, length)) return &e;
  }
  return nullptr;
}

template <bool Fast>
inline sym_pair* starts(list_id id, const unsigned char* here, std::ptrdiff_t* length,
                        const fast_entry** found) {
  if constexpr (Fast) {
    const fast_entry* e = first_match(fast_current->lists[id], here, length);
    if (e == nullptr) return nullptr;
    *found = e;
    return e->pair;
  } else {
    sym_pair* const lists[list_ids] = {mode->comment, mode->ignore, mode->escape, mode->line};
    return search_match(here, lists[id], length);
  }
}

template <bool Fast>
inline sym_pair* starts_alternate(const unsigned char* here, alt_mode** new_mode,
                                  std::ptrdiff_t* length, const fast_entry** found) {
  if constexpr (Fast) {
    const fast_entry* e = first_match(alternates, here, length);
    if (e == nullptr) return nullptr;
    *found = e;
    *new_mode = e->next_mode;
    return e->pair;
  } else {
    return search_mode(here, temp_descr->mode, new_mode, length);
  }
}

template <bool Fast>
inline bool ends_here(const unsigned char* here, std::ptrdiff_t* length) {
  if constexpr (Fast) {
    return fast_match(*tops[index].end, here, length);
  } else {
    return anchored_match(here, state[index].end_marker, length) != 0;
  }
}

template <bool Fast>
inline bool nests_here(const unsigned char* here, std::ptrdiff_t* length) {
  if constexpr (Fast) {
    return fast_match(*tops[index].nest, here, length);
  } else {
    return anchored_match(here, state[index].nest_marker, length) != 0;
  }
}

// The "otherwise" branch of the top region's step.
void advance(const unsigned char* text, std::ptrdiff_t& i) {
  if (state[index].type == region_line) {
    if (!is_white(text[i])) count_code = true;
    at_line_start = false;
  }
  ++i;
}

// The openings that several step tables share. Each writes its trace line,
// opens the region and steps over the start marker's text, as the tables
// say; opening a line region leaves i where it is.
void enter_comment(sym_pair* pair, const fast_entry* found, std::ptrdiff_t& i,
                   std::ptrdiff_t length) {
  ++entry->comments;
  trace("Start comment line %lld in column %lld\n", as_signed(entry->comments),
        as_signed(i));
  open_region(region_comment, pair, found);
  i += length;
}

// An ignore or escape region: opened from a line, alternative or ignore
// region, it counts as code.
void enter_coded(region_kind kind, sym_pair* pair, const fast_entry* found,
                 std::ptrdiff_t& i, std::ptrdiff_t length) {
  count_code = true;
  trace(kind == region_ignore ? "Start ignore in column %lld\n"
                              : "Start escape in column %lld\n",
        as_signed(i));
  open_region(kind, pair, found);
  i += length;
}

void enter_line(sym_pair* pair, const fast_entry* found, std::ptrdiff_t i) {
  trace("Start line %lld in column %lld\n", as_signed(entry->code + 1), as_signed(i));
  at_line_start = true;
  open_region(region_line, pair, found);
}

// One step at offset i by the kind of the top region. Returns true when
// the step closed a region.
template <bool Fast>
bool take_step(const unsigned char* text, std::ptrdiff_t& i) {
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
      const char* word = comment                        ? "comment"
                         : top.type == region_ignore ? "ignore"
                                                     : "alternative";
      if (comment && at_start) {
        ++entry->comments;
        trace("Start comment line %lld in column %lld\n", as_signed(entry->comments),
              as_signed(i));
      }
      if (ends_here<Fast>(here, &length)) {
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
      if (nests_here<Fast>(here, &length)) {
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
      } else if ((pair = starts<Fast>(list_ignore, here, &length, &found)) != nullptr) {
        enter_coded(region_ignore, pair, found, i, length);
      } else if ((pair = starts<Fast>(list_comment, here, &length, &found)) != nullptr) {
        enter_comment(pair, found, i, length);
      } else if ((pair = starts<Fast>(list_escape, here, &length, &found)) != nullptr) {
        enter_coded(region_escape, pair, found, i, length);
      } else if ((pair = starts_alternate<Fast>(here, &new_mode, &length, &found)) !=
                 nullptr) {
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

// ---------------------------------------------------------------------------
// Fused lines. In the common state (the stack at its base, a mode without
// continuation or view, no trace) most lines open a line region from the
// empty pattern at their first byte and close it at their newline with
// nothing between. Such lines are counted here in one pass over the block,
// across line ends: the stop search of the line region runs from each
// line's first byte to its newline, and at a stop byte that is no newline
// the markers of the step are tried in place. A string (ignore region)
// whose escapes close at once and whose end lies within the line, and a
// comment that closes within the line or runs past its end, are stepped
// in place too. A line whose steps would do anything else is left,
// untouched, to the per-line scan, and so is a line that is not whole in
// the block.

// Whether the comment of `e`, once open, can only end at the newline of
// its line, with nothing else to happen in it.
bool to_line_end(const fast_entry& e) {
  return e.end.kind == kind_byte && e.end.text[0] == '\n' && !e.pair->nestable;
}

const fast_entry* first_start(const fast_list& l, const unsigned char* here,
                              std::ptrdiff_t* length) {
  if (!l.may[*here]) return nullptr;
  for (const fast_entry& e : l.entries) {
    if (fast_match(e.start, here, length)) return &e;
  }
  return nullptr;
}

// What the line region's step finds at `here` after its end marker failed:
// the ignore, comment, escape or alternate pair it opens through `found`.
enum probe_result {
  probe_none, probe_ignore, probe_comment, probe_escape, probe_alternate, probe_other
};
probe_result probe_line_step(const fast_mode& fm, const unsigned char* here,
                             std::ptrdiff_t* length, const fast_entry** found) {
  if ((*found = first_start(fm.lists[list_ignore], here, length)) != nullptr) return probe_ignore;
  if ((*found = first_start(fm.lists[list_comment], here, length)) != nullptr) return probe_comment;
  if ((*found = first_start(fm.lists[list_escape], here, length)) != nullptr) return probe_escape;
  if ((*found = first_start(alternates, here, length)) != nullptr) return probe_alternate;
  return probe_none;
}

static_assert(max_fused_stops == max_stops, "a plan keeps candidates for each stop byte");

// Whether `f` may match where byte c stands (the test behind the lists'
// `may` tables).
bool may_begin_at(const fast_marker& f, unsigned char c) {
  switch (f.how) {
    case how_never:
      return false;
    case how_literal:
      return f.length == 0 || f.text[0] == c;
    default:
      return !f.test_first || f.info->first[c] != 0;
  }
}

// The byte of the mode's escape when it has one escape, of that byte and
// any byte but the newline, which closes at once; -1 when it has none;
// no_escape_fits for any other escapes.
constexpr int no_escape_fits = -2;
int mode_escape(const fast_mode& fm) {
  const std::vector<fast_entry>& escapes = fm.lists[list_escape].entries;
  if (escapes.empty()) return -1;
  if (escapes.size() > 1) return no_escape_fits;
  const fast_entry& x = escapes[0];
  if (x.start.kind != kind_literal_any || !x.start.literal_any || x.start.length != 1 ||
      x.start.text[0] == '\n' || x.end.kind != kind_empty)
    return no_escape_fits;
  return x.start.text[0];
}

#if defined(__SSE2__)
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
      if (e.end.info->first[b] && !add_end(b)) return false;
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
  for (int k = 0; k < 4; ++k) lane.needle[k] = _mm_set1_epi8(static_cast<char>(bytes[k < n ? k : 0]));
  return true;
}

// Steps the plain string of `lane` from offset i, just past its opening
// byte, as ignore_in_line would: the offset of the line region's next
// step (the newline itself when the string closed there), or -1 when the
// string runs past its line or the bytes at hand.
inline std::ptrdiff_t lane_steps(const string_lane& lane, const unsigned char* text,
                                 std::ptrdiff_t i, std::ptrdiff_t bound) {
  for (;;) {
    const std::ptrdiff_t k = find_needles<4>(text, i, bound, lane.needle, nullptr);
    if (k >= bound) return -1;
    const unsigned char c = text[k];
    if (has_byte(lane.end, c)) return c == '\n' ? k : k + 1;
    if (c == '\n') return -1;
    // The escape: its byte and the next, unless that is the newline.
    i = text[k + 1] == '\n' ? k + 1 : k + 2;
  }
}
#endif

void plan_lexer(fused_plan& p, const fast_mode& fm);

bool plan_fused(fast_mode& fm) {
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
  for (const fast_entry& e : alternates.entries) {
    if (!add_first_bytes(p.step_may, e.start)) return false;
  }
  // Past the first byte neither at_start nor at_line_start holds, so the
  // situation's stop bytes are all the places where a marker may begin;
  // column and field markers are not looked for.
  const situation& s = situations[situation_of(region_line, &fm, &p.line->end, &never_marker)];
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
        if (may_begin_at(e.start, c)) list.push_back(probe_candidate{static_cast<uint8_t>(r), &e});
      }
    };
    add(fm.lists[list_ignore], probe_ignore);
    add(fm.lists[list_comment], probe_comment);
    add(fm.lists[list_escape], probe_escape);
    add(alternates, probe_alternate);
#if defined(__SSE2__)
    p.lane_on[k] = !list.empty() && list[0].result == probe_ignore &&
                   plan_lane(fm, *list[0].entry, c, p.lanes[k]);
#endif
  }
  plan_lexer(p, fm);
  return true;
}

// probe_line_step at a stop byte past a line's first byte, trying only
// the pairs whose start may match at the byte.
inline probe_result probe_stop(const fused_plan& plan, const unsigned char* here,
                               std::ptrdiff_t* length, const fast_entry** found) {
  const unsigned slot = plan.slot_of[*here];
  if (slot == 0) return probe_none;
  for (const probe_candidate& k : plan.candidates[slot - 1]) {
    if (fast_match(k.entry->start, here, length)) {
      *found = k.entry;
      return static_cast<probe_result>(k.result);
    }
  }
  return probe_none;
}

// The line at hand as the per-line scan sees it, for markers to be tried
// on: ended by a NUL behind its newline, which is found when first needed.
struct line_cut {
  unsigned char* text;
  std::ptrdiff_t first;  // the line's first byte
  std::ptrdiff_t bound;  // the end of the bytes at hand
  std::ptrdiff_t nl = -1;
  unsigned char kept = 0;
  // False when the line is not whole before `bound`, or ends in CR LF
  // (which the per-line scan sees folded).
  bool cut(std::ptrdiff_t from) {
    if (nl < 0) {
      const void* at = std::memchr(text + from, '\n', static_cast<std::size_t>(bound - from));
      if (at == nullptr) return false;
      nl = static_cast<const unsigned char*>(at) - text;
      if (nl > first && text[nl - 1] == '\r') {
        nl = -1;
        return false;
      }
    }
    kept = text[nl + 1];
    text[nl + 1] = 0;
    return true;
  }
  void uncut() { text[nl + 1] = kept; }
};

#if defined(__SSE2__)
// Lines of code, with the stack at its base.

// The situation of the region that `e` opens, of kind `type`, in `fm`:
// kept with the entry, as open_region would find it.
const situation& situation_for(const fast_entry& e, int32_t type, const fast_mode& fm) {
  if (e.situation_mode != &fm) {
    e.situation = situation_of(type, &fm, &e.end, e.pair->nestable ? &e.start : &never_marker);
    e.situation_mode = &fm;
  }
  return situations[e.situation];
}

// Whether the region's own markers can be looked for by their stop bytes
// alone inside a line, with no column or field to follow.
bool searchable(const situation& s) {
  return s.skippable && s.find != nullptr && s.columns.empty() && s.fields.empty();
}

constexpr std::ptrdiff_t hand_back = -1;

template <int N>
std::ptrdiff_t ignore_steps(const fast_mode& fm, const fast_entry& e, const situation& s,
                            const unsigned char* text, std::ptrdiff_t i, std::ptrdiff_t nl);

// The ignore region of `e`, opened from the line region before offset i of
// the line cut behind its newline at nl, stepped in place: escapes that
// close at once are passed over, and where its end matches, the region
// closes and the line region takes its pending skip. Returns the offset of
// the line region's next step, or hand_back when anything else would
// happen (the region left open at the line's end, a nestable pair, an
// escape that stays open, an empty match).
std::ptrdiff_t ignore_in_line(const fast_mode& fm, const fast_entry& e, const unsigned char* text,
                              std::ptrdiff_t i, std::ptrdiff_t nl) {
  if (e.pair->nestable) return hand_back;
  // An empty end closes the region where it opened, with no skip pending
  // (character literals such as `<'[^'\\\n]'> ... <>`).
  if (e.end.kind == kind_empty) return i;
  const situation& s = situation_for(e, region_ignore, fm);
  if (!searchable(s)) return hand_back;
  switch (s.stop_count) {
    case 1: return ignore_steps<1>(fm, e, s, text, i, nl);
    case 2: return ignore_steps<2>(fm, e, s, text, i, nl);
    case 3: return ignore_steps<3>(fm, e, s, text, i, nl);
    case 4: return ignore_steps<4>(fm, e, s, text, i, nl);
    default: return ignore_steps<0>(fm, e, s, text, i, nl);
  }
}

// The steps of ignore_in_line past its tests; N stop bytes, 0: as many as
// the situation has.
template <int N>
std::ptrdiff_t ignore_steps(const fast_mode& fm, const fast_entry& e, const situation& s,
                            const unsigned char* text, std::ptrdiff_t i, std::ptrdiff_t nl) {
  const fast_list& escapes = fm.lists[list_escape];
  for (;;) {
    std::ptrdiff_t k;
    if constexpr (N != 0) {
      k = find_stop<N>(text, i, nl + 1, s.stops, nullptr);
    } else {
      k = s.find(text, i, nl + 1, s.stops, nullptr);
    }
    if (k > nl) return hand_back;
    column = k + 1;
    std::ptrdiff_t len = 0;
    if (fast_match(e.end, text + k, &len)) {
      if (len <= 0) return hand_back;
      // Closed at the newline, the line region ends there too, and its end
      // takes the place of the pending skip.
      if (k == nl) return nl;
      return k + len > nl ? hand_back : k + len;
    }
    if (const fast_entry* x = first_start(escapes, text + k, &len)) {
      if (x->end.kind != kind_empty || len <= 0 || k + len > nl) return hand_back;
      i = k + len;
      continue;
    }
    i = k + 1;
  }
}

// How a comment region stepped in place within its line ended.
struct comment_run {
  std::ptrdiff_t at;      // where its end matched; past the newline: still open
  std::ptrdiff_t length;  // the length of the end
  int32_t level;          // inner levels open when still open
};

// The comment region of `e`, opened before offset i of the line cut behind
// its newline at nl, stepped in place with its inner levels. False when it
// cannot be (markers found otherwise than by stop bytes, empty matches).
bool comment_in_line(const fast_mode& fm, const fast_entry& e, const unsigned char* text,
                     std::ptrdiff_t i, std::ptrdiff_t nl, comment_run* run) {
  const situation& s = situation_for(e, region_comment, fm);
  if (!searchable(s)) return false;
  const fast_marker& nest = e.pair->nestable ? e.start : never_marker;
  int32_t level = 0;
  for (;;) {
    const std::ptrdiff_t k = s.find(text, i, nl + 1, s.stops, nullptr);
    if (k > nl) {
      *run = comment_run{nl + 1, 0, level};
      return true;
    }
    column = k + 1;
    std::ptrdiff_t len = 0;
    if (fast_match(e.end, text + k, &len)) {
      if (len <= 0) return false;
      if (level == 0) {
        *run = comment_run{k, len, 0};
        return true;
      }
      --level;
      i = k + len;
    } else if (fast_match(nest, text + k, &len)) {
      if (len <= 0) return false;
      ++level;
      i = k + len;
    } else {
      i = k + 1;
    }
  }
}

// What fused_line did with the line at hand.
enum line_outcome {
  line_left,        // untouched, for the per-line scan
  line_counted,     // counted, the stack at its base again
  line_in_comment,  // counted, ending inside a comment region now on the stack
  line_in_alternative,  // counted, ending inside an alternative region
};

line_outcome alt_opening_line(const fast_mode& fm, const fast_entry& e, const unsigned char* text,
                              std::ptrdiff_t from, std::ptrdiff_t nl);

struct fused_tally {
  uint64_t lines = 0, comments = 0, code = 0;
  int32_t seen = 0;  // code seen, to be credited when the line region closes
  // The lexer's last line opened a block comment that runs past it: from
  // the base (opened_by_base), or from the line region (opened_in_line).
  int8_t opened = 0;
};
constexpr int8_t opened_by_base = 1, opened_in_line = 2;

// One line from its first byte p, as the steps take it: the base's steps
// (comments, then the empty line pair), then the line region's, with
// strings and comments that open inside it stepped in place. Counts go to
// `t` only when the line is done with; `*next` is the next line's first
// byte.
// N is the number of the line region's stop bytes: the stop search is
// inlined into the loop.
template <int N>
[[gnu::always_inline]] inline line_outcome fused_line(fast_mode& fm, unsigned char* text, std::ptrdiff_t p,
                        std::ptrdiff_t bound, const __m128i* needle, fused_tally& t,
                        std::ptrdiff_t* next) {
  const fused_plan& plan = fm.fused;
  if (text[p] == '\r') return line_left;  // maybe a line end as CR LF: folded per line
  line_cut lc{text, p, bound};
  const std::ptrdiff_t& nl = lc.nl;
  uint64_t comments = 0;
  auto counted = [&](std::ptrdiff_t to) {
    ++t.lines;
    t.comments += comments;
    *next = to;
    return line_counted;
  };
  // The base's steps: comments, then the empty line pair.
  std::ptrdiff_t q = p;
  for (;;) {
    const unsigned char c = text[q];
    if (!plan.base_may[c]) break;
    if (plan.base_may[c] == 2 || (q != p && scan_fields) || !lc.cut(q)) return line_left;
    at_start = q == p;
    at_line_start = 0;
    column = q + 1;
    field = 1;
    std::ptrdiff_t len = 0;
    const fast_entry* e = first_start(fm.lists[list_comment], text + q, &len);
    if (e == nullptr) {
      lc.uncut();
      break;
    }
    if (len <= 0 || q + len > nl) {
      lc.uncut();
      return line_left;
    }
    ++comments;
    if (to_line_end(*e)) {
      lc.uncut();
      return counted(nl + 1);
    }
    at_start = 0;
    comment_run run;
    const bool stepped = comment_in_line(fm, *e, text, q + len, nl, &run);
    lc.uncut();
    if (!stepped) return line_left;
    if (run.at > nl) {
      open_region(region_comment, e->pair, e);
      state[index].nesting_level = run.level;
      counted(nl + 1);
      return line_in_comment;
    }
    // The base takes the pending skip at once.
    q = run.at + run.length;
    if (q > nl) return counted(nl + 1);
  }
  // The line region, from q: its first step may see at_line_start.
  int32_t seen = t.seen;
  std::ptrdiff_t j = q;
  bool first_step = true;
  for (;; first_step = false) {
    if (!first_step) {
      j = find_needles<N>(text, j, bound, needle, &seen);
      if (j >= bound) return line_left;
    }
    const unsigned char c = text[j];
    if (c == '\n') break;
    if (first_step && !plan.step_may[c]) {
      if (!is_white(c)) seen = 1;
      ++j;
      continue;
    }
    if (!first_step) {
      const unsigned slot = plan.slot_of[c];
      if (slot != 0 && plan.lane_on[slot - 1]) {
        j = lane_steps(plan.lanes[slot - 1], text, j + 1, bound);
        if (j < 0) return line_left;
        seen = 1;
        continue;
      }
    }
    if ((j != p && first_step && scan_fields) || !lc.cut(j)) return line_left;
    at_start = j == p;
    at_line_start = first_step;
    column = j + 1;
    field = 1;
    std::ptrdiff_t len = 0;
    const fast_entry* e = nullptr;
    const probe_result r = first_step ? probe_line_step(fm, text + j, &len, &e)
                                      : probe_stop(plan, text + j, &len, &e);
    if (r == probe_none) {
      lc.uncut();
      if (!is_white(c)) seen = 1;
      ++j;
      continue;
    }
    if (r == probe_other || len <= 0 || j + len > nl) {
      lc.uncut();
      return line_left;
    }
    at_start = 0;
    at_line_start = 0;
    if (r == probe_escape) {
      // An escape that closes at once: its text is code.
      lc.uncut();
      if (e->end.kind != kind_empty) return line_left;
      seen = 1;
      j += len;
      continue;
    }
    if (r == probe_alternate) {
      const line_outcome o = alt_opening_line(fm, *e, text, j + len, nl);
      lc.uncut();
      if (o == line_left) return line_left;
      // The alternative's own line region counted the line as code.
      ++t.code;
      t.seen = 0;
      counted(nl + 1);
      return o;
    }
    if (r == probe_ignore) {
      const std::ptrdiff_t to = ignore_in_line(fm, *e, text, j + len, nl);
      lc.uncut();
      if (to == hand_back) return line_left;
      seen = 1;
      j = to;
      continue;
    }
    ++comments;
    if (to_line_end(*e)) {
      lc.uncut();
      j = nl;
      break;
    }
    comment_run run;
    const bool stepped = comment_in_line(fm, *e, text, j + len, nl, &run);
    lc.uncut();
    if (!stepped) return line_left;
    if (run.at > nl) {
      open_region(region_line, plan.line->pair, plan.line);
      open_region(region_comment, e->pair, e);
      state[index].nesting_level = run.level;
      t.seen = seen;
      counted(nl + 1);
      return line_in_comment;
    }
    if (run.at == nl) {
      j = nl;
      break;
    }
    // The line region's pending skip.
    j = run.at + run.length;
    if (j > nl) return line_left;
  }
  // The line region closes at its newline j.
  if (seen) ++t.code;
  t.seen = 0;
  return counted(j + 1);
}

// ---------------------------------------------------------------------------
// Lines from bit masks (line_lexer).

bool no_newline(const fast_marker& f) {
  return std::memchr(f.text, '\n', f.length) == nullptr;
}

// Whether `f` matches a literal of one byte or more with no newline in it,
// compared in place.
bool plain_literal(const fast_marker& f) {
  return (f.kind == kind_byte || f.kind == kind_literal) && no_newline(f);
}

// The byte that every start marker of `list` needs right after its first
// for a match, or line_lexer::guard_not_newline when each needs one but the
// newline there; -1 when some may match otherwise. When the markers need
// one of two bytes, the other goes to *second (else -1).
int next_needed(const std::vector<probe_candidate>& list, int* second) {
  int need = -1;
  *second = -1;
  for (const probe_candidate& cand : list) {
    const fast_marker& f = cand.entry->start;
    int next;
    if ((f.kind == kind_literal || f.kind == kind_machine || f.kind == kind_literal_any) &&
        f.text != nullptr && f.length >= 2) {
      next = f.text[1];
    } else if (f.kind == kind_literal_any && f.literal_any && f.length == 1) {
      next = line_lexer::guard_not_newline;
    } else {
      return -1;
    }
    if (next == '\n') return -1;
    if (need < 0 || next == need || next == *second) {
      if (need < 0) need = next;
      continue;
    }
    if (*second >= 0 || need == line_lexer::guard_not_newline ||
        next == line_lexer::guard_not_newline)
      return -1;
    *second = next;
  }
  return need;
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
bool plan_quote(int e, unsigned char c, const std::vector<probe_candidate>& list,
                quote_plan& q) {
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
        if ((g.info->first[b] != 0) != (b == c || b == '\n')) return false;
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
    if (f.literal_any) {
      // c, the escape and any byte but the newline.
      if (f.length != 2 || e < 0 || f.text[1] != e) return false;
      decided[e] = true;
    } else {
      if (f.length != 1 || f.set == nullptr) return false;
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

// The roles of the stop bytes of `p`'s line step, worked out from its
// candidates; the lexer stays off when the mode's strings and comments
// do not fit it.
void plan_lexer(fused_plan& p, const fast_mode& fm) {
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
      if (e.pair->nestable || block >= 0 || x.block >= 0 || f.length != 2 ||
          !plain_literal(g) || g.length > 2 ||
          !searchable(situation_for(e, region_comment, fm))) {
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
      int second = -1;
      const int next = next_needed(list, &second);
      const int slot = x.guard[0] < 0 ? 0 : x.guard[1] < 0 ? 1 : -1;
      if (next >= 0 && slot >= 0 && (second < 0 || slot == 0)) {
        x.guard[slot] = c;
        x.guard_next[slot] = next;
        if (second >= 0) {
          x.guard[1] = c;
          x.guard_next[1] = second;
        }
      } else {
        other[c] = true;
      }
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
  for (int c = 0; c < 256; ++c) {
    x.first[c] = p.base_may[c] || p.step_may[c] || c == '\r';
    // The lexer's comments opened by the base at a line's first byte count
    // as they would in the line region, with nothing before them.
    if (p.base_may[c] == 1 && (c == x.comment || c == x.block)) x.first[c] = 0;
    // A byte that matters at a line's first byte only is taken as another
    // stop byte: lines counted in bulk (bulk_lines) need not look at their
    // first bytes.
    if (x.first[c] && !p.slot_of[c] && c != '\r') other[c] = true;
  }
  x.first[static_cast<unsigned char>('\n')] = 0;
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
  const int role_bytes[line_lexer::role_count] = {
      '\n',          '\r',        x.quote,      x.quote2,        x.escape,
      x.comment,      x.comment_next, x.block,    x.block_next,    x.end,
      x.end_next,     x.guard[0],   x.guard[1],   x.guard_next[0], x.guard_next[1]};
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
    if (r == line_lexer::role_cr || r == line_lexer::role_quote ||
        r == line_lexer::role_quote2 || r == line_lexer::role_escape ||
        r == line_lexer::role_comment || r == line_lexer::role_block ||
        r == line_lexer::role_guard || r == line_lexer::role_guard_1)
      x.event[k] = ~0ull;
  }
}

// The bytes of one line's 64 bytes, a bit each.
struct line_masks {
  uint64_t of[line_lexer::role_count + 1];  // of each of the lexer's bytes; of[none] is 0
  uint64_t solid;   // not white space
  uint64_t other;   // other stop bytes (and perhaps some more)
  uint64_t events;  // every byte the lexer looks at but the newline and the
                    // bytes that follow a marker's first
  uint64_t role(const line_lexer& x, int r) const { return of[x.at[r]]; }
};

// Bit i set where bits i and i + 1 of the pair (a, b) are set, or of a
// alone when the marker is one byte long.
inline uint64_t starts_of(uint64_t a, uint64_t b, int second) {
  return second < 0 ? a : a & (b >> 1);
}

inline uint64_t below(int n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// Bit i: an odd number of bits set at or below i.
inline uint64_t prefix_xor(uint64_t v) {
  v ^= v << 1;
  v ^= v << 2;
  v ^= v << 4;
  v ^= v << 8;
  v ^= v << 16;
  v ^= v << 32;
  return v;
}

// prefix_xor in one carry-less multiply by all ones, where there is one.
VELTO_CLMUL [[gnu::always_inline]] inline uint64_t prefix_xor_fast(uint64_t v) {
#if defined(VELTO_VECTOR_LEXER)
  const __m128i r =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_set1_epi8(-1), 0);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(r));
#else
  return prefix_xor(v);
#endif
}

// What the lexer carries from one window of a long line to the next.
struct line_carry {
  bool seen = false;     // code seen in the windows before
  bool comment = false;  // a comment to the newline began in them
  int8_t in = 0;         // the kind of string open at the window's first byte (1, 2); 0: none
  uint64_t escaped = 0;  // 1 when the window's first byte is escaped
  bool fresh = true;     // stream_window: the line begins at the window's first byte
};

// Bytes escaped in the window: each one after a run of escape bytes of
// odd length, the escapes `b` (the first byte is left out of them when it
// is escaped itself, `carry`).
inline uint64_t escaped_of(uint64_t b, uint64_t carry) {
  b &= ~carry;
  if (b == 0) return carry;
  constexpr uint64_t even = 0x5555555555555555ull;
  const uint64_t starts = b & ~(b << 1);
  const uint64_t from_even = (b + (starts & even)) & ~b;
  const uint64_t from_odd = (b + (starts & ~even)) & ~b;
  return (from_even & ~even) | (from_odd & even) | carry;
}

// Whether the escapes `b` of a window (its first byte left out when
// escaped, as in escaped_of) escape the first byte of the next.
inline uint64_t escape_carry(uint64_t b, uint64_t carry) {
  b &= ~carry;
  if ((b >> 63) == 0) return 0;
  const uint64_t gaps = ~b & below(63);
  const int from = gaps == 0 ? 0 : 64 - __builtin_clzll(gaps);
  return ((63 - from) & 1) == 0 ? 1 : 0;
}

// The strings of `line`, quotes included, from the unescaped quotes of
// either kind, with a string of kind `in` open at bit 0; *open_kind is the
// kind of the one left open at the end (0: none) and *open where it
// begins (-1: in a window before).
inline uint64_t strings_of(uint64_t q1, uint64_t q2, uint64_t line, int in, int* open_kind,
                           int* open) {
  *open = -1;
  if (in == 0 && (q1 == 0 || q2 == 0)) {
    const uint64_t q = q1 | q2;
    *open_kind = 0;
    if (q == 0) return 0;
    if (__builtin_popcountll(q) & 1) {
      *open_kind = q1 != 0 ? 1 : 2;
      *open = 63 - __builtin_clzll(q);
    }
    return (prefix_xor(q) | q) & line;
  }
  // Each string runs from the first quote outside the ones before to the
  // next quote of its kind.
  uint64_t strings = 0, all = q1 | q2;
  int kind = in, from = 0;
  for (;;) {
    if (kind == 0) {
      if (all == 0) break;
      from = __builtin_ctzll(all);
      kind = ((q1 >> from) & 1) != 0 ? 1 : 2;
      all &= ~below(from + 1);
      *open = from;
    }
    const uint64_t closing = (kind == 1 ? q1 : q2) & all;
    if (closing == 0) {
      strings |= line & ~below(from);
      break;
    }
    const int b = __builtin_ctzll(closing);
    strings |= below(b + 1) & ~below(from);
    all &= ~below(b + 1);
    kind = 0;
  }
  *open_kind = kind;
  return strings;
}

// The other stop bytes of `m`, with each guard byte whose next byte lets
// its markers match (the next byte of the window's last is not known);
// *guards gets the guard bytes.
inline uint64_t others_of(const line_lexer& x, const line_masks& m, uint64_t* guards) {
  using L = line_lexer;
  uint64_t others = m.other;
  *guards = 0;
  for (int k = 0; k < 2; ++k) {
    const uint64_t guard = m.role(x, L::role_guard + k);
    if (guard == 0) continue;
    *guards |= guard;
    const uint64_t next = x.guard_next[k] == L::guard_not_newline
                              ? ~m.role(x, L::role_newline)
                              : m.role(x, L::role_guard_next + k);
    others |= guard & (next >> 1);
  }
  return others;
}

// The masks a window's strings and markers come from (lex_line, lex_part).
struct window_code {
  uint64_t code;        // bytes in code: outside strings
  uint64_t escapes;     // escape bytes
  uint64_t comments;    // starts of the comment to the newline, in code
  uint64_t blocks;      // starts of the block comment, in code
  uint64_t others;      // other stop bytes (in code or not)
  uint64_t guards;      // guard bytes
  int open_kind, open;  // the string left open at the end (strings_of)
};

// Works out `w` for the bytes of `line`; false when the line is to be
// handed on (a quote twice in a row that may open something else).
template <bool Rich>
[[gnu::always_inline]] inline bool window_of(const line_lexer& x, const line_masks& m,
                                             uint64_t line, const line_carry& c,
                                             window_code& w) {
  using L = line_lexer;
  w.escapes = m.role(x, L::role_escape) & line;
  const uint64_t escaped = escaped_of(w.escapes, c.escaped);
  const uint64_t quote = m.role(x, L::role_quote);
  const uint64_t quote2 = Rich ? m.role(x, L::role_quote2) : 0;
  if (Rich && ((x.pairs[0] && (quote & (quote >> 1) & line) != 0) ||
               (x.pairs[1] && (quote2 & (quote2 >> 1) & line) != 0)))
    return false;
  const uint64_t q1 = quote & line & ~escaped, q2 = quote2 & line & ~escaped;
  uint64_t strings = 0;
  w.open_kind = 0;
  w.open = 64;
  if (!Rich && c.in == 0) {
    if (q1 != 0) {
      strings = (prefix_xor(q1) | q1) & line;
      w.open_kind = __builtin_popcountll(q1) & 1;
    }
  } else {
    strings = strings_of(q1, q2, line, c.in, &w.open_kind, &w.open);
  }
  // An escaped byte begins no marker.
  w.code = line & ~strings & ~escaped;
  w.comments = starts_of(m.role(x, L::role_comment), m.role(x, L::role_comment_next),
                         x.comment_next) &
               w.code;
  w.blocks = starts_of(m.role(x, L::role_block), m.role(x, L::role_block_next), 0) & w.code;
  w.others = others_of(x, m, &w.guards);
  return true;
}

// Counts the line whose masks are `m`, which hold its newline, into `t`
// as fused_line would, and returns the offset of the newline; -1 when the
// line is handed on. The masks begin at the line's first byte
// (`at_first`), or further on, where the windows before left `c`. A block
// comment that runs past the line is left open through t.opened.
// Rich: the lexer has a second kind of string, or strings that may run
// past their line or that a quote twice in a row leaves to the steps.
template <bool Rich>
[[gnu::always_inline]] inline int lex_line(const line_lexer& x, const line_masks& m,
                                           bool at_first, const line_carry& c,
                                           fused_tally& t) {
  using L = line_lexer;
  const uint64_t newline = m.role(x, L::role_newline);
  const int nl = __builtin_ctzll(newline);
  const uint64_t line = below(nl);
  if (m.role(x, L::role_cr) & line) return -1;
  window_code w;
  if (!window_of<Rich>(x, m, line, c, w)) return -1;
  const uint64_t at_nl = 1ull << nl;
  const int comment = __builtin_ctzll(w.comments | at_nl);
  const int block = __builtin_ctzll(w.blocks | at_nl);
  const int other = __builtin_ctzll((w.others & w.code) | at_nl);
  const int first = comment < block ? comment : block;
  // A string of a kind that may run past its line stays open.
  if (other < first ||
      (Rich && w.open_kind != 0 && x.multi[w.open_kind - 1] && w.open < first))
    return -1;
  const bool carried = c.seen;
  bool is_code;
  if (block < comment) {
    const uint64_t ends =
        starts_of(m.role(x, L::role_end), m.role(x, L::role_end_next), x.end_next) & line &
        ~below(block + 2);
    if (ends == 0) {
      // Open past the line: the base opened it at the line's first byte,
      // or the line region did, which stays open below it.
      ++t.lines;
      ++t.comments;
      if (at_first && block == 0) {
        t.opened = opened_by_base;
      } else {
        t.opened = opened_in_line;
        t.seen = carried || (m.solid & below(block)) != 0;
      }
      return nl;
    }
    const int rest_from = __builtin_ctzll(ends) + (x.end_next < 0 ? 1 : 2);
    const uint64_t rest = line & ~below(rest_from);
    const uint64_t starts = m.role(x, L::role_quote) | m.role(x, L::role_quote2) | w.others |
                            m.role(x, L::role_comment) | m.role(x, L::role_block);
    if (starts & rest) return -1;
    is_code = (m.solid & (below(block) | rest)) != 0;
  } else {
    is_code = (m.solid & below(first)) != 0;
  }
  ++t.lines;
  t.code += is_code || carried;
  t.comments += first < nl;
  return nl;
}

// A window of masks `m` inside a long line, with no newline: its strings
// and escapes go on into the next window through `c`, or a comment to the
// newline begins in it. False when the line is to be handed on: a marker
// the lexer does not pair stands in code, or one it pairs may begin at
// the window's last byte.
template <bool Rich>
bool lex_part(const line_lexer& x, const line_masks& m, line_carry& c) {
  using L = line_lexer;
  if (m.role(x, L::role_cr) != 0) return false;
  window_code w;
  if (!window_of<Rich>(x, m, ~0ull, c, w)) return false;
  const uint64_t others = w.others & w.code;
  const uint64_t any = w.comments | w.blocks | others;
  if (any == 0) {
    constexpr uint64_t top = 1ull << 63;
    if ((w.code & top) && ((m.role(x, L::role_block) | w.guards) & top ||
                           ((m.role(x, L::role_comment) & top) && x.comment_next >= 0)))
      return false;
    if (Rich && ((x.pairs[0] && (m.role(x, L::role_quote) & top)) ||
                 (x.pairs[1] && (m.role(x, L::role_quote2) & top))))
      return false;
    c.in = static_cast<int8_t>(w.open_kind);
    c.escaped = escape_carry(w.escapes, c.escaped);
    c.seen = c.seen || m.solid != 0;
    return true;
  }
  const int first = __builtin_ctzll(any);
  if (!((w.comments >> first) & 1)) return false;
  c.comment = true;
  c.seen = c.seen || (m.solid & below(first)) != 0;
  return true;
}

// Counts the whole lines at the front of the masks' 64 bytes, which begin
// at a line's first byte, that end before any byte the lexer looks at: each
// is code when it holds a byte that is not white space. Returns the bytes
// they take; 0 when there are none.
inline int bulk_lines(const line_lexer& x, const line_masks& m, fused_tally& t) {
  const uint64_t newline = m.role(x, line_lexer::role_newline);
  const uint64_t nls = newline & (m.events != 0 ? below(__builtin_ctzll(m.events)) : ~0ull);
  if (nls == 0) return 0;
  const int last = 63 - __builtin_clzll(nls);
  // One added at each line's first byte carries through its white space up
  // to its newline only when nothing else stands in the line.
  const uint64_t starts = ((nls << 1) | 1) & below(last + 1);
  const uint64_t blank = ((~m.solid & ~newline) + starts) & nls;
  const int n = __builtin_popcountll(nls);
  t.lines += static_cast<uint64_t>(n);
  t.code += static_cast<uint64_t>(n - __builtin_popcountll(blank));
  return last + 1;
}

// The lexer's step over the 64 bytes at `at` as one piece, whatever the
// lines in them: the line that began at p before them ends in them (`c`
// says how it stands at their first byte), the whole lines in them are
// counted, and the line that begins after their last newline goes on into
// the next window through `c`. Each line counts as lex_line would count
// it. This takes lines whose strings are of the first kind and close in
// the line, with a comment to the newline or a block comment that ends in
// the line perhaps, and no other byte the lexer looks at in their code.
// At the first line that is not of that kind, the lines before it are
// counted, p is moved to its first byte and false is returned: the line
// is lex_window's. False as well when the window reaches `bound`.
template <bool Rich>
VELTO_CLMUL [[gnu::always_inline]] inline bool stream_window(const line_lexer& x, const line_masks& m,
                                                 std::ptrdiff_t bound, std::ptrdiff_t& p,
                                                 std::ptrdiff_t& at, line_carry& c,
                                                 fused_tally& t) {
  using L = line_lexer;
  constexpr uint64_t top = 1ull << 63;
  const uint64_t newline = m.role(x, L::role_newline);
  const uint64_t escapes = m.role(x, L::role_escape);
  const uint64_t escaped = escaped_of(escapes, c.escaped);
  const uint64_t quote = m.role(x, L::role_quote);
  const uint64_t q1 = quote & ~escaped;
  const uint64_t parity = prefix_xor_fast(q1) ^ (c.in != 0 ? ~0ull : 0);
  const uint64_t code = ~(parity | q1) & ~escaped & ~newline;
  const uint64_t comments = starts_of(m.role(x, L::role_comment), m.role(x, L::role_comment_next),
                                      x.comment_next) &
                            code;
  // From each line's first comment start to its newline, the newline
  // included: the one added there carries up to it.
  const uint64_t body = ~newline;
  const uint64_t cin = c.comment ? 1 : 0;
  const uint64_t in_comment = ((body + (comments | cin)) ^ body) | comments | cin;
  const uint64_t before = code & ~in_comment;
  uint64_t guards;
  const uint64_t others = others_of(x, m, &guards);
  // A marker of two bytes whose first is the window's last may go on past it.
  const uint64_t edge =
      (x.comment_next >= 0 ? m.role(x, L::role_comment) : 0) | m.role(x, L::role_block) | guards;
  // Line starts: each after a newline, and the window's first byte when a
  // line begins there.
  const uint64_t starts = (newline << 1) | (c.fresh ? 1 : 0);
  const uint64_t quote2 = Rich ? m.role(x, L::role_quote2) : 0;
  uint64_t lead = m.role(x, L::role_cr) | quote | quote2 | escapes | guards | m.other;
  if (x.comment_first) lead |= m.role(x, L::role_comment);
  if (x.block_first) lead |= m.role(x, L::role_block);
  uint64_t hard = m.role(x, L::role_cr) | (parity & newline) | (starts & lead) |
                  ((others | (edge & top)) & before);
  // Block comments that end in their line, with nothing the lexer looks
  // at inside them or after them in the line (as lex_line takes them).
  uint64_t blocked = 0;  // their bytes
  uint64_t noted = 0;    // the newlines of the lines that hold one
  const uint64_t blocks =
      starts_of(m.role(x, L::role_block), m.role(x, L::role_block_next), 0) & before;
  if (blocks != 0) {
    // An end counts from two bytes past its block's start; each block's one
    // added carries up to its end, or to the newline if it has none.
    const uint64_t ends_raw =
        starts_of(m.role(x, L::role_end), m.role(x, L::role_end_next), x.end_next) &
        ~blocks & ~(blocks << 1);
    const uint64_t open = ~ends_raw & ~newline;
    const uint64_t sum = open + blocks;
    const uint64_t stops = sum & ~open;
    const uint64_t closes = stops & ends_raw;
    blocked = (sum ^ open) | blocks;
    // Past the end's first byte, its second.
    if (x.end_next >= 0) blocked |= closes << 1;
    // The rest of each line after its block comment, its newline included.
    const uint64_t after = x.end_next >= 0 ? closes << 2 : closes << 1;
    const uint64_t rest = ((body + (after & body)) ^ body) | after;
    noted = (rest | blocked) & newline;
    const uint64_t looked = quote | quote2 | others | m.role(x, L::role_comment) |
                            m.role(x, L::role_block);
    // The line after the window's last newline holds none: what it holds
    // would have to go on into the next window.
    const uint64_t head = newline != 0 ? ~below(64 - __builtin_clzll(newline)) : ~0ull;
    // Open past the line, or a comment to the newline inside, or anything
    // after. (An odd count of quotes inside is left by the newline's
    // parity, the second kind and other stop bytes by the checks in code.)
    hard |= (stops & newline) | (blocks & head) | (rest & ~newline & looked) |
            (comments & blocked);
  }
  if (Rich) {
    hard |= quote2 & ~escaped & before;
    if (x.pairs[0]) hard |= quote & ((quote >> 1) | top);
    if (x.pairs[1]) hard |= quote2 & ((quote2 >> 1) | top);
  }
  const bool whole = hard == 0 && at + 64 < bound;
  const uint64_t ends = hard != 0 ? newline & below(__builtin_ctzll(hard)) : newline;
  const uint64_t solid = m.solid & ~in_comment & ~blocked;
  if (ends != 0) {
    // As in bulk_lines, with comments taken as white space; the line that
    // began before the window is white up to it unless code was seen.
    const uint64_t blank =
        ((~solid & ~newline) + ((newline << 1) | (c.seen ? 0 : 1))) & ends;
    const int n = __builtin_popcountll(ends);
    t.lines += static_cast<uint64_t>(n);
    t.code += static_cast<uint64_t>(n - __builtin_popcountll(blank));
    t.comments += static_cast<uint64_t>(__builtin_popcountll((in_comment | noted) & ends));
    const int last = 63 - __builtin_clzll(ends);
    p = at + last + 1;
    if (!whole) return false;
    const uint64_t after = ~below(last + 1);
    c.seen = (solid & after) != 0;
    c.comment = last < 63 && (in_comment & top) != 0;
    c.fresh = last == 63;
  } else {
    if (!whole) return false;
    c.seen = c.seen || solid != 0;
    c.comment = (in_comment & top) != 0;
    c.fresh = false;
  }
  c.in = static_cast<int8_t>(parity >> 63);
  c.escaped = escape_carry(escapes, c.escaped);
  at += 64;
  return true;
}

// The events of the masks (line_masks::events), which lex_window needs.
template <int K>
[[gnu::always_inline]] inline void events_of(const line_lexer& x, line_masks& m) {
  m.events = m.other;
  for (int k = 0; k < K; ++k) m.events |= m.of[k] & x.event[k];
}

// The lexer's step once the masks of the 64 bytes at `at` are known: the
// lines in bulk or the line at p through lex_line, or on to the next
// window of a long line (`c` then says what goes on into it). Moves p and
// `at` on; false when the line at p is left to fused_line, or when the
// line counted opened a block comment that runs past it (t.opened).
// Nothing past `readable` is asked for.
template <bool Rich>
[[gnu::always_inline]] inline bool lex_window(const line_lexer& x, const line_masks& m,
                                              const unsigned char* text, std::ptrdiff_t bound,
                                              std::ptrdiff_t readable, std::ptrdiff_t& p,
                                              std::ptrdiff_t& at, line_carry& c,
                                              fused_tally& t) {
  if (at == p) {
    if (const int bulk = bulk_lines(x, m, t)) {
      p = at = p + bulk;
      return true;
    }
    if (x.first[text[p]]) return false;
  }
  const uint64_t newline = m.role(x, line_lexer::role_newline);
  const bool more = at + 128 <= readable && at + 64 < bound;
  if (c.comment) {
    // The rest of the line is comment: only its end matters.
    const uint64_t cr = m.role(x, line_lexer::role_cr);
    if (newline == 0) {
      if (cr != 0 || !more) return false;
      at += 64;
      return true;
    }
    const int nl = __builtin_ctzll(newline);
    if (cr & below(nl)) return false;
    ++t.lines;
    ++t.comments;
    t.code += c.seen;
    p = at = at + nl + 1;
    c = line_carry{};
    return true;
  }
  if (newline == 0 && m.events == 0 && more) {
    // Plain bytes: an escape from the window before takes the first.
    c.seen = c.seen || m.solid != 0;
    c.escaped = 0;
    at += 64;
    return true;
  }
  if (newline == 0) {
    if (!more || !lex_part<Rich>(x, m, c)) return false;
    at += 64;
    return true;
  }
  const int nl = lex_line<Rich>(x, m, at == p, c, t);
  if (nl < 0) return false;
  p = at = at + nl + 1;
  c = line_carry{};
  return t.opened == 0;
}

// One window's step of lexer_lines_*: the window streamed while its lines
// allow it (`streaming`), else the per-line step, after which streaming
// takes up again at the next line's first byte. False when the line at p
// is left to fused_line.
template <int K, bool Rich>
VELTO_CLMUL [[gnu::always_inline]] inline bool lexer_step(
    const line_lexer& x, line_masks& m, const unsigned char* text, std::ptrdiff_t bound,
    std::ptrdiff_t readable, std::ptrdiff_t& p, std::ptrdiff_t& at, line_carry& c,
    bool& streaming, fused_tally& t) {
  if (streaming) {
    if (stream_window<Rich>(x, m, bound, p, at, c, t)) return true;
    streaming = false;
    c = line_carry{};
    at = p;
    return true;
  }
  events_of<K>(x, m);
  if (!lex_window<Rich>(x, m, text, bound, readable, p, at, c, t)) return false;
  streaming = at == p;
  return true;
}

using lexer_run = std::ptrdiff_t (*)(const fused_plan& plan, const unsigned char* text,
                                     std::ptrdiff_t p, std::ptrdiff_t bound,
                                     std::ptrdiff_t readable, fused_tally& t);

#if defined(VELTO_VECTOR_LEXER)

// The lexer's bytes, each in every lane, and its class tables.
struct needles256 {
  __m256i byte[line_lexer::role_count];
  __m256i lo, hi;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i needle256(int byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void needles_of256(const line_lexer& x,
                                                                    needles256& n) {
  for (int k = 0; k < x.byte_count; ++k) n.byte[k] = needle256(x.bytes[k]);
  n.lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(x.lo));
  n.hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(x.hi));
}

[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t bits32(__m256i v, __m256i needle,
                                                                int half) {
  const __m256i hit = _mm256_cmpeq_epi8(v, needle);
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hit))) << (32 * half);
}

// The masks of the 64 bytes at `at`, newlines at or past `bound` left out;
// K is the lexer's byte_count.
template <int K>
[[gnu::target("avx2"), gnu::always_inline]] inline void classify256(
    const unsigned char* text, std::ptrdiff_t at, std::ptrdiff_t bound, const line_lexer& x,
    const needles256& n, line_masks& m) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  for (int k = 0; k < K; ++k) m.of[k] = 0;
  m.of[line_lexer::none] = 0;
  m.solid = m.other = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32 * half));
    for (int k = 0; k < K; ++k) m.of[k] |= bits32(v, n.byte[k], half);
    const __m256i cls = _mm256_and_si256(
        _mm256_shuffle_epi8(n.lo, _mm256_and_si256(v, nibble)),
        _mm256_shuffle_epi8(n.hi, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
    const int shift = 32 * half;
    m.other |= static_cast<uint64_t>(static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                   _mm256_and_si256(cls, _mm256_set1_epi8(0x3F)), zero))))
               << shift;
    m.solid |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                   _mm256_and_si256(cls, _mm256_set1_epi8(static_cast<char>(0xC0))), zero))))
               << shift;
  }
  if (bound - at < 64) m.of[x.at[line_lexer::role_newline]] &= below(static_cast<int>(bound - at));
}

// Counts lines from the line start p on while lex_line takes them; returns
// the first line start it leaves (to fused_line). 64 bytes are loaded at a
// time, none past `readable`; newlines at or past `bound` are not taken.
template <int K, bool Rich>
[[gnu::target("avx2,pclmul")]] std::ptrdiff_t lexer_lines_avx2(const fused_plan& plan,
                                                       const unsigned char* text,
                                                       std::ptrdiff_t p, std::ptrdiff_t bound,
                                                       std::ptrdiff_t readable, fused_tally& t) {
  const line_lexer& x = plan.lexer;
  needles256 n;
  needles_of256(x, n);
  std::ptrdiff_t at = p;
  line_carry carried;
  bool streaming = true;
  while (p < bound && at + 64 <= readable) {
    line_masks m;
    classify256<K>(text, at, bound, x, n, m);
    if (!lexer_step<K, Rich>(x, m, text, bound, readable, p, at, carried, streaming, t))
      return p;
  }
  return p;
}

[[gnu::target("avx512bw"), gnu::always_inline]] inline __m512i needle512(int byte) {
  return _mm512_set1_epi8(static_cast<char>(byte));
}

struct needles512 {
  __m512i byte[line_lexer::role_count];
  __m512i lo, hi;
};

[[gnu::target("avx512bw"), gnu::always_inline]] inline void needles_of512(const line_lexer& x,
                                                                        needles512& n) {
  for (int k = 0; k < x.byte_count; ++k) n.byte[k] = needle512(x.bytes[k]);
  n.lo = _mm512_load_si512(x.lo);
  n.hi = _mm512_load_si512(x.hi);
}

template <int K>
[[gnu::target("avx512bw"), gnu::always_inline]] inline void classify512(
    const unsigned char* text, std::ptrdiff_t at, std::ptrdiff_t bound, const line_lexer& x,
    const needles512& n, line_masks& m) {
  const __m512i v = _mm512_loadu_si512(text + at);
  for (int k = 0; k < K; ++k) m.of[k] = _mm512_cmpeq_epi8_mask(v, n.byte[k]);
  m.of[line_lexer::none] = 0;
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i cls = _mm512_and_si512(
      _mm512_shuffle_epi8(n.lo, _mm512_and_si512(v, nibble)),
      _mm512_shuffle_epi8(n.hi, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
  m.other = _mm512_test_epi8_mask(cls, _mm512_set1_epi8(0x3F));
  m.solid = _mm512_testn_epi8_mask(cls, _mm512_set1_epi8(static_cast<char>(0xC0)));
  if (bound - at < 64) m.of[x.at[line_lexer::role_newline]] &= below(static_cast<int>(bound - at));
}

// lexer_lines_avx2 with one load of 64 bytes.
template <int K, bool Rich>
[[gnu::target("avx512bw,pclmul")]] std::ptrdiff_t lexer_lines_avx512(const fused_plan& plan,
                                                             const unsigned char* text,
                                                             std::ptrdiff_t p, std::ptrdiff_t bound,
                                                             std::ptrdiff_t readable,
                                                             fused_tally& t) {
  const line_lexer& x = plan.lexer;
  needles512 n;
  needles_of512(x, n);
  std::ptrdiff_t at = p;
  line_carry carried;
  bool streaming = true;
  while (p < bound && at + 64 <= readable) {
    line_masks m;
    classify512<K>(text, at, bound, x, n, m);
    if (!lexer_step<K, Rich>(x, m, text, bound, readable, p, at, carried, streaming, t))
      return p;
  }
  return p;
}

// The bytes of one window of 64 bytes inside a comment, a bit each: its
// newlines and carriage returns, and the bytes of the comment's end and
// nest markers.
struct comment_window {
  uint64_t newline = 0, cr = 0, end[3] = {}, nest[3] = {};
};

// One window's step of comment_lines_*: counts the lines of `w` at `at`
// that end before the first marker or carriage return, moving *p to the
// line after them. True when the window holds such a stop; *ends then
// says whether a marker matched there (at a line start before `bound`).
[[gnu::always_inline]] inline bool comment_step(const situation& s, const unsigned char* text,
                                                std::ptrdiff_t at, std::ptrdiff_t bound,
                                                comment_window& w, uint64_t* lines,
                                                std::ptrdiff_t* p, bool* ends) {
  // A marker that begins near the window's end is compared in place.
  const auto matches = [&](const uint64_t* bytes, const int* marker, int length) {
    uint64_t hit = bytes[0];
    // (A marker is at most three bytes long: the bound is said again for
    // the compiler's array checks.)
    for (int k = 1; k < length && k < 3; ++k) hit &= bytes[k] >> k;
    for (uint64_t edge = bytes[0] & ~below(65 - length); edge != 0; edge &= edge - 1) {
      const int k = __builtin_ctzll(edge);
      bool same = true;
      for (int i = 1; i < length; ++i) same = same && text[at + k + i] == marker[i];
      if (same) hit |= 1ull << k;
    }
    return hit;
  };
  uint64_t marker = 0;
  if (s.end_length > 0) marker |= matches(w.end, s.end_bytes, s.end_length);
  if (s.nest_length > 0) marker |= matches(w.nest, s.nest_bytes, s.nest_length);
  const uint64_t stop = marker | w.cr;
  if (bound - at < 64) w.newline &= below(static_cast<int>(bound - at));
  const uint64_t before = w.newline & (stop != 0 ? below(__builtin_ctzll(stop)) : ~0ull);
  if (before != 0) {
    *lines += static_cast<uint64_t>(__builtin_popcountll(before));
    *p = at + 64 - __builtin_clzll(before);
  }
  if (stop == 0) return false;
  const int first = __builtin_ctzll(stop);
  *ends = ((marker >> first) & 1) != 0 && at + first < bound;
  return true;
}

// Counts the lines inside a comment from text[0] on, 64 bytes at a
// time, up to the first line where the comment's end or nest marker of `s`
// matches or a carriage return stands (both left to fused_comment_lines_of);
// returns that line's start, with *ends set when a marker matched there.
// Newlines at or past `bound` are not taken, and nothing is loaded past
// `readable`.
[[gnu::target("avx2")]] std::ptrdiff_t comment_lines_avx2(const situation& s,
                                                         const unsigned char* text,
                                                         std::ptrdiff_t bound,
                                                         std::ptrdiff_t readable,
                                                         uint64_t* lines, bool* ends) {
  std::ptrdiff_t p = 0;
  const __m256i n_nl = needle256('\n'), n_cr = needle256('\r');
  __m256i n_end[3], n_nest[3];
  for (int k = 0; k < 3; ++k) {
    n_end[k] = needle256(k < s.end_length ? s.end_bytes[k] : 0);
    n_nest[k] = needle256(k < s.nest_length ? s.nest_bytes[k] : 0);
  }
  // The bytes compared in place reach two past the window.
  for (std::ptrdiff_t at = 0; at < bound && at + 66 <= readable; at += 64) {
    comment_window w;
    for (int half = 0; half < 2; ++half) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32 * half));
      w.newline |= bits32(v, n_nl, half);
      w.cr |= bits32(v, n_cr, half);
      for (int k = 0; k < 3; ++k) {
        w.end[k] |= bits32(v, n_end[k], half);
        w.nest[k] |= bits32(v, n_nest[k], half);
      }
    }
    if (comment_step(s, text, at, bound, w, lines, &p, ends)) return p;
  }
  return p;
}

// comment_lines_avx2 with one load of 64 bytes, comparing only the bytes
// the markers have.
[[gnu::target("avx512bw")]] std::ptrdiff_t comment_lines_avx512(const situation& s,
                                                               const unsigned char* text,
                                                               std::ptrdiff_t bound,
                                                               std::ptrdiff_t readable,
                                                               uint64_t* lines, bool* ends) {
  std::ptrdiff_t p = 0;
  const __m512i n_nl = needle512('\n'), n_cr = needle512('\r');
  __m512i n_end[3], n_nest[3];
  for (int k = 0; k < 3; ++k) {
    n_end[k] = needle512(k < s.end_length ? s.end_bytes[k] : 0);
    n_nest[k] = needle512(k < s.nest_length ? s.nest_bytes[k] : 0);
  }
  for (std::ptrdiff_t at = 0; at < bound && at + 66 <= readable; at += 64) {
    comment_window w;
    const __m512i v = _mm512_loadu_si512(text + at);
    w.newline = _mm512_cmpeq_epi8_mask(v, n_nl);
    w.cr = _mm512_cmpeq_epi8_mask(v, n_cr);
    for (int k = 0; k < s.end_length; ++k) w.end[k] = _mm512_cmpeq_epi8_mask(v, n_end[k]);
    for (int k = 0; k < s.nest_length; ++k) w.nest[k] = _mm512_cmpeq_epi8_mask(v, n_nest[k]);
    if (comment_step(s, text, at, bound, w, lines, &p, ends)) return p;
  }
  return p;
}

// The lexers for each count of bytes, by width and richness. Only counts
// of 2 to lexer_bytes are built (each instance costs compile time, most of
// all under the sanitizers); a mode whose lexer names more bytes has its
// lines stepped by fused_line. The descriptions that the benchmark trees
// meet name 2 to 8.
constexpr int lexer_bytes = 8;
template <template <int, bool> class Run, bool Rich, int... K>
constexpr std::array<lexer_run, line_lexer::role_count + 1> runs_of(
    std::integer_sequence<int, K...>) {
  return {Run<K, Rich>::run()...};
}
template <int K, bool Rich>
struct run256 {
  static constexpr lexer_run run() {
    if constexpr (K < 2 || K > lexer_bytes) {
      return nullptr;
    } else {
      return lexer_lines_avx2<K, Rich>;
    }
  }
};
template <int K, bool Rich>
struct run512 {
  static constexpr lexer_run run() {
    if constexpr (K < 2 || K > lexer_bytes) {
      return nullptr;
    } else {
      return lexer_lines_avx512<K, Rich>;
    }
  }
};
using byte_counts = std::make_integer_sequence<int, line_lexer::role_count + 1>;
constexpr std::array<lexer_run, line_lexer::role_count + 1> runs256[2] = {
    runs_of<run256, false>(byte_counts{}), runs_of<run256, true>(byte_counts{})};
constexpr std::array<lexer_run, line_lexer::role_count + 1> runs512[2] = {
    runs_of<run512, false>(byte_counts{}), runs_of<run512, true>(byte_counts{})};

// The widest width the machine has, of at most `bits` bits.
int pick_width(int bits) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("pclmul")) return 0;
  if (bits >= 512 && __builtin_cpu_supports("avx512bw")) return 512;
  if (bits >= 256 && __builtin_cpu_supports("avx2")) return 256;
  return 0;
}

lexer_run lexer_for(int width, const line_lexer& x) {
  const bool rich = x.quote2 >= 0 || x.multi[0] || x.pairs[0];
  const auto bytes = static_cast<std::size_t>(x.byte_count);
  if (width == 512) return runs512[rich][bytes];
  if (width == 256) return runs256[rich][bytes];
  return nullptr;
}
#else
int pick_width(int) { return 0; }
lexer_run lexer_for(int, const line_lexer&) { return nullptr; }
#endif

// 0 where the machine has no wide byte compares: lines go to fused_line.
int lexer_width = pick_width(512);

template <int N>
std::size_t fused_code_lines_of(fast_mode& fm, unsigned char* text, std::ptrdiff_t bound) {
  const fused_plan& plan = fm.fused;
  const stop_needles<N> needles(plan.stops);
  fused_tally t;
  t.seen = count_code;
  std::ptrdiff_t p = 0;  // the first byte of the line at hand
  const bool blank_plain = !plan.base_may[static_cast<unsigned char>('\n')];
  const lexer_run lex =
      blank_plain ? lexer_for(lexer_width, plan.lexer) : nullptr;
  const std::ptrdiff_t readable = readable_end(bound);
  while (p < bound) {
    if (lex != nullptr && t.seen == 0) {
      p = lex(plan, text, p, bound, readable, t);
      if (t.opened != 0) {
        const fast_entry& e = *plan.lexer.block_entry;
        if (t.opened == opened_in_line) open_region(region_line, plan.line->pair, plan.line);
        open_region(region_comment, e.pair, &e);
        break;
      }
      if (p >= bound) break;
    }
    if (text[p] == '\n' && blank_plain) {
      // An empty line: the line pair opens and closes at once.
      ++t.lines;
      if (t.seen) ++t.code;
      t.seen = 0;
      ++p;
      continue;
    }
    std::ptrdiff_t next = p;
    const line_outcome o = fused_line<N>(fm, text, p, bound, needles.needle, t, &next);
    if (o == line_left) break;
    p = next;
    if (o == line_in_comment || o == line_in_alternative) break;
  }
  entry->lines += t.lines;
  entry->comments += t.comments;
  entry->code += t.code;
  count_code = t.seen;
  at_start = 0;
  at_line_start = 0;
  last_length = 0;
  return static_cast<std::size_t>(p);
}

std::size_t fused_code_lines(fast_mode& fm, unsigned char* text, std::ptrdiff_t bound) {
  fused_plan& plan = fm.fused;
  if (plan.ready == 0) plan.ready = plan_fused(fm) ? 1 : -1;
  if (plan.ready < 0) return 0;
  switch (plan.stop_count) {
    case 1: return fused_code_lines_of<1>(fm, text, bound);
    case 2: return fused_code_lines_of<2>(fm, text, bound);
    case 3: return fused_code_lines_of<3>(fm, text, bound);
    case 4: return fused_code_lines_of<4>(fm, text, bound);
    case 5: return fused_code_lines_of<5>(fm, text, bound);
    case 6: return fused_code_lines_of<6>(fm, text, bound);
    case 7: return fused_code_lines_of<7>(fm, text, bound);
    case 8: return fused_code_lines_of<8>(fm, text, bound);
    default: return 0;
  }
}

// Lines inside a comment region, whatever lies below it: each counts as a
// comment line, up to the line where the comment may end or nest.
// N is the number of the stop bytes, the newline among them.
template <int N>
std::size_t fused_comment_lines_of(const situation& s, const fast_top& t, unsigned char* text,
                                   std::ptrdiff_t bound) {
  const stop_needles<N> needles(s.line_stops);
  uint64_t lines = 0;
  std::ptrdiff_t p = 0;
  while (p < bound) {
    if (text[p] == '\r') break;
    line_cut lc{text, p, bound};
    std::ptrdiff_t j = p;
    for (;;) {
      j = find_needles<N>(text, j, bound, needles.needle, nullptr);
      if (j >= bound) break;
      const unsigned char c = text[j];
      if (s.stop[c]) {
        if (!lc.cut(j)) {
          j = bound;
          break;
        }
        at_start = j == p;
        at_line_start = 0;
        column = j + 1;
        std::ptrdiff_t len = 0;
        const bool hit = fast_match(*t.end, text + j, &len) || fast_match(*t.nest, text + j, &len);
        lc.uncut();
        if (hit) {
          j = bound;
          break;
        }
      }
      if (c == '\n') break;
      ++j;
    }
    if (j >= bound) break;
    ++lines;
    p = j + 1;
  }
  entry->lines += lines;
  entry->comments += lines;
  at_start = 0;
  at_line_start = 0;
  last_length = 0;
  return static_cast<std::size_t>(p);
}

std::size_t fused_comment_lines(unsigned char* text, std::ptrdiff_t bound) {
  const situation& s = current_situation();
  const fast_top& t = tops[index];
  if (s.line_ready == 0) {
    s.line_ready = -1;
    if (s.skippable && t.end->kind != kind_bound && t.nest->kind != kind_bound) {
      int n = 0;
      bool room = true;
      for (int c = 1; c < 256 && room; ++c) {
        if (!s.stop[c] && c != '\n') continue;
        if (n == max_stops) room = false;
        else s.line_stops[n++] = static_cast<unsigned char>(c);
      }
      if (room) {
        s.line_stop_count = static_cast<int8_t>(n);
        s.line_ready = 1;
      }
    }
  }
  if (s.line_ready < 0) return 0;
  std::size_t done = 0;
#if defined(VELTO_VECTOR_LEXER)
  if (s.masks_ready == 0) {
    s.masks_ready = -1;
    const auto take = [](const fast_marker& f, int* bytes, int* length) {
      if (f.kind == kind_never) return true;
      if (!plain_literal(f) || f.length > 3) return false;
      for (std::size_t k = 0; k < f.length; ++k) bytes[k] = f.text[k];
      *length = static_cast<int>(f.length);
      return true;
    };
    if (take(*t.end, s.end_bytes, &s.end_length) && take(*t.nest, s.nest_bytes, &s.nest_length))
      s.masks_ready = 1;
  }
  if (s.masks_ready > 0 && lexer_width >= 256) {
    uint64_t lines = 0;
    bool ends = false;
    const auto run = lexer_width == 512 ? comment_lines_avx512 : comment_lines_avx2;
    done = static_cast<std::size_t>(run(s, text, bound, readable_end(bound), &lines, &ends));
    entry->lines += lines;
    entry->comments += lines;
    // The line where a marker matched: fused_comment_lines_of would stop
    // at once on it.
    if (ends) {
      at_start = 0;
      at_line_start = 0;
      last_length = 0;
      return done;
    }
    text += done;
    bound -= static_cast<std::ptrdiff_t>(done);
  }
#endif
  switch (s.line_stop_count) {
    case 1: return done + fused_comment_lines_of<1>(s, t, text, bound);
    case 2: return done + fused_comment_lines_of<2>(s, t, text, bound);
    case 3: return done + fused_comment_lines_of<3>(s, t, text, bound);
    case 4: return done + fused_comment_lines_of<4>(s, t, text, bound);
    case 5: return done + fused_comment_lines_of<5>(s, t, text, bound);
    case 6: return done + fused_comment_lines_of<6>(s, t, text, bound);
    case 7: return done + fused_comment_lines_of<7>(s, t, text, bound);
    case 8: return done + fused_comment_lines_of<8>(s, t, text, bound);
    default: return done;
  }
}
#endif

// The line where the comment on top of the stack ends, from its first
// byte, when the comment is not nested, lies on the base or on a line
// region on the base, and nothing but white space that no marker of the
// mode can begin with follows its end: the comment closes, so does the line
// region below it at the newline (code when code was seen), and the line
// counts once. Returns the line's bytes; 0 when it is left to the per-line
// scan.
std::ptrdiff_t comment_end_line(const unsigned char* text, std::ptrdiff_t bound) {
  const fused_plan& plan = fast_modes[fast_current - fast_modes.data()].fused;
  if (plan.ready <= 0 || plan.base_may[static_cast<unsigned char>('\n')] != 0) return 0;
  if (state[index].nesting_level != 0) return 0;
  if (index != 1 && !(index == 2 && state[1].type == region_line &&
                      state[1].end_marker == &plan.line->pair->end))
    return 0;
  const fast_top& t = tops[index];
  if (!plain_literal(*t.end) || (t.nest->kind != kind_never && !plain_literal(*t.nest)))
    return 0;
  const void* at = std::memchr(text, '\n', static_cast<std::size_t>(bound));
  if (at == nullptr) return 0;
  const std::ptrdiff_t nl = static_cast<const unsigned char*>(at) - text;
  if (std::memchr(text, '\r', static_cast<std::size_t>(nl)) != nullptr) return 0;
  const situation& s = current_situation();
  std::ptrdiff_t k = 0, len = 0;
  for (;; ++k) {
    if (k == nl) return 0;
    if (!s.stop[text[k]]) continue;
    if (fast_match(*t.end, text + k, &len)) break;
    if (fast_match(*t.nest, text + k, &len)) return 0;
  }
  for (std::ptrdiff_t i = k + len; i < nl; ++i) {
    const unsigned char c = text[i];
    if (!is_white(c) || plan.base_may[c] || plan.step_may[c] || plan.slot_of[c]) return 0;
  }
  ++entry->lines;
  ++entry->comments;
  if (count_code) ++entry->code;
  count_code = false;
  index = 0;
  at_start = 0;
  at_line_start = 0;
  last_length = 0;
  return nl + 1;
}

// Whether the lines inside the alternative region on top of the stack can
// be counted by alt_lines: its mode's first line pair opens anywhere (the
// empty pattern) and ends at the newline or at other bytes, its escapes
// close at once, and every marker but the escapes bound to a line's start
// can begin only at bytes known beforehand; those bytes go to `alt_stop`.
bool plan_alt(const situation& s, const fast_mode& fm, const fast_top& t) {
  unsigned char* stop = s.alt_stop;
  std::memset(stop, 0, sizeof s.alt_stop);
  const std::vector<fast_entry>& lines = fm.lists[list_line].entries;
  if (lines.empty() || lines[0].start.kind != kind_empty || lines[0].pair->nestable) return false;
  const fast_marker& end = lines[0].end;
  if (end.kind == kind_byte ? end.text[0] != '\n'
                            : end.kind != kind_one_byte ||
                                  !end.info->first[static_cast<unsigned char>('\n')])
    return false;
  const auto anywhere = [&](const fast_marker& f) {
    return f.kind == kind_never || (f.type == pos_any && add_first_bytes(stop, f));
  };
  if (!anywhere(*t.end) || !anywhere(*t.nest)) return false;
  for (list_id id : {list_comment, list_ignore}) {
    for (const fast_entry& e : fm.lists[id].entries) {
      if (!anywhere(e.start)) return false;
    }
  }
  for (const fast_entry& e : alternates.entries) {
    if (!anywhere(e.start)) return false;
  }
  for (const fast_entry& e : fm.lists[list_escape].entries) {
    if (e.end.kind != kind_empty) return false;
    if (e.start.type != pos_line_start && !anywhere(e.start)) return false;
  }
  // A marker that may begin at a newline would act on blank lines.
  if (stop[static_cast<unsigned char>('\n')]) return false;
  if (end.kind == kind_one_byte && !add_first_bytes(stop, end)) return false;
  stop[static_cast<unsigned char>('\r')] = 1;
  stop[static_cast<unsigned char>('\n')] = 0;
  return true;
}

// plan_alt for the situation `s` of the alternative region on top of the
// stack, worked out when first needed: whether its lines can be counted.
bool alt_planned(const situation& s, const fast_mode& fm) {
  if (s.alt_ready == 0) s.alt_ready = plan_alt(s, fm, tops[index]) ? 1 : -1;
  return s.alt_ready > 0;
}

// Whether the first step of the alternative mode's line pair at `from`,
// a line's first byte or where the region opened, leaves the bytes before
// `stop` to the pair: an escape bound to the line's start that matches
// there (*escaped) must not take the stop byte. The line is cut behind
// its newline.
bool line_start_escape_fits(const fast_mode& inner, const unsigned char* text,
                            std::ptrdiff_t from, std::ptrdiff_t stop, bool* escaped) {
  *escaped = false;
  at_line_start = 1;
  column = from + 1;
  field = 1;
  bool taken = true;
  for (const fast_entry& e : inner.lists[list_escape].entries) {
    std::ptrdiff_t len = 0;
    if (e.start.type != pos_line_start || !fast_match(e.start, text + from, &len)) continue;
    *escaped = true;
    taken = from + len <= stop;
    break;
  }
  return taken;
}

// Whether, on the line cut behind its newline at nl, the first byte of
// alt_stop at `stop` ends the line pair of the alternative region on top
// of the stack and then the region itself, whose end takes the rest of the
// line up to the newline, and whether the region lies on a line region of
// the first mode on the base, which then closes at the newline with no
// code left to count: the stack is at its base again.
bool alt_closing_line(const fast_mode& fm, const unsigned char* text, std::ptrdiff_t stop,
                      std::ptrdiff_t nl) {
  if (index != 2 || state[1].type != region_line) return false;
  const fast_mode* first = fast_mode_of(temp_descr->mode);
  if (first == nullptr || first->fused.ready <= 0 ||
      state[1].end_marker != &first->fused.line->pair->end)
    return false;
  std::ptrdiff_t len = 0;
  at_start = 0;
  at_line_start = 0;
  column = stop + 1;
  if (!fast_match(fm.lists[list_line].entries[0].end, text + stop, &len)) return false;
  const fast_top& t = tops[index];
  return fast_match(*t.end, text + stop, &len) && stop + len == nl;
}

// The line where the line region of the first mode, on the base, opens
// the alternative region of `e` at a stop byte, the start marker ending at
// `from`, on the line cut behind its newline at nl. The region's step at
// `from` opens its mode's line pair (see plan_alt), whose first step may
// open an escape bound to the line's start; the pair then runs to the
// newline, where it closes and the region stays open
// (line_in_alternative), or to a byte that ends it and the region with the
// rest of the line (line_counted; see alt_closing_line). The region may
// also end at `from` itself, with the rest of the line. Either way the line
// counts once, as code, when the line region below closes. Anything else
// leaves the stack as it was (line_left).
line_outcome alt_opening_line(const fast_mode& fm, const fast_entry& e, const unsigned char* text,
                              std::ptrdiff_t from, std::ptrdiff_t nl) {
  if (index != 0 || e.next_mode == nullptr || &fm != fast_mode_of(temp_descr->mode))
    return line_left;
  open_region(region_line, fm.fused.line->pair, fm.fused.line);
  set_mode(e.next_mode);
  open_region(region_alternative, e.pair, &e);
  const fast_mode& inner = *fast_current;
  const situation& s = current_situation();
  line_outcome o = line_left;
  if (alt_planned(s, inner)) {
    std::ptrdiff_t k = from;
    while (k < nl && !s.alt_stop[text[k]]) ++k;
    if (k == from) {
      std::ptrdiff_t len = 0;
      column = from + 1;
      if (k == nl) {
        o = line_in_alternative;
      } else if (fast_match(*tops[index].end, text + from, &len) && from + len == nl) {
        o = line_counted;
      }
    } else {
      at_start = 0;
      bool escaped = false;
      const bool taken = line_start_escape_fits(inner, text, from, k, &escaped);
      at_line_start = 0;
      if (!taken) {
        o = line_left;
      } else if (k == nl) {
        o = line_in_alternative;
      } else if (alt_closing_line(inner, text, k, nl)) {
        o = line_counted;
      }
    }
  }
  if (o != line_in_alternative) {
    index = 0;
    set_mode(fm.mode);
  }
  return o;
}

// Counts the lines inside the alternative region on top of the stack, as
// the steps would: at each line's first byte the region opens its mode's
// line pair, whose first step may open an escape bound to the line's start
// (code, closed at once), and the line ends at its newline, code when code
// was seen. Stops at the first line that holds a byte of alt_stop, or is
// not whole; returns the bytes of the lines counted.
std::ptrdiff_t alt_lines(unsigned char* text, std::ptrdiff_t bound) {
  const situation& s = current_situation();
  const fast_mode& fm = fast_modes[fast_current - fast_modes.data()];
  if (!alt_planned(s, fm)) return 0;
  uint64_t lines = 0, code = 0;
  std::ptrdiff_t p = 0;
  while (p < bound) {
    if (text[p] == '\n') {
      // The line pair ends where it opens.
      ++lines;
      code += count_code != 0;
      count_code = 0;
      ++p;
      continue;
    }
    bool solid = false;
    std::ptrdiff_t nl = p;
    while (nl < bound && text[nl] != '\n' && !s.alt_stop[text[nl]]) {
      solid = solid || !is_white(text[nl]);
      ++nl;
    }
    if (nl >= bound) break;
    // The line closes the region when its first byte of alt_stop ends the
    // line pair and the region there, the region's end taking the rest of
    // the line (see alt_closing_line).
    const std::ptrdiff_t stop = nl;
    if (text[stop] != '\n') {
      const void* at = std::memchr(text + stop, '\n', static_cast<std::size_t>(bound - stop));
      if (at == nullptr) break;
      nl = static_cast<const unsigned char*>(at) - text;
    }
    // The escapes bound to the line's start, tried on the line cut behind
    // its newline; one that would take the newline or the stop byte leaves
    // the line.
    const unsigned char kept = text[nl + 1];
    text[nl + 1] = 0;
    at_start = 1;
    bool escaped = false;
    const bool taken = stop == p || line_start_escape_fits(fm, text, p, stop, &escaped);
    const bool closes = taken && stop != nl && alt_closing_line(fm, text, stop, nl);
    text[nl + 1] = kept;
    if (!taken || (stop != nl && !closes)) break;
    ++lines;
    // A line pair that ends at the stop byte first counts what it saw.
    code += count_code != 0 || (stop > p && (escaped || solid));
    count_code = 0;
    p = nl + 1;
    if (closes) {
      set_mode(temp_descr->mode);
      index = 0;
      break;
    }
  }
  entry->lines += lines;
  entry->code += code;
  at_start = 0;
  at_line_start = 0;
  last_length = 0;
  return p;
}

std::size_t fused_lines(unsigned char* text, std::size_t length) {
#if defined(__SSE2__)
  if (debug || fast_current == nullptr || cont_on_next) return 0;
  const alt_mode* m = fast_current->mode;
  if (m->cont_next != nullptr || m->cont_prev != nullptr || m->view != nullptr) return 0;
  const std::ptrdiff_t bound = static_cast<std::ptrdiff_t>(length);
  std::ptrdiff_t done = 0;
  for (;;) {
    if (index == 0) {
      done += static_cast<std::ptrdiff_t>(
          fused_code_lines(fast_modes[fast_current - fast_modes.data()], text + done, bound - done));
      // A line that ended inside a comment: its lines follow at once.
      if (index == 0 || done == bound) break;
    }
    if (state[index].type == region_alternative) {
      const std::ptrdiff_t n = alt_lines(text + done, bound - done);
      done += n;
      // The region closed on its last line: the lines after it follow.
      if (index != 0 || n == 0 || done == bound) break;
      continue;
    }
    if (state[index].type != region_comment) break;
    done += static_cast<std::ptrdiff_t>(fused_comment_lines(text + done, bound - done));
    if (done == bound) break;
    const std::ptrdiff_t end_line = comment_end_line(text + done, bound - done);
    if (end_line == 0) break;
    done += end_line;
  }
  return static_cast<std::size_t>(done);
#else
  (void)text;
  (void)length;
  return 0;
#endif
}

}  // namespace count_scan

int count_set_vector_width(int bits) {
  count_scan::lexer_width = count_scan::pick_width(bits);
  return count_scan::lexer_width;
}

namespace count_scan {

void report_stall() {
  if (stall_reported) return;
  stall_reported = true;
  std::fprintf(stderr, "Markers that match the empty string stall the scan of %s at line %lld\n",
               entry->name, as_signed(entry->lines));
}

template <bool Fast>
void scan(unsigned char* text) {
  std::ptrdiff_t i = start;
  std::ptrdiff_t stall_at = -1;  // the offset of the steps being counted
  int stall_steps = 0;
  std::ptrdiff_t arrival_index = 0;  // the stack and the mode when the scan
  alt_mode* arrival_mode = mode;     // came to that offset
  while (i < limit) {
    if (Fast && last_length == 0) {
      const situation& s = current_situation();
      if (s.skippable && (!at_start || !s.needs_start) &&
          (!at_line_start || !s.needs_line_start)) {
        const std::ptrdiff_t j = skip_run(s, text, i);
        if (j != i) {
          // What the steps passed over would have done to the flags.
          i = j;
          at_start = false;
          at_line_start = false;
          if (i >= limit) break;
        }
      }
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
    } else if (!take_step<Fast>(text, i)) {
      ++stall_steps;
    } else if (Fast && index == 0 && last_length != 0 && stall_steps < stall_limit) {
      // The base's next step could only be the pending skip: taken at once.
      i += last_length;
      last_length = 0;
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

// What the fast path worked out for a description (its lists, the plans
// made from them, the situations met), kept for its next file: the model
// stays as it is for the run (count_forget drops it all).
struct kept_set {
  const description* descr;
  std::vector<fast_mode> modes;
  fast_list alternates;
  std::vector<situation> situations;
  std::ptrdiff_t last_of_kind[6];
};
std::vector<kept_set> kept_sets;
const description* in_force = nullptr;  // the description of the globals' set

// Empties the globals that hold the set in force.
void clear_fast_set() {
  fast_modes.clear();
  situations.clear();
  alternates.entries.clear();
  std::memset(alternates.may, 0, sizeof alternates.may);
  for (std::ptrdiff_t& k : last_of_kind) k = -1;
}

// Puts the set of `d` in force when one is kept; otherwise empties the
// globals for a new one and returns false. Moving the vectors keeps every
// pointer into their elements.
bool take_kept(const description* d) {
  if (in_force == d && d != nullptr) return true;
  if (in_force != nullptr) {
    kept_set k{in_force, std::move(fast_modes), std::move(alternates), std::move(situations), {}};
    std::memcpy(k.last_of_kind, last_of_kind, sizeof last_of_kind);
    kept_sets.push_back(std::move(k));
  }
  in_force = d;
  clear_fast_set();
  for (auto it = kept_sets.begin(); it != kept_sets.end(); ++it) {
    if (it->descr != d) continue;
    fast_modes = std::move(it->modes);
    alternates = std::move(it->alternates);
    situations = std::move(it->situations);
    std::memcpy(last_of_kind, it->last_of_kind, sizeof last_of_kind);
    kept_sets.erase(it);
    return true;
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
  tops[0] = fast_top{&never_marker, &never_marker, nullptr, -1, nullptr};
  index = 0;
  fast_current = nullptr;
  if (count_fast_paths() && take_kept(descr_chosen)) {
    fast_current = &fast_modes[0];
  } else if (count_fast_paths()) {
    // Built whole before any pointer into them is taken.
    std::size_t modes = 0;
    for (const alt_mode* m = mode; m != nullptr; m = m->next) ++modes;
    fast_modes.resize(modes);
    std::size_t k = 0;
    for (alt_mode* m = mode; m != nullptr; m = m->next, ++k) {
      fast_mode& f = fast_modes[k];
      f.mode = m;
      build_list(f.lists[list_comment], m->comment, nullptr);
      build_list(f.lists[list_ignore], m->ignore, nullptr);
      build_list(f.lists[list_escape], m->escape, nullptr);
      build_list(f.lists[list_line], m->line, nullptr);
      build_list(alternates, m->alternate, m->next, true);
    }
    fast_current = &fast_modes[0];
  }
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
  if (fast_current != nullptr) {
    scan<true>(text);
  } else {
    scan<false>(text);
  }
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

std::size_t classify_lines(unsigned char* text, std::size_t length) {
  return count_scan::fused_lines(text, length);
}

void classify_end() { count_scan::end_file(); }

void count_forget() {
  count_scan::kept_sets.clear();
  count_scan::in_force = nullptr;
  count_scan::clear_fast_set();
  count_scan::fast_current = nullptr;
}
