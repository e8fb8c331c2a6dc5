// velto/global.h -- the settings and totals that the whole program shares.
// Every module of the program (not the library-like regex/, srchstr/ and
// dynarray/) includes this header. The variables live for the whole run;
// reset_globals() puts them back to their start values for tests.
#ifndef VELTO_VELTO_GLOBAL_H_
#define VELTO_VELTO_GLOBAL_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct DESCRIPTION;
using description = DESCRIPTION;

// One counted file. Made by build_list, counted by record_count, read by
// print_report; entries hang on `counts` in the order they were made and
// are never freed.
struct SYM_LIST {
  SYM_LIST* next;     // next entry of `counts`, nullptr at the end
  char* name;         // path: directory part as typed, then the stored name
  uint64_t lines;     // physical lines
  uint64_t comments;  // comment lines
  uint64_t code;      // code lines
};
using sym_list = SYM_LIST;

// Exit codes, the one place they are named.
enum exit_code : int {
  exit_done = 0,     // completed run, or the usage text asked for with '?'
  exit_setup = 1,    // options, driver files, output, engine internal error
  exit_profile = 2,  // a fault in the profile
  exit_memory = 3,   // memory exhausted
  exit_source = 4,   // a file to be counted cannot be opened
};

// Thrown by end_run and caught by main alone, which returns `code`.
struct run_end {
  exit_code code;
};

// Ends the run with `code`; the message has already been written.
[[noreturn]] void end_run(exit_code code);

// Returns when `pointer` is not null; otherwise writes "Insufficent memory"
// to standard error and ends the run with exit_memory.
void check_space(const void* pointer);

// Shared settings and totals.
extern int32_t detailed;         // a detailed report (a line per file)
extern int32_t brief;            // the detailed report is the brief form
extern description* descr;       // head of the language descriptions
extern sym_list* counts;         // head of every file entry of the run
extern sym_list* counts_tail;    // last entry of `counts`, for appending
extern std::FILE* output;        // report stream
extern std::string buffer;       // shared line buffer
extern uint64_t total_files;     // files counted against a description
extern uint64_t total_lines;     // physical lines over all files
extern uint64_t total_comments;  // comment lines over all files
extern uint64_t total_code;      // code lines over all files
extern int32_t skip_empty;       // -z: the template report leaves out the
                                 // blocks that selected no file

// Driver settings.
extern int32_t debug;                         // -DEBUG: echo and trace
extern std::string profile_fn;                // -p, "velto.pro" by default
extern std::optional<std::string> input_fn;   // -i; none: standard input
extern std::optional<std::string> output_fn;  // -o; none: standard output
extern std::optional<std::string> report_fn;  // -r; none: no template
extern std::optional<std::string> language;   // -l; none: by extension
extern int32_t threads;                       // -j; 0: not given (every processor)
extern int32_t all_files;  // -a: a walk of a `**` name keeps what git ignores
extern std::string filename;                  // the name being expanded

// The built-in default profile name.
inline constexpr const char* default_profile = "velto.pro";

// Installed data directory, searched last for the profile and templates:
// the one the build names, or (set at the start of a run) share/velto
// beside the bin/ directory that holds the executable.
extern std::string data_dir;

// Puts every variable above back to its start value.
void reset_globals();

#endif  // VELTO_VELTO_GLOBAL_H_
