// count/detail/context.h -- the state of one counter (count_context):
// everything the scan of a file changes. The stepper (step.cpp) and the
// paths that count whole lines (fused.cpp, regions.cpp) are its member
// functions; they read the description's plan and write nothing else.
// Private to count/.
#ifndef VELTO_COUNT_DETAIL_CONTEXT_H_
#define VELTO_COUNT_DETAIL_CONTEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "count/count.h"
#include "count/detail/plan.h"
#include "count/scan.h"

namespace count_detail {

// A trace line on standard output when `debug` is set. A template, so that
// the test of `debug` is inlined into the scan and costs nothing else.
template <typename... Args>
inline void trace(const char* format, Args... args) {
  if (debug) std::printf(format, args...);
}
inline void trace(const char* text) {
  if (debug) std::fputs(text, stdout);
}

// The end of the bytes that may be loaded behind text[0, bound) by the
// paths that count whole lines: the NUL at text[bound] and the 16 bytes
// after it.
inline std::ptrdiff_t readable_end(std::ptrdiff_t bound) { return bound + 1 + 16; }

inline long long as_signed(uint64_t n) { return static_cast<long long>(n); }
inline long long as_signed(std::ptrdiff_t n) { return static_cast<long long>(n); }

// The fast path's view of one entry of the region stack.
struct fast_top {
  const fast_marker* end;
  const fast_marker* nest;
  const fast_entry* from;           // the pair that opened it; null: the base
  std::ptrdiff_t situation;         // its situation while `situation_mode`
  const fast_mode* situation_mode;  // is in force
};

// What fused_line did with the line at hand.
enum line_outcome {
  line_left,            // untouched, for the per-line scan
  line_counted,         // counted, the stack at its base again
  line_in_comment,      // counted, ending inside a comment region now on the stack
  line_in_alternative,  // counted, ending inside an alternative region
  line_goes_on,         // an alternative region opened and closed: the line
                        // region goes on (alt_opening_line only)
};

// Lines counted in one pass, added to the file's entry when the pass ends.
struct fused_tally {
  uint64_t lines = 0, comments = 0, code = 0;
  int32_t seen = 0;  // code seen, to be credited when the line region closes
  // The lexer's last line opened a block comment that runs past it: from
  // the base (opened_by_base), or from the line region (opened_in_line).
  int8_t opened = 0;
};
constexpr int8_t opened_by_base = 1, opened_in_line = 2;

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

struct kernel;
using lexer_run = std::ptrdiff_t (*)(const fused_plan& plan, const unsigned char* text,
                                     std::ptrdiff_t p, std::ptrdiff_t bound,
                                     std::ptrdiff_t readable, struct fused_tally& t);
using comment_run = std::ptrdiff_t (*)(const situation& s, const unsigned char* text,
                                       std::ptrdiff_t bound, std::ptrdiff_t readable,
                                       uint64_t* lines, bool* ends);

}  // namespace count_detail

// The steps that the searches of markers with a back reference may take
// together in one file: such searches have no memo, and one that
// backtracks without end would hang the run. A file's searches of such
// markers in ordinary code take a few thousand steps.
constexpr uint64_t default_back_reference_budget = uint64_t{1} << 28;
uint64_t back_reference_budget();

// The memo of one marker's searches in the line being scanned: a scratch
// of its own, and the line it learnt from.
struct count_line_memo {
  re_scratch_t* scratch = nullptr;
  uint64_t line_id = 0;
};

// One counter's state. begin_file sets it up for a file; the buffers and
// the stack keep their room from file to file.
struct count_context {
  using fast_top = count_detail::fast_top;
  using fast_mode = count_detail::fast_mode;
  using fast_entry = count_detail::fast_entry;
  using situation = count_detail::situation;
  using description_plan = count_detail::description_plan;

  count_context();
  ~count_context();
  count_context(const count_context&) = delete;
  count_context& operator=(const count_context&) = delete;

