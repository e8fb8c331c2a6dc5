// velto/options.cpp -- the option table and what reads it.
#include "velto/options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "file/file.h"
#include "velto/global.h"

namespace {

// Turns option words into the shared settings, first from the environment variable VELTO and then
// from the command line, so that for a setting given in both the command line wins. Both sources
// go through the same loop, which looks each word up in one table and switches on the kind of the
// row found. A bad word, a missing value or a bad thread count prints a message and the usage text
// and ends the run by an exception, so callers see no error result. Defaults that depend on other
// options are settled after both sources are read.
enum option_kind {
  opt_full,      // -d
  opt_brief,     // -db
  opt_debug,     // -DEBUG
  opt_output,    // -o name
  opt_report,    // -r name
  opt_profile,   // -p name
  opt_input,     // -i name
  opt_language,  // -l ext
  opt_threads,   // -j n
  opt_all,       // -a
  opt_skip,      // -z
};

// One option. Words are compared whole, in table order; the first row that
// matches decides.
struct option_row {
  const char* word;
  bool ignore_case;     // "-D" is "-d", but "-DB" is not "-db"
  option_kind kind;
  // Also decides whether a following word is checked for: a kind whose case below reads the next
  // word needs a non-null message here, or that read could pass the end of the list.
  const char* missing;  // message when the value is missing; null: a flag
};

const option_row option_table[] = {
    {"-d", true, opt_full, nullptr},
    {"-db", false, opt_brief, nullptr},
    {"-DEBUG", false, opt_debug, nullptr},
    {"-o", true, opt_output, "Missing ouput file name after option -o"},
    {"-r", true, opt_report, "Missing report template file name after option -r"},
    {"-p", true, opt_profile, "Missing profile file name after option -p"},
    {"-i", true, opt_input, "Missing input file name after option -i"},
    {"-l", true, opt_language, "Missing language extension after option -l"},
    {"-j", true, opt_threads, "Missing number of threads after option -j"},
    {"-a", true, opt_all, nullptr},
    {"-z", true, opt_skip, nullptr},
};

// ASCII case folding only: the option words are ASCII, and a word with
// other bytes must not match through the locale.
bool same_word(std::string_view a, std::string_view b, bool ignore_case) {
  // Equal lengths are required first, so "-d" cannot match as a prefix of "-db", and the loop can
  // index both words with one counter.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (ignore_case) {
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    }
    if (x != y) return false;
  }
  return true;
}

// The result points into the static table, so it stays valid; nullptr means no row matched.
const option_row* find_option(const std::string& word) {
  for (const option_row& row : option_table) {
    if (same_word(word, row.word, row.ignore_case)) return &row;
  }
  return nullptr;
}

// The suffix continues the message's sentence, so messages carry no final full stop or newline.
// Does not return: end_run throws, and main turns that into the exit code.
[[noreturn]] void option_error(const std::string& message,
                               option_source source, const char* progname) {
  std::fprintf(stderr, "%s%s\n", message.c_str(),
               source == source_environment
                   ? " in environment variable VELTO"
                   : "");
  print_instructions(progname);
  end_run(exit_setup);
}

// The value of -j: a whole number of decimal digits from 1 to
// max_threads, or 0 when the word is not one.
int32_t thread_count(const std::string& word) {
  // Nine digits reach at most 999999999, which fits in int32_t, so the sum below cannot overflow.
  // Leading zeros count towards the nine: "007" gives 7, while "0" gives 0 and is refused like a
  // non-number.
  if (word.empty() || word.size() > 9) return 0;
  int32_t n = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= max_threads ? n : 0;
}

}  // namespace

