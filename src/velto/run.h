// velto/run.h -- one run of the program, from the banner to the template
// report, and the checks that end it.
#ifndef VELTO_VELTO_RUN_H_
#define VELTO_VELTO_RUN_H_

#include <cstdio>

#include "count/count.h"
#include "velto/global.h"
#include "velto/parallel.h"

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when they were
// closed), so that no file opened later takes their place and receives
// messages or prompts. Remembers a closed standard output: a report that
// goes there counts as not written. Called first in main.
void guard_standard_streams();

// Runs the program: banner, options, output, profile, heading, the names
// and their counting, totals and template report. Every failure has written
// its message and ends the run through end_run.
void run_velto(int argc, char** argv);

// Reads names from `input`, one a line, until an empty line or the end of
// input (a last line without a line end is used), and counts the files of
// each. With `prompting`, "Filename: " goes to standard output before each
// read.
void count_names(std::FILE* input, bool prompting);

// Flushes and closes the report stream and returns the run's exit code:
// `code`, or exit_setup when the report could not be written completely
// (a message naming the output then goes to standard error).
int finish_run(int code);

#endif  // VELTO_VELTO_RUN_H_