  // --- per file ---------------------------------------------------------
  // The region stack, entry 0 the base; `tops` runs beside it with the
  // fast path's view of each entry's markers.
  std::vector<state_entry> state;
  std::vector<fast_top> tops;
  std::ptrdiff_t index = 0;                      // top entry
  description* temp_descr = nullptr;             // the file's description
  alt_mode* mode = nullptr;                      // the mode in force
  int32_t count_code = 0;                        // code seen since a line region was counted
  int32_t cont_on_next = 0;                      // the line before continues on this one
  uint64_t coded_line = 0;                       // the line last counted as code (from 1),
  uint64_t coded_root = 0;                       // in this line region of the base
  uint64_t root_serial = 0;                      // regions opened on the base so far
  std::ptrdiff_t last_length = 0;                // pending skip
  sym_list* entry = nullptr;                     // the file's counts
  bool stall_reported = false;                   // the stall warning is written once a file
  bool scan_fields = false;                      // `field` is kept up at every step
  count_path ceiling = path_plain;               // the fastest path this file may take
  const count_detail::kernel* kernel = nullptr;  // the lexer's kernel at the
                                                 // ceiling; null below the lexers
  // The plan of the file's description and the mode in force in it;
  // both null on the plain path.
  const description_plan* plan = nullptr;
  const fast_mode* fast_current = nullptr;
  scan_point sp;  // the scan point, with the machine's scratch
  // Where the file's warnings go: standard error unless the owner of the
  // context points it elsewhere.
  std::FILE* err = stderr;
  // The line memos of the plan's markers (sp.memos points here), and the
  // number of lines scanned so far, which names the line of sp.line.
  std::vector<count_line_memo> memos;
  uint64_t lines_scanned = 0;
  // The steps left in the file to the searches of markers with a back
  // reference, shared by sp.scratch and the memos' scratches; renewed at
  // each file's start and end.
  re_budget budget{0, nullptr};

  // --- per line ---------------------------------------------------------
  std::ptrdiff_t start = 0;        // first offset to scan
  std::ptrdiff_t end = -1;         // last offset to scan
  std::ptrdiff_t limit = 0;        // one past the last offset the scan can
                                   // reach; text[limit] is always NUL
  std::ptrdiff_t field_pos = 0;    // field cursor: offsets up to here seen,
  std::ptrdiff_t field_count = 1;  // holding this many field beginnings
  bool field_starts_ready = false;
  std::ptrdiff_t field_starts[count_detail::field_room];  // offset of field n, or -1

  // The read buffer (record.cpp), kept from file to file.
  std::vector<unsigned char> block;
  // The descriptions chosen so far for each extension (with its dot, as
  // extension_of gives it), while `descr` is chosen_for.
  std::vector<std::pair<std::string, description*>> chosen;
  const description* chosen_for = nullptr;
  description* description_of(const std::string& ext);
  // The plans met so far, while count_detail::plan_generation() is
  // plans_of: plan_for takes a lock that every counter shares, and asked
  // for every file it made the workers of a run wait for one another.
  std::vector<std::pair<const description*, const description_plan*>> plans;
  unsigned plans_of = 0;
  const description_plan& plan_of(const description* d);

  // --- the stepper (step.cpp) ------------------------------------------
  void begin_file(description* chosen, sym_list* item, const description_plan* p);
  // Classifies one line. text[length] is NUL and text holds no NUL before
  // it; the newline, when the line has one, is text[length - 1]. The text
  // may be changed (the view cuts it). The 16 bytes behind text[length]
  // must be readable.
  void line(unsigned char* text, std::size_t length);
  // Closes every region still open at the end of the file, innermost
  // first, with the end-of-file message of its kind on `err`.
  void end_file();

  template <bool Fast>
  void scan(unsigned char* text);
  template <bool Fast>
  bool take_step(const unsigned char* text, std::ptrdiff_t& i);
  void report_stall();
  void report_budget_cut();
  void open_region(region_kind kind, const sym_pair* pair, const fast_entry* fast);
  void close_region() { --index; }
  void set_mode(alt_mode* m);
  std::ptrdiff_t field_at(const unsigned char* text, std::ptrdiff_t i);
  void find_field_starts(const unsigned char* text);
  std::ptrdiff_t skip_run(const situation& s, const unsigned char* text, std::ptrdiff_t i);
  void advance(const unsigned char* text, std::ptrdiff_t& i);
  bool counted_already();
  void enter_comment(sym_pair* pair, const fast_entry* found, std::ptrdiff_t& i,
                     std::ptrdiff_t length);
  void enter_coded(region_kind kind, sym_pair* pair, const fast_entry* found, std::ptrdiff_t& i,
                   std::ptrdiff_t length);
  void enter_line(sym_pair* pair, const fast_entry* found, std::ptrdiff_t i);
  template <bool Fast>
  sym_pair* starts(count_detail::list_id id, const unsigned char* here, std::ptrdiff_t* length,
                   const fast_entry** found);
  template <bool Fast>
  sym_pair* starts_alternate(const unsigned char* here, alt_mode** new_mode, std::ptrdiff_t* length,
                             const fast_entry** found);
  template <bool Fast>
  bool ends_here(const unsigned char* here, std::ptrdiff_t* length);
  template <bool Fast>
  bool nests_here(const unsigned char* here, std::ptrdiff_t* length);

  // The situation of the top entry with the mode in force.
  const situation& current_situation() {
    fast_top& t = tops[index];
    if (t.situation_mode != fast_current) {
      t.situation =
          (t.from != nullptr ? t.from->situations : plan->base_situations) + fast_current->ordinal;
      t.situation_mode = fast_current;
    }
    return plan->situations[t.situation];
  }

