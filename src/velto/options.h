// velto/options.h -- options from VELTO and the command line, the usage
// text and the options echo.
#ifndef VELTO_VELTO_OPTIONS_H_
#define VELTO_VELTO_OPTIONS_H_

#include <string>
#include <vector>

// The largest value -j takes.
inline constexpr int max_threads = 1024;

// Where an option word came from; the error messages say so.
enum option_source {
  source_environment,   // the variable VELTO
  source_command_line,  // an argument
};

// Fills the settings: a single argument beginning with '?' writes the usage
// text and ends the run with exit_done; otherwise the words of VELTO, then
// the arguments, then the default of `detailed`, then the echo when debug
// is set. An option error writes its message and the usage text to
// standard error and ends the run with exit_setup.
void read_options(int argc, char** argv);

// Applies `words` in order as options from `source`; `progname` names the
// program in the usage text written on an error.
void apply_options(const std::vector<std::string>& words, option_source source,
                   const char* progname);

// Cuts `text` into words at spaces (runs of spaces separate like one; a tab
// belongs to a word).
std::vector<std::string> split_words(const std::string& text);

// Writes the usage text to standard error, naming the program by the file
// name part of `progname` (at most 8 characters).
void print_instructions(const char* progname);

// Writes the options echo to standard error.
void print_options();

#endif  // VELTO_VELTO_OPTIONS_H_