// Only spaces separate words, and runs of them yield no empty words: " -o  out " gives "-o" and
// "out". There is no quoting, so a value from the environment cannot contain a space.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    const std::size_t end = text.find(' ', at);
    // For the last word end may be npos; substr then stops at the end of the text, and the next
    // search from npos ends the loop.
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Settings change as the words are read, so a repeated option takes its last value, and words
// before a faulty one have already taken effect.
void apply_options(const std::vector<std::string>& words, option_source source,
                   const char* progname) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const option_row* row = find_option(words[i]);
    if (row == nullptr) {
      option_error(words[i] + " is not a recognized option", source, progname);
    }
    // Guards every words[++i] below. The next word is taken as the value whatever it looks like:
    // "-o -d" names the output "-d".
    if (row->missing != nullptr && i + 1 == words.size()) {
      option_error(row->missing, source, progname);
    }
    switch (row->kind) {
      case opt_full:
        detailed = 1;
        // Cleared so that a later "-d" undoes an earlier "-db", even one from the environment.
        brief = 0;
        break;
      case opt_brief:
        detailed = 1;
        brief = 1;
        break;
      case opt_debug:
        debug = 1;
        break;
      case opt_output:
        output_fn = words[++i];
        break;
      case opt_report:
        report_fn = words[++i];
        break;
      case opt_profile:
        profile_fn = words[++i];
        break;
      case opt_input:
        input_fn = words[++i];
        break;
      case opt_language:
        language = words[++i];
        break;
      case opt_threads:
        threads = thread_count(words[++i]);
        if (threads == 0) {
          // The index has already moved on, so the message quotes the value, not "-j". Zero can
          // signal failure because it is never a valid count.
          option_error(words[i] + " is not a valid number of threads after option -j", source,
                       progname);
        }
        break;
      case opt_all:
        all_files = 1;
        break;
      case opt_skip:
        skip_empty = 1;
        break;
    }
  }
}

void read_options(int argc, char** argv) {
  const char* progname = argc > 0 && argv[0] != nullptr ? argv[0] : "velto";
  // Handled before the environment is read, so a faulty VELTO cannot block the help. Only the
  // first character is tested, and only when it is the sole argument.
  if (argc == 2 && argv[1][0] == '?') {
    print_instructions(progname);
    end_run(exit_done);
  }
  detailed = 0;
  brief = 0;
  // The working copy lives in `buffer`; the settings take copies of their
  // values, since the profile reader reuses `buffer` later.
  if (const char* value = std::getenv("VELTO")) {
    buffer = value;
    apply_options(split_words(buffer), source_environment, progname);
  }
  // Skips the program name; with argc 0 the range is empty.
  apply_options(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                source_command_line, progname);
  // Must follow both sources, since either may name a template. Without one the detailed report is
  // forced on, and brief keeps its value, so "-db" still gives the short form.
  if (!report_fn) detailed = 1;
  if (debug) print_options();
}

// Written to standard error, as standard output may be carrying the report.
void print_instructions(const char* progname) {
  const std::string name = fnsplit(progname).name;
  std::fputs("\nTo invoke:\n", stderr);
  std::fprintf(stderr,
               "   %s {-d} {-r report_file} {-i input_file} {-o output_file} "
               "{-p profile} {-l language} {-DEBUG} {-j threads}\n",
               name.c_str());
  std::fputs(
      "\nOptions:\n"
      "   -d := Include full detailed information in output\n"
      "   -db:= Include brief detailed information in output\n"
      "   -r := Name of output report template. Default is none\n"
      "   -i := Source of file names to count. Default is to prompt user for "
      "the files\n"
      "   -o := Place to send results. Default is the user's console\n",
      stderr);
  std::fprintf(stderr, "   -p := Name of VELTO profile to use. Default is %s\n",
               default_profile);
  std::fputs("   -j := Number of files counted at once. Default is the number of processors\n",
             stderr);
  std::fputs("   -DEBUG := Print internal details of counting process\n",
             stderr);
}

// Shows the settings after both sources and the defaults are merged, with the standard streams
// named where no file was given.
void print_options() {
  std::fputs("Options selected:\n", stderr);
  std::fprintf(stderr, "  Profile: %s\n", profile_fn.c_str());
  if (report_fn) {
    std::fprintf(stderr, "  Report Template: %s\n", report_fn->c_str());
  } else {
    std::fputs("  No report template selected\n", stderr);
  }
  std::fprintf(stderr, "  Input: %s\n", input_fn ? input_fn->c_str() : "stdin");
  std::fprintf(stderr, "  Output: %s\n",
               output_fn ? output_fn->c_str() : "stdout");
  if (language) {
    std::fprintf(stderr, "  Assume processing %s source files\n",
                 language->c_str());
  }
  if (detailed) {
    std::fprintf(stderr, "  %s Detailed report\n", brief ? "Brief" : "Full");
  }
  if (threads != 0) std::fprintf(stderr, "  Threads: %d\n", static_cast<int>(threads));
}
