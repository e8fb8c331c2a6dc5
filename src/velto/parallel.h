// velto/parallel.h -- counting files on several threads, reported in the
// order they were handed in.
//
// The calling thread hands entries in and writes every result: the
// "Counting source lines in %s" line, the warnings of the file (captured
// while a worker counted it), then its totals and report line; an entry
// that is no longer a file leaves `counts`, and a report that can no
// longer be written ends the run, as for one thread. A worker
// never writes a stream of the run and never ends it: a file that ends the
// run (one that cannot be opened) ends it when its turn to be written
// comes, after everything before it and nothing after.
#ifndef VELTO_VELTO_PARALLEL_H_
#define VELTO_VELTO_PARALLEL_H_

#include <cstdio>
#include <memory>

#include "count/count.h"
#include "velto/global.h"

// The number of processors this process may run on (its affinity mask, so
// that taskset and container limits are honoured); at least 1.
int processors_available();

class file_counter {
 public:
  // Files that may be finished ahead of the oldest one not yet written,
  // per worker (the ring is rounded up to a power of two). A window
  // counted in files must outlast a large file: while one worker counts
  // a file of some megabytes, the others count hundreds of small ones
  // after it, and a window of a few files per worker left them idle
  // behind it (2 workers on the generated corpus: 1.3 times one thread
  // with 8 files per worker, 1.9 with 1024). A slot is some 64 bytes;
  // past 16 workers the window of each is smaller, the ring 1 MB.
  static constexpr std::size_t default_window = 1024;

  // Counts with `workers` threads; 1 counts on the calling thread, each
  // file as it is handed in. `window`: files per worker, as above.
  explicit file_counter(int workers, std::size_t window = default_window);
  // Stops the workers; results not yet written are dropped.
  ~file_counter();
  file_counter(const file_counter&) = delete;
  file_counter& operator=(const file_counter&) = delete;

  // Hands in `entry` (already on `counts`) to be counted. Writes the
  // results that are ready in order, and waits for the oldest one when the
  // window of files ahead of it is full. An `unchecked` entry, made by
  // hang_one_file, is first looked at, where it is counted: when it names
  // no file, what the expansion would have written (check_one_file) is
  // written in its place and it leaves the list.
  void count(sym_list* entry, bool unchecked = false);

  // Writes every result still to come: afterwards nothing handed in is
  // unwritten.
  void drain();

  // Whether files are counted on the calling thread, each written as it
  // is handed in.
  bool on_calling_thread() const { return !pool_; }

 private:
  struct pool;
  std::unique_ptr<pool> pool_;  // null: counting on the calling thread
  count_context_ptr own_;       // the calling thread's context then
  sym_list* kept_ = nullptr;    // and the last entry it kept
};

class error_capture;

// What the calling thread writes to standard error while files are counted
// ahead (a name's expansion: "No files found matching the name %s" and the
// like) must follow the results of the files handed in before it. Between
// start() and place(), standard error is a stream of caught_messages' own;
// place() puts it back and writes what was caught after those results.
// Nothing is caught when `counter` counts on the calling thread. (The C
// library of this system lets stderr be set, as any variable.)
class caught_messages {
 public:
  explicit caught_messages(file_counter& counter);
  // Puts standard error back if it is still caught (a run that ends on the
  // way), and writes what was caught at once.
  ~caught_messages();
  caught_messages(const caught_messages&) = delete;
  caught_messages& operator=(const caught_messages&) = delete;

  void start();
  // Ends the catching and writes what was caught, once every file handed
  // in is written.
  void place();

 private:
  file_counter& counter_;
  std::unique_ptr<error_capture> caught_;  // null: nothing is caught
  std::FILE* saved_ = nullptr;             // standard error while caught
};

#endif  // VELTO_VELTO_PARALLEL_H_