  // --- whole lines (select.cpp, fused.cpp, regions.cpp) -----------------
  // Counts the whole lines at the front of text[0, length), as line()
  // would one by one, as far as the state and the path allow. Returns the
  // bytes of the lines counted; 0 when none. text[0, length) holds no
  // NUL, text[length] is NUL, and the 16 bytes behind it must be
  // readable. Bytes are changed only for a moment.
  std::size_t lines(unsigned char* text, std::size_t length);

  std::size_t code_lines(const fast_mode& fm, unsigned char* text, std::ptrdiff_t bound,
                         count_detail::lexer_run lex);
  template <int N>
  std::size_t code_lines_of(const fast_mode& fm, unsigned char* text, std::ptrdiff_t bound,
                            count_detail::lexer_run lex);
  template <int N>
  count_detail::line_outcome fused_line(const fast_mode& fm, unsigned char* text, std::ptrdiff_t p,
                                        std::ptrdiff_t bound,
                                        const count_detail::stop_set<N>& needles,
                                        count_detail::fused_tally& t, std::ptrdiff_t* next);
  std::ptrdiff_t ignore_in_line(const fast_mode& fm, const fast_entry& e, const unsigned char* text,
                                std::ptrdiff_t i, std::ptrdiff_t nl);
  template <int N>
  std::ptrdiff_t ignore_steps(const fast_mode& fm, const fast_entry& e, const situation& s,
                              const unsigned char* text, std::ptrdiff_t i, std::ptrdiff_t nl);
  struct comment_walk {
    std::ptrdiff_t at;      // where its end matched; past the newline: still open
    std::ptrdiff_t length;  // the length of the end
    int32_t level;          // inner levels open when still open
  };
  bool comment_in_line(const fast_mode& fm, const fast_entry& e, const unsigned char* text,
                       std::ptrdiff_t i, std::ptrdiff_t nl, comment_walk* run);
  count_detail::probe_result probe_line_step(const fast_mode& fm, const unsigned char* here,
                                             std::ptrdiff_t* length, const fast_entry** found,
                                             bool comments);

  std::size_t comment_lines(unsigned char* text, std::ptrdiff_t bound,
                            count_detail::comment_run masks);
  template <int N>
  std::size_t comment_lines_of(const situation& s, const fast_top& t, unsigned char* text,
                               std::ptrdiff_t bound, bool one);
  std::ptrdiff_t comment_end_line(const unsigned char* text, std::ptrdiff_t bound);
  std::ptrdiff_t alt_lines(unsigned char* text, std::ptrdiff_t bound);
  template <typename Find>
  std::ptrdiff_t alt_lines_of(unsigned char* text, std::ptrdiff_t bound, const Find& find);
  count_detail::line_outcome alt_opening_line(const fast_mode& fm, const fast_entry& e,
                                              const unsigned char* text, std::ptrdiff_t from,
                                              std::ptrdiff_t nl, std::ptrdiff_t* resume);
  bool alt_closing_line(const fast_mode& fm, const unsigned char* text, std::ptrdiff_t stop,
                        std::ptrdiff_t nl, std::ptrdiff_t* after);
  template <typename Find>
  std::ptrdiff_t alt_pass_stops(const fast_mode& fm, const situation& s, const unsigned char* text,
                                std::ptrdiff_t k, std::ptrdiff_t nl, bool* solid, const Find& find);
  bool line_start_escape_fits(const fast_mode& inner, const unsigned char* text,
                              std::ptrdiff_t from, std::ptrdiff_t stop, bool* escaped);
  // In a comment that takes escapes (situation::escapes), the length of
  // the escape that opens at `here` and closes at once inside its line,
  // to be stepped over in place; 0 when none opens, -1 when one does that
  // the per-line scan must take.
  std::ptrdiff_t comment_escape(const situation& s, const unsigned char* here) {
    return s.escapes ? comment_escape_of(s, here) : 0;
  }
  std::ptrdiff_t comment_escape_of(const situation& s, const unsigned char* here);
  bool start_pair_opens(const fast_mode& fm, int32_t count, const unsigned char* at);
  // The scan points that follow are in the line at `text`, which does not
  // change while they are; nullptr: in no line the memos may learn from.
  void scan_line(const unsigned char* text) {
    sp.line = text;
    sp.line_id = ++lines_scanned;
  }
  // Ends a pass over whole lines: the scan-point flags and the pending
  // skip as after the last line's newline.
  void after_lines() {
    sp.at_start = 0;
    sp.at_line_start = 0;
    last_length = 0;
  }
};

#endif  // VELTO_COUNT_DETAIL_CONTEXT_H_
