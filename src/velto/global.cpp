// velto/global.cpp -- definitions of the shared settings and totals.
#include "velto/global.h"

#ifndef VELTO_DATADIR
// Storage for the state that the run shares through plain global variables: option values, list
// heads, the line buffer and running totals. The data directory starts empty unless the build
// defines it, and a single function restores the whole set.
#define VELTO_DATADIR ""
#endif

int32_t detailed = 0;
int32_t brief = 0;
description* descr = nullptr;
sym_list* counts = nullptr;
sym_list* counts_tail = nullptr;
std::FILE* output = nullptr;
std::string buffer;
uint64_t total_files = 0;
uint64_t total_lines = 0;
uint64_t total_comments = 0;
uint64_t total_code = 0;
int32_t skip_empty = 0;

int32_t debug = 0;
std::string profile_fn = default_profile;
std::optional<std::string> input_fn;
std::optional<std::string> output_fn;
std::optional<std::string> report_fn;
std::optional<std::string> language;
int32_t threads = 0;
int32_t all_files = 0;
std::string filename;

std::string data_dir = VELTO_DATADIR;

// Repeats the initialisers above, so a new variable needs a line here too. The list pointers and
// the stream are just dropped, not freed or closed.
void reset_globals() {
  detailed = 0;
  brief = 0;
  descr = nullptr;
  counts = nullptr;
  counts_tail = nullptr;
  output = nullptr;
  buffer.clear();
  total_files = total_lines = total_comments = total_code = 0;
  skip_empty = 0;
  debug = 0;
  profile_fn = default_profile;
  input_fn.reset();
  output_fn.reset();
  report_fn.reset();
  language.reset();
  threads = 0;
  all_files = 0;
  filename.clear();
  data_dir = VELTO_DATADIR;
}
