// count/count.h -- marker matching and per-file counting.
//
// Counting one file (count_file) reads the language model and the plans
// worked out once per description, and writes only its own counting
// context and the file's sym_list entry (besides the file's trace on
// standard output and its messages on the context's error stream): two
// files may be counted at once on two threads, each with a context of its
// own; the plans are built under a lock the first time a description is
// met.
// count_forget must not run while any file is counted. record_count adds the
// file to the run's totals and writes its report line, so it runs on one
// thread at a time.
#ifndef VELTO_COUNT_COUNT_H_
#define VELTO_COUNT_COUNT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "profile/profile.h"
#include "regex/regex.h"
#include "velto/global.h"

struct count_line_memo;  // count/detail/context.h

// Where the scan point stands, as position markers see it, and the
// machine's scratch of the counter that scans.
struct scan_point {
  int32_t at_start = 0;             // first scan point of a line not continued
  int32_t at_line_start = 0;        // first step inside a just-opened line region
  std::ptrdiff_t column = 0;        // offset of the scan point plus 1
  std::ptrdiff_t field = 0;         // number of the field beginning here, 0: none
  re_scratch_t* scratch = nullptr;  // the machine's state for this counter
  // The line the scan points are in, while the fast paths scan one, and
  // the counter's memos of its markers' searches there (line_search).
  const unsigned char* line = nullptr;
  uint64_t line_id = 0;  // changes with every line scanned
  count_line_memo* memos = nullptr;
};

// Line-level match of `marker` over the whole line `string`: the offset just
// past the text matched, or -1. The search's state goes to `scratch`.
std::ptrdiff_t unanchored_match(re_scratch_t* scratch, const unsigned char* string,
                                const sym_marker* marker);

// Scan-point match at `string` (a pointer into the line) with the scan
// point `at`: 1 when the marker's position rule holds and its expression
// matches there, with the length of the match stored through `length`; 0
// otherwise. A null marker never matches.
int32_t anchored_match(const scan_point& at, const unsigned char* string, const sym_marker* marker,
                       std::ptrdiff_t* length);

// The state of one counter: the region stack, the mode in force, the scan
// point, the machine's scratch and the read buffer. Made by
// make_count_context, used for one file at a time and reused for the next,
// never shared between threads. Layout in count/detail/context.h.
struct count_context;
struct count_context_deleter {
  void operator()(count_context* c) const;
};
using count_context_ptr = std::unique_ptr<count_context, count_context_deleter>;
count_context_ptr make_count_context();

// Where the warnings of the files that `ctx` counts go from now on:
// standard error unless set here. The trace stays on standard output.
void set_count_errors(count_context& ctx, std::FILE* err);

// What count_file did with a file.
enum count_outcome {
  count_counted,      // a description took it; its lines are counted
  count_undescribed,  // no description takes it ("No language description
                      // ..." is written); nothing is counted
  count_not_a_file,   // it is no longer a regular file (a FIFO put in its
                      // place): "No files found matching the name %s" is
                      // written, and nothing is read
};

// Counts the file of `item` with `ctx`: chooses its description,
// classifies every line and sets the entry's counts; the trace goes to
// standard output, the file's warnings to the context's error stream
// (set_count_errors). The file is opened without waiting, so that a FIFO
// cannot block the run. Ends the run with exit_source when the file cannot
// be opened.
count_outcome count_file(sym_list* item, count_context& ctx);

// count_file in two halves, for a name not yet looked at. open_regular_file
// opens the file `name` as count_file opens it and answers its descriptor
// and size when it is a regular file; descriptor -1, with nothing written,
// otherwise. count_regular_file counts the file of `item` so opened, and
// closes it.
struct regular_file {
  int fd = -1;
  std::int64_t size = -1;  // when it was opened; -1 when not known
};
regular_file open_regular_file(const char* name);
count_outcome count_regular_file(sym_list* item, regular_file file, count_context& ctx);

// The description that counts the file `name`, chosen by its extension or
// the one -l names, as count_file chooses it; nullptr when none does.
// Kept in `ctx` for each extension met.
const description* count_description_of(count_context& ctx, const char* name);

// count_file, then adds the file to the totals and writes its report line,
// and returns true; false, with neither, when it is not a file.
bool record_count(sym_list* item, count_context& ctx);

// The second half of record_count, for a file that count_file has counted
// with `outcome`: the totals and the report line, and true; false, with
// neither, when it is not a file.
bool record_counted(sym_list* item, count_outcome outcome);

// record_count with a context of its own, made for the file.
bool record_count(sym_list* item);

// The ways lines are counted, slowest first. Each counts every line exactly
// as the plain step tables do; a faster one takes the lines it can and
// leaves the others to the one below it.
enum count_path : int {
  path_plain,         // every step through the plain step tables
  path_steps,         // steps with described markers, runs of bytes skipped
  path_lines,         // whole lines in one pass: code, comment and
                      // alternative lines stepped in place
  path_lexer_scalar,  // lines of code from 64-byte masks, plain C++
  path_lexer_avx2,    // the same masks from AVX2 compares
  path_lexer_avx512,  // the same masks from AVX-512 compares
  path_count,
};

// The path's name, as tests and benchmarks print it.
const char* count_path_name(count_path path);

// Whether this machine can run `path`.
bool count_path_available(count_path path);

// The fastest path this machine runs, the one counting uses by default.
count_path count_best_path();

// Tests and benchmarks only: counting uses no path faster than `path` from
// the next file on. False, changing nothing, when the machine cannot run
// it. count_force_path(count_best_path()) restores the default.
bool count_force_path(count_path path);

// What counting works out for a description is kept for the run, since
// the model does not change. Tests and fuzz targets that change or free a
// model call this first, while nothing is being counted.
void count_forget();

// Tests and fuzz targets only: the steps that the searches of markers with
// a back reference may take in one file (0: the default), from the next
// file on; and the number of files counted so far in which that budget
// cut a search (each of which drew a warning).
void count_set_back_reference_budget(uint64_t steps);
uint64_t count_back_reference_cuts();

#endif  // VELTO_COUNT_COUNT_H_
