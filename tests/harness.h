// tests/harness.h -- end-to-end tests: run the built velto as a user would.
//
// Every run gets a fresh temporary working directory holding only the files
// its case gives (and, unless told otherwise, the shipped profile as
// velto.pro), a clean environment holding only the variables the case sets
// (no VELTO, no DPATH, no PATH; the sanitizers' *_OPTIONS pass through), and
// the case's text on standard input. The binary is VELTO_BINARY, set by
// tests/CMakeLists.txt, unless the case names another (an installed copy);
// argv[0] is its path unless the case sets one. A case may also run a
// shell command in the directory first (git init, links, modes).
//
// A test file is a table of cases and one loop:
//
//   #include "harness.h"
//   const e2e_case cases[] = {
//       {"names from a file",
//        {.args = {"-i", "names"}, .files = {{"names", "a.c\n"}, {"a.c", ""}}},
//        {.err = banner + processing + counting("a.c"),
//         .out_has = {heading, "\n   Total Number of Files: 1\n"}}},
//       {"no names at all",
//        {.args = {"-i", "names"}, .files = {{"names", ""}}},
//        {.out = heading + totals(0, 0, 0, 0), .err = banner + processing}},
//   };
//   TEST(my_topic, runs) { for (const e2e_case& c : cases) check_case(c); }
//
// Fields left out of a velto_expect are not checked, except the exit code,
// which is 0 unless given. Anything the table cannot say is checked on the
// result of run_velto:
//   velto_result r = run_velto({.args = {"-o", "out"}});
//   EXPECT_EQ(r.file("out"), heading + totals(0, 0, 0, 0));
//
// "{dir}" in arguments, environment values and every expected text stands
// for the absolute path of the working directory.
#ifndef VELTO_TESTS_HARNESS_H_
#define VELTO_TESTS_HARNESS_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using text_pairs = std::vector<std::pair<std::string, std::string>>;

// What one run is given. Aggregate: write it with designated initializers,
// in this order.
struct velto_run {
  std::vector<std::string> args{};  // argv[1...]
  text_pairs files{};  // {relative path, contents}; parents are made; a path
                       // ending in '/' makes an (empty) directory
  text_pairs env{};    // {name, value}: the whole environment of the run
  std::string input{};  // standard input (a file, so reads see its end)
  bool profile = true;  // copy the shipped velto.pro in, unless `files`
                        // already holds a velto.pro
  std::optional<std::string> argv0{};  // argv[0]; the binary's path if unset
  std::string stdout_to{};  // "": captured; "closed": descriptor 1 closed;
                          // otherwise a path opened for writing (/dev/full)
  std::vector<std::pair<std::string, unsigned>> modes{};  // {path, mode}, set
                                                           // after `files`
  bool unprivileged = false;  // run as nobody (through setpriv when the
                              // tests run as root), so that modes hold
  std::vector<std::string> fifos{};  // FIFOs made (parents too); nothing
                                     // writes to them
  std::string setup{};    // a shell command run in the working directory
                          // once its files are made, before velto; a
                          // failure fails the case
  std::string binary{};   // the program to run ("{dir}" allowed); "" for
                          // VELTO_BINARY
};

// What one run did. Owns the working directory, which goes with it.
class velto_result {
 public:
  int code = -1;    // exit code; 128 + the signal when killed by one
  std::string out;  // standard output (empty unless captured)
  std::string err;  // standard error
  std::filesystem::path dir;  // the working directory

  // Contents of `path` (relative to dir) after the run; nullopt when absent.
  std::optional<std::string> file(const std::string& path) const;

  velto_result() = default;
  velto_result(velto_result&& other) noexcept;
  velto_result& operator=(velto_result&&) = delete;
  velto_result(const velto_result&) = delete;
  ~velto_result();

 private:
  friend velto_result run_velto(const velto_run& run);
  std::filesystem::path root_;  // holds dir and the captured streams
};

// Runs velto once as `run` says and waits for it.
velto_result run_velto(const velto_run& run);

// What a run must do. Unset parts are not checked.
struct velto_expect {
  int code = 0;                     // exit code
  std::optional<std::string> out{};  // standard output, exactly
  std::optional<std::string> err{};  // standard error, exactly
  std::vector<std::string> out_has{};  // pieces standard output holds, in order
  std::vector<std::string> err_has{};  // pieces standard error holds, in order
  text_pairs files{};                // files that exist with exactly this text
  std::vector<std::string> absent{};  // files that must not exist
};

// Runs `run` and checks every part of `want`, each as a test failure of its
// own that shows both texts.
void check_run(const velto_run& run, const velto_expect& want);

// One row of a table: a name for the failure messages, a run, its results.
struct e2e_case {
  std::string name{};
  velto_run run{};
  velto_expect want{};
};

// check_run under a trace naming the case.
void check_case(const e2e_case& c);

// The texts velto writes, for building expectations. Inline, so that a
// test file's own constants built from them see them initialized.
// The four banner lines (standard error).
inline const std::string banner =
    "\nVELTO Source Line Counter\n"
    "    Counts physical lines, comment lines and code lines.\n"
    "    Compiled for OS/2.  VELTO Version 4.2.\n"
    "    A single argument ? lists the options.\n";
// Then the profile is read (standard error).
inline const std::string processing = "\nProcessing language description file.\n";
// The heading of the full detailed report (output).
inline const std::string heading = "Detailed VELTO Report\n";
// The three prompt pieces, written once before the first "Filename: ".
inline const std::string prompts =
    "\nEnter file name (\"wildcard\" characters are allowed).\n"
    "Pressing enter without typing a file name will start the summary "
    "report.\n";
std::string usage(const std::string& name = "velto");  // the usage text
std::string filename_prompts(int n);   // "Filename: " n times
std::string counting(const std::string& name);  // "Counting source lines in ..."
std::string no_files(const std::string& name);  // "No files found matching ..."
// The totals block of the full detailed report.
std::string totals(uint64_t files, uint64_t lines, uint64_t comments,
                   uint64_t code);

#endif  // VELTO_TESTS_HARNESS_H_
