// count/count.h -- marker matching and per-file counting.
#ifndef VELTO_COUNT_COUNT_H_
#define VELTO_COUNT_COUNT_H_

#include <cstddef>
#include <cstdint>

#include "profile/profile.h"
#include "velto/global.h"

// Line-level match of `marker` over the whole line `string`: the offset just
// past the text matched, or -1.
std::ptrdiff_t unanchored_match(const unsigned char* string,
                                const sym_marker* marker);

// Scan-point match at `string` (a pointer into the line): 1 when the marker's
// position rule holds and its expression matches there, with the length of
// the match stored through `length`; 0 otherwise. A null marker never
// matches.
int32_t anchored_match(const unsigned char* string, const sym_marker* marker,
                       std::ptrdiff_t* length);

// Counts the file of `item`: chooses its description, classifies every
// line, adds to the totals and writes its report line, and returns true.
// Ends the run with exit_source when the file cannot be opened. When it is
// no longer a regular file (a FIFO put in its place), writes "No files
// found matching the name %s" and returns false: nothing is counted.
bool record_count(sym_list* item);

// Tests only: when false, the scan takes every step through the plain step
// tables, without skipping. True by default.
void count_set_fast_paths(bool on);

// Tests only: the widest byte vectors, in bits (512, 256, or 0 for none),
// that whole lines are counted with, no wider than the machine has.
// Returns the width now in force; the widest is the default.
int count_set_vector_width(int bits);

// What counting works out for a description is kept for the run, since
// the model does not change. Tests and fuzz targets that change or free a
// model call this first.
void count_forget();

#endif  // VELTO_COUNT_COUNT_H_
