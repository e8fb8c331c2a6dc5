// End-to-end tests of the driver: options, the order of a run, its
// streams, the lookups along DPATH and PATH, and exit codes. Files to count
// are empty, so nothing here depends on what the counter finds in them;
// where the counter writes to the report, only the driver's pieces of it
// are checked.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness.h"

namespace {

// Each test here feeds rows of a table to check_case, which runs the binary in a fresh directory
// and compares exit code, streams and files with what the row gives. The strings at the top come
// first because the tables below are built from them during static initialization, which goes in
// order within one file. Standard error shows how far a run came: the banner alone means it
// stopped before the profile was read, while started means that reading had begun. Two tests
// depart from the tables: the thread count loops over bad values, and the failed write needs
// bounds that a row cannot express.
const std::string started = banner + processing;
// The number is left off, so a check using this piece holds whatever total the report gives.
const std::string total_files_line = "\n   Total Number of Files: ";

// The report of an interactive run with the full detailed report that read
// `reads` lines (the last of them the end), apart from what the counter
// wrote between them.
std::vector<std::string> interactive(int reads) {
  // Heading, prompts and the first "Filename: " form one piece, so they must stand directly
  // together. The later prompts are pieces of their own, which lets the counter's lines fall
  // between them.
  std::vector<std::string> pieces{heading + prompts + "Filename: "};
  // Starts at 1 because the first prompt is already in the piece above. With reads = 3 it adds two
  // more, and each must be found behind the one before it.
  for (int i = 1; i < reads; ++i) pieces.push_back("Filename: ");
  pieces.push_back(total_files_line);
  return pieces;
}

// Reads the profile from the source tree so that a case can place it in a directory of its own,
// such as dp/velto.pro. Cases testing the search for the default name also set .profile = false,
// or the harness would put a copy in the working directory, where it is found first.
std::string shipped_profile() {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/velto.pro");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The whole output can be compared exactly here, since with no file named the counter has nothing
// to add: one prompt meets the end of input, then the totals are zero.
const std::string empty_run_out =
    heading + prompts + filename_prompts(1) + totals(0, 0, 0, 0);
// Serves both as an argument and as a line of names. At 100000 bytes it stays below the line limit
// of 1 << 20 bytes, so as a name it must draw the message for no match and not the one for a long
// line.
const std::string long_word(100000, 'x');
const std::string long_profile(100000, 'p');

// These runs are decided by their options. Where the expected error text has banner without
// processing, the run must stop before the profile is read. When both VELTO and the command line
// are wrong, the message names VELTO's option, which shows the order of reading. The echo row
// combines both sources: -db and -o out come from VELTO, -l java and -i names from the command
// line, and all four show in the settings. In the threads row 0012 is echoed as 12, so leading
// zeros are accepted.
const e2e_case option_cases[] = {
    {"? alone prints the usage and ends well, whatever VELTO holds",
     {.args = {"?"}, .env = {{"VELTO", "-bad"}}},
     {.code = 0, .out = "", .err = banner + usage()}},
    {"any single argument beginning with ?",
     {.args = {"?x"}}, {.code = 0, .out = "", .err = banner + usage()}},
    {"? with another argument is no option",
     {.args = {"?", "-d"}},
     {.code = 1, .out = "", .err = banner + "? is not a recognized option\n" + usage()}},
    {"-DB is not -db", {.args = {"-DB"}},
     {.code = 1, .out = "", .err = banner + "-DB is not a recognized option\n" + usage()}},
    {"-debug is not -DEBUG", {.args = {"-d", "-debug"}},
     {.code = 1, .out = "", .err = banner + "-debug is not a recognized option\n" + usage()}},
    {"VELTO ends with a value option",
     {.env = {{"VELTO", "-d -o"}}},
     {.code = 1, .out = "",
      .err = banner + "Missing ouput file name after option -o in environment variable VELTO\n" +
             usage()}},
    {"VELTO is read before the command line",
     {.args = {"-y"}, .env = {{"VELTO", "-x"}}},
     {.code = 1, .err = banner + "-x is not a recognized option in environment variable VELTO\n" +
                        usage()}},
    {"the command line lacks a value",
     {.args = {"-i", "names", "-r"}},
     {.code = 1, .err = banner + "Missing report template file name after option -r\n" + usage()}},
    {"the usage names the program by its cut file name",
     {.args = {"?"}, .argv0 = "/opt/tools/VELTOLONGNAME.EXE"},
     {.code = 0, .err = banner + usage("VELTOLON")}},
    {"an option error opens nothing",
     {.args = {"-o", "out", "-bad"}}, {.code = 1, .out = "", .absent = {"out"}}},
    {"an argument of any length",
     {.args = {long_word}},
     {.code = 1, .err = banner + long_word + " is not a recognized option\n" + usage()}},
    {"a VELTO value of any length",
     {.env = {{"VELTO", "-d  -p " + long_profile}}},
     {.code = 1, .out = "", .err = banner + "Unable to open profile " + long_profile + " for reading\n"}},
    {"VELTO of spaces only",
     {.env = {{"VELTO", "   "}}}, {.code = 0, .out = empty_run_out, .err = started}},
    {"-DEBUG echoes the settings as finally decided",
     {.args = {"-DEBUG", "-l", "java", "-i", "names"},
      .files = {{"names", ""}},
      .env = {{"VELTO", "-db -o out"}}},
     {.code = 0, .out = "",
      .err = banner +
             "Options selected:\n  Profile: velto.pro\n  No report template selected\n"
             "  Input: names\n  Output: out\n  Assume processing java source files\n"
             "  Brief Detailed report\n" +
             processing,
      .files = {{"out", ""}}}},
    {"the echo names the threads only when -j is given",
     {.args = {"-DEBUG", "-j", "0012", "-i", "names"}, .files = {{"names", ""}}},
     {.err = banner +
             "Options selected:\n  Profile: velto.pro\n  No report template selected\n"
             "  Input: names\n  Output: stdout\n  Full Detailed report\n  Threads: 12\n" +
             processing}},
};

// -j takes a whole number from 1 to 1024, written in decimal digits alone.
const char* const bad_threads[] = {"0", "1025", "-1", "+2", "2x", " 2", "", "99999999999"};

// The bad values lie just outside the range (0 and 1025), carry a sign, letter or space, or are
// too large for a 32-bit integer. The empty string is a value that is present but invalid, so it
// draws a different message from a -j with nothing after it.
TEST(driver, checks_the_number_of_threads) {
  for (const char* value : bad_threads) {
    // The value doubles as the case name, so a failure's trace tells which one it was. It is
    // expected back in the message exactly as given, including the leading space of " 2".
    check_case({value,
                {.args = {"-j", value}},
                {.code = 1,
                 .out = "",
                 .err = banner + value + " is not a valid number of threads after option -j\n" +
                        usage()}});
  }
  // The option is written -J here but the message says -j, so this row also covers the upper-case
  // spelling. Words taken from VELTO add the name of the variable to the message.
  check_case({"from VELTO",
              {.env = {{"VELTO", "-J 1k"}}},
              {.code = 1,
               .err = banner +
                      "1k is not a valid number of threads after option -j in environment "
                      "variable VELTO\n" +
                      usage()}});
  check_case({"missing", {.args = {"-d", "-j"}},
              {.code = 1, .err = banner + "Missing number of threads after option -j\n" + usage()}});
  check_case({"missing in VELTO", {.env = {{"VELTO", "-j"}}},
              {.code = 1,
               .err = banner +
                      "Missing number of threads after option -j in environment variable VELTO\n" +
                      usage()}});
  // 1024 is the highest number allowed and must be accepted. The exit code is left out of the row,
  // which means 0 is required.
  check_case({"the limits", {.args = {"-j", "1024", "-i", "names"}, .files = {{"names", "a.c\n"}, {"a.c", ""}}},
              {.err = started + counting("a.c")}});
}

TEST(driver, handles_options) {
  // The checks in check_case do not end the test when they fail, so one bad row still lets the
  // following rows run.
  for (const e2e_case& c : option_cases) check_case(c);
}

// The argument of interactive counts the reads, including the one that ends the names: "a.c\nb.c"
// takes 3 (two names and the end of input), while "a.c\n\nb.c\n" takes 2, because the empty line
// stops it before b.c. Names without a match count as reads too, hence 5 for four lines. The
// wildcard files are listed out of order on purpose, so that the expected order can only come from
// sorting. In the last row *.c gives a.c and b.c, and the second line gives b.c again, so the
// template report must say 3 files.
const e2e_case run_cases[] = {
    {"empty standard input", {}, {.out = empty_run_out, .err = started}},
    {"an empty line ends the names",
     {.files = {{"a.c", ""}, {"b.c", ""}}, .input = "a.c\n\nb.c\n"},
     {.err = started + counting("a.c"), .out_has = interactive(2)}},
    {"a last name without a line end is used",
     {.files = {{"a.c", ""}, {"b.c", ""}}, .input = "a.c\nb.c"},
     {.err = started + counting("a.c") + counting("b.c"), .out_has = interactive(3)}},
    {"names with CRLF line ends",
     {.files = {{"a.c", ""}, {"b.c", ""}}, .input = "a.c\r\nb.c\r\n\r\n"},
     {.err = started + counting("a.c") + counting("b.c"), .out_has = interactive(3)}},
    {"wildcards count their files in ascending order",
     {.files = {{"c.c", ""}, {"a.c", ""}, {"b.c", ""}, {"sub/e.h", ""}, {"sub/d.c", ""}},
      .input = "*.c\nsub/*\n"},
     {.err = started + counting("a.c") + counting("b.c") + counting("c.c") +
             counting("sub/d.c") + counting("sub/e.h"),
      .out_has = interactive(3)}},
    {"a name without a match only draws a message",
     {.files = {{"a.c", ""}, {"sub/", ""}}, .input = "none.c\nsub\n*.zz\na.c\n"},
     {.err = started + no_files("none.c") + no_files("sub") + no_files("*.zz") + counting("a.c"),
      .out_has = interactive(5)}},
    {"a file named twice is counted twice",
     {.files = {{"a.c", ""}}, .input = "a.c\n*.c\n"},
     {.err = started + counting("a.c") + counting("a.c")}},
    {"a name line of any length",
     {.files = {{"a.c", ""}}, .input = long_word + "\na.c\n"},
     {.err = started + no_files(long_word) + counting("a.c")}},
    {"a file name of any length",
     {.files = {{std::string(250, 'n') + ".c", ""}}, .input = std::string(250, 'n') + ".c\n"},
     {.err = started + counting(std::string(250, 'n') + ".c")}},
    {"-i: no prompt of any kind",
     {.args = {"-i", "names"}, .files = {{"names", ""}}},
     {.out = heading + totals(0, 0, 0, 0), .err = started}},
    {"-i: names until an empty line",
     {.args = {"-i", "names"}, .files = {{"names", "b.c\n\na.c\n"}, {"a.c", ""}, {"b.c", ""}}},
     {.err = started + counting("b.c")}},
    {"-i: a last line without a line end is used",
     {.args = {"-i", "names"}, .files = {{"names", "b.c\na.c"}, {"a.c", ""}, {"b.c", ""}}},
     {.err = started + counting("b.c") + counting("a.c")}},
    {"-i: found along DPATH",
     {.args = {"-i", "names"},
      .files = {{"lists/names", "a.c\n"}, {"a.c", ""}},
      .env = {{"DPATH", "nothing::lists:"}}},
     {.err = started + counting("a.c")}},
    {"-i: found along PATH",
     {.args = {"-i", "names"},
      .files = {{"lists/names", "a.c\n"}, {"a.c", ""}},
      .env = {{"DPATH", ":"}, {"PATH", "{dir}/lists"}}},
     {.err = started + counting("a.c")}},
    {"-i: a tree listed on standard input",
     {.args = {"-i", "/dev/stdin", "-db"},
      .files = {{"a.c", ""}, {"sub/d.c", ""}},
      .input = "./a.c\n./sub/d.c\n"},
     {.err = started + counting("./a.c") + counting("./sub/d.c")}},
    {"-i: missing input keeps the heading written",
     {.args = {"-i", "nothere"}},
     {.code = 1, .out = heading, .err = started + "Unable to open input file for reading\n"}},
    {"-i: a directory is not an input",
     {.args = {"-i", "sub"}, .files = {{"sub/", ""}}},
     {.code = 1, .out = heading, .err = started + "Unable to open input file for reading\n"}},
    {"-db: neither heading nor totals",
     {.args = {"-db"}}, {.out = prompts + filename_prompts(1), .err = started}},
    {"-o: the report in a file, the prompts on standard output",
     {.args = {"-o", "out"}, .files = {{"out", "old text that goes"}}},
     {.out = prompts + filename_prompts(1), .err = started,
      .files = {{"out", heading + totals(0, 0, 0, 0)}}}},
    {"-o: opened as named, never along DPATH",
     {.args = {"-o", "out"}, .files = {{"x/out", "kept"}}, .env = {{"DPATH", "x"}}},
     {.files = {{"out", heading + totals(0, 0, 0, 0)}, {"x/out", "kept"}}}},
    {"-o: a directory cannot be written",
     {.args = {"-o", "outdir"}, .files = {{"outdir/", ""}}},
     {.code = 1, .out = "", .err = banner + "Unable to open output file for writing\n"}},
    {"-o: a missing directory",
     {.args = {"-o", "nodir/out"}},
     {.code = 1, .out = "", .err = banner + "Unable to open output file for writing\n"}},
    {"-p: a profile found nowhere",
     {.args = {"-p", "nothere.pro"}, .env = {{"DPATH", "a"}, {"PATH", "b"}}},
     {.code = 1, .out = "", .err = banner + "Unable to open profile nothere.pro for reading\n"}},
    {"-p: the output opened before stays",
     {.args = {"-o", "out", "-p", "nothere.pro"}},
     {.code = 1, .files = {{"out", ""}}}},
    {"the profile along DPATH, empty entries skipped",
     {.files = {{"dp/velto.pro", shipped_profile()}},
      .env = {{"DPATH", ":nothing::dp:"}}, .profile = false},
     {.out = empty_run_out, .err = started}},
    {"the profile along PATH",
     {.files = {{"pp/velto.pro", shipped_profile()}},
      .env = {{"DPATH", "nothing"}, {"PATH", "{dir}/p1:{dir}/pp"}}, .profile = false},
     {.out = empty_run_out, .err = started}},
    {"-p: a name with a directory is tried under DPATH too",
     {.args = {"-p", "sub/x.pro"},
      .files = {{"dp/sub/x.pro", shipped_profile()}},
      .env = {{"DPATH", "dp"}}},
     {.out = empty_run_out, .err = started}},
    {"a directory named like the profile ends the search",
     {.files = {{"velto.pro/", ""}, {"dp/velto.pro", shipped_profile()}},
      .env = {{"DPATH", "dp"}}, .profile = false},
     {.code = 1, .err = banner + "Unable to open profile velto.pro for reading\n"}},
    {"-r alone: only the template report",
     {.args = {"-r", "t.tpl"}, .files = {{"t.tpl", "Summary\n"}}},
     {.out = prompts + filename_prompts(1) + "Summary\n\f", .err = started}},
    {"-r and -d: totals, a form feed, the template report",
     {.args = {"-d", "-r", "t.tpl"}, .files = {{"t.tpl", "Summary\n"}}},
     {.out = empty_run_out + "\fSummary\n\f", .err = started}},
    {"-r and -db: the template report only after the names",
     {.args = {"-r", "t.tpl", "-db"}, .files = {{"t.tpl", "Summary\n"}}},
     {.out = prompts + filename_prompts(1) + "Summary\n\f", .err = started}},
    {"-r: the template along DPATH",
     {.args = {"-r", "t.tpl", "-o", "out"},
      .files = {{"tpl/t.tpl", "Summary\n"}},
      .env = {{"DPATH", "tpl"}}},
     {.files = {{"out", "Summary\n\f"}}}},
    {"-r: a missing template keeps what was written",
     {.args = {"-d", "-r", "nothere.tpl", "-o", "out"}},
     {.code = 1, .err = started + "Unable to open report template file for reading\n",
      .files = {{"out", heading + totals(0, 0, 0, 0) + "\f"}}}},
    {"-r: the template report sees every entry",
     {.args = {"-r", "t.tpl", "-i", "names"},
      .files = {{"t.tpl", "+*.c\n"}, {"names", "*.c\nb.c\n"}, {"a.c", ""}, {"b.c", ""}}},
     {.err = started + counting("a.c") + counting("b.c") + counting("b.c"),
      .out_has = {"Total Number of Files: 3"}}},
};

TEST(driver, runs_in_order) {
  for (const e2e_case& c : run_cases) check_case(c);
}

// /dev/full can be opened, but writes to it fail for lack of space, so the error comes after the
// profile is read and not when the output is opened. Only the report's own destination matters:
// with -o out and standard output closed, the prompts are lost but the exit code stays 0. When the
// names file is missing as well, both messages are expected, the input's first.
const e2e_case write_failure_cases[] = {
    {"-o /dev/full",
     {.args = {"-o", "/dev/full"}},
     {.code = 1, .err = started + "Unable to write the report to /dev/full\n"}},
    {"standard output on /dev/full",
     {.stdout_to = "/dev/full"},
     {.code = 1, .err = started + "Unable to write the report to standard output\n"}},
    {"standard output closed",
     {.stdout_to = "closed"},
     {.code = 1, .err = started + "Unable to write the report to standard output\n"}},
    {"standard output closed, the report in a file",
     {.args = {"-o", "out"}, .stdout_to = "closed"},
     {.code = 0, .err = started, .files = {{"out", heading + totals(0, 0, 0, 0)}}}},
    {"an earlier failure keeps its code",
     {.args = {"-o", "/dev/full", "-i", "nothere"}},
     {.code = 1,
      .err = started + "Unable to open input file for reading\n"
                       "Unable to write the report to /dev/full\n"}},
};

TEST(driver, reports_write_failures) {
  for (const e2e_case& c : write_failure_cases) check_case(c);
}

// The first failed write ends the run: the files behind it are not
// counted. 5000 report lines fill the output's buffer more than once.
TEST(driver, stops_at_the_first_failed_write) {
  std::string names;
  for (int i = 0; i < 5000; ++i) names += "a.c\n";
  // Calls run_velto directly because the number of files counted before the failure shows depends
  // on buffering, so standard error cannot be compared as one fixed text.
  const velto_result r =
      run_velto({.args = {"-i", "names", "-o", "/dev/full"}, .files = {{"names", names}, {"a.c", ""}}});
  EXPECT_EQ(r.code, 1);
  const std::string last = "Unable to write the report to /dev/full\n";
  // Must end the test on failure: with a shorter text the subtraction below would wrap around, and
  // substr would throw for a position past the end.
  ASSERT_GE(r.err.size(), last.size());
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
  std::size_t counted = 0;
  // The search resumes one character behind the start of the last match, so the same message is
  // not found twice. Messages cannot overlap, so this counts each one once.
  for (std::size_t at = 0; (at = r.err.find(counting("a.c"), at)) != std::string::npos; ++at) {
    ++counted;
  }
  // At least one file must have been counted before the failure showed, and fewer than all 5000
  // after it. The exact number is left open.
  EXPECT_GT(counted, 0u);
  EXPECT_LT(counted, 5000u);
}

// A profile of one description, for the runs that count.
const std::string a_profile = "c$: LINE = <> ... <\\n>\n";

// No FIFO can stop a run: one under a PATH directory is passed over, and
// one named as such, with no writer, reads as empty.
const e2e_case fifo_cases[] = {
    {"a FIFO and a directory named velto.pro on PATH",
     {.args = {"-db", "-i", "names"},
      .files = {{"names", "a.c\n"}, {"a.c", "x;\n"}, {"d/velto.pro/", ""},
                {"q/velto.pro", a_profile}},
      .env = {{"PATH", "f:d:q"}},
      .profile = false,
      .fifos = {"f/velto.pro"}},
     {.out = "a.c\t1\t0\t1\n", .err = started + counting("a.c")}},
    {"a FIFO as the names file",
     {.args = {"-i", "fifo"}, .fifos = {"fifo"}},
     {.out = heading + totals(0, 0, 0, 0), .err = started}},
    {"a FIFO as the profile",
     {.args = {"-db", "-i", "names", "-p", "fifo"},
      .files = {{"names", "a.c\n"}, {"a.c", ""}},
      .fifos = {"fifo"}},
     {.out = "a.c\t0\t0\t0\n",
      .err = started + counting("a.c") + "No language description for extension .c in fifo\n"}},
    {"a FIFO as a name to count",
     {.args = {"-db", "-i", "names"}, .files = {{"names", "p.c\n"}}, .fifos = {"p.c"}},
     {.out = "", .err = started + no_files("p.c")}},
};

// The harness waits for the program without a time limit and opens no other end of the FIFOs. A
// run that blocks on one therefore hangs this test instead of failing it.
TEST(driver, no_fifo_blocks_the_run) {
  for (const e2e_case& c : fifo_cases) check_case(c);
}

// An output file that is also an input of the run is refused before it
// is opened, so the input stays whole; it is found by device and inode,
// however it is named and wherever the search found the input.
const e2e_case output_input_cases[] = {
    {"the profile",
     {.args = {"-o", "velto.pro"}, .files = {{"velto.pro", a_profile}}},
     {.code = 1,
      .err = banner + "Output file velto.pro is also an input of the run\n",
      .files = {{"velto.pro", a_profile}}}},
    {"the profile under another name, found along DPATH",
     {.args = {"-o", "./d/../d/velto.pro"},
      .files = {{"d/velto.pro", a_profile}},
      .env = {{"DPATH", "d"}},
      .profile = false},
     {.code = 1,
      .err = banner + "Output file ./d/../d/velto.pro is also an input of the run\n",
      .files = {{"d/velto.pro", a_profile}}}},
    {"the names file",
     {.args = {"-i", "names", "-o", "names"}, .files = {{"names", "a.c\n"}}},
     {.code = 1,
      .err = banner + "Output file names is also an input of the run\n",
      .files = {{"names", "a.c\n"}}}},
    {"the template",
     {.args = {"-r", "t", "-o", "t"}, .files = {{"t", "+*.c\n"}}},
     {.code = 1,
      .err = banner + "Output file t is also an input of the run\n",
      .files = {{"t", "+*.c\n"}}}},
    {"the standard input that names come from",
     {.args = {"-o", "{dir}/../stdin"}, .input = "a.c\n"},
     {.code = 1, .err = banner + "Output file {dir}/../stdin is also an input of the run\n"}},
    {"a file of its own",
     {.args = {"-i", "names", "-o", "out"}, .files = {{"names", ""}, {"out", "old"}}},
     {.err = started, .files = {{"out", heading + totals(0, 0, 0, 0)}}}},
};

// The contents expected in .files equal those given, which proves that the refused output was not
// truncated. The row for standard input works because the harness keeps that file as "stdin"
// beside the working directory, so {dir}/../stdin names the very file the program reads. The last
// row is the counterpart: an existing file that is no input is overwritten.
TEST(driver, refuses_an_output_that_is_an_input) {
  for (const e2e_case& c : output_input_cases) check_case(c);
}

// A directory that cannot be searched is named with the reason, and the
// run goes on with exit code 0; a file that cannot be read still ends it.
const e2e_case permission_cases[] = {
    {"a pattern in a locked directory",
     {.args = {"-db", "-i", "names"},
      .files = {{"names", "locked/*.c\na.c\n"}, {"a.c", ""}, {"locked/b.c", ""}},
      .modes = {{"locked", 0}},
      .unprivileged = true},
     {.out = "a.c\t0\t0\t0\n",
      .err = started + "Unable to search directory locked: Permission denied\n" +
             counting("a.c")}},
    {"a name in a locked directory",
     {.args = {"-db", "-i", "names"},
      .files = {{"names", "locked/b.c\nlocked/sub/*\n"}, {"locked/sub/b.c", ""}},
      .modes = {{"locked", 0}},
      .unprivileged = true},
     {.out = "",
      .err = started + "Unable to search directory locked: Permission denied\n"
                       "Unable to search directory locked/sub: Permission denied\n"}},
    {"a directory that can be searched but not read",
     {.args = {"-db", "-i", "names"},
      .files = {{"names", "open/*.c\nopen/b.c\n"}, {"open/b.c", ""}},
      .modes = {{"open", 0111}},
      .unprivileged = true},
     {.out = "open/b.c\t0\t0\t0\n",
      .err = started + "Unable to search directory open: Permission denied\n" +
             counting("open/b.c")}},
    {"an unreadable file",
     {.args = {"-db", "-i", "names"},
      .files = {{"names", "a.c\n"}, {"a.c", ""}},
      .modes = {{"a.c", 0}},
      .unprivileged = true},
     {.code = 4, .err = started + counting("a.c") + "Unable to open file a.c for reading\n"}},
};

TEST(driver, names_directories_it_cannot_search) {
  for (const e2e_case& c : permission_cases) check_case(c);
}

// Lines of the profile, the names file and the template are bounded;
// /dev/zero, which has no line end, ends the run at once.
const std::string too_long_name = "a.c\n" + std::string((1 << 20) + 1, 'n') + "\n";
const e2e_case unbounded_line_cases[] = {
    {"profile", {.args = {"-p", "/dev/zero"}},
     {.code = 2, .err = started + "Line 1 of /dev/zero is longer than 1 MB\n"}},
    {"names file", {.args = {"-db", "-i", "/dev/zero"}},
     {.code = 1, .out = "", .err = started + "Line 1 of /dev/zero is longer than 1 MB\n"}},
    {"names on standard input",
     {.args = {"-db"}, .files = {{"a.c", ""}}, .input = too_long_name},
     {.code = 1, .err = started + counting("a.c") + "Line 2 of standard input is longer than 1 MB\n"}},
    {"template", {.args = {"-r", "/dev/zero", "-i", "names"}, .files = {{"names", ""}}},
     {.code = 1, .out = "", .err = started + "Line 1 of /dev/zero is longer than 1 MB\n"}},
    {"the line number is the file's own",
     {.args = {"-r", "t", "-i", "names"},
      .files = {{"names", ""}, {"t", "x\n\n" + std::string((1 << 20) + 1, 't')}}},
     {.code = 1, .out = "x\n\n", .err = started + "Line 3 of t is longer than 1 MB\n"}},
};

TEST(driver, refuses_unbounded_lines) {
  for (const e2e_case& c : unbounded_line_cases) check_case(c);
}

}  // namespace
