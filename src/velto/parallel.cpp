// velto/parallel.cpp -- the workers, the window of results they fill, and
// the writer that empties it in order.
//
// File n of the run lives in slot n of a ring while it is counted and
// until it is written. The calling thread fills a slot and publishes it by
// raising `handed`; a worker takes the next file by raising `claimed`,
// counts it with its own context, its warnings caught in a memory stream,
// and marks the slot done. The writer waits only for the oldest file, and
// only when it must: the window is full, or every result is wanted. The
// counters are 32 bits wide, the width the futex waits on directly (a
// wider atomic waits through a shared table, and a notification then
// wakes every waiter); they wrap, and the ring's size, a power of two,
// divides 2^32.
#include "velto/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "file/file.h"

namespace {

// A thread that finds nothing to do looks again for this long before it
// sleeps: waking a sleeping thread costs the waker more than its own work
// on a small file, and the next file is usually that close.
constexpr std::chrono::microseconds spin_time{100};

// Counts the looks of a thread that waits, a yield apart; false once it
// has looked for spin_time and should sleep.
class patience {
 public:
  bool look_again() {
    // A thread that waits for work may hold the processor that the
    // thread it waits for needs (more threads than processors): between
    // looks it offers the processor to the others.
    sched_yield();
    if ((++looks_ & 7) != 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (looks_ == 8) until_ = now + spin_time;
    return now < until_;
  }
  void reset() { looks_ = 0; }

 private:
  unsigned looks_ = 0;
  std::chrono::steady_clock::time_point until_;
};

// The ring's room is taken before any worker starts, for every worker
// there may be: past this many slots (1 MB) the window of each shrinks.
constexpr std::size_t most_slots = std::size_t{1} << 14;

std::size_t ring_size(int workers, std::size_t window) {
  std::size_t size = 1;
  while (size < window * static_cast<std::size_t>(workers) && size < most_slots) size *= 2;
  return size;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool thread_sanitized = true;
#else
constexpr bool thread_sanitized = false;
#endif
#else
constexpr bool thread_sanitized = false;
#endif

// Bytes of standard error held before they are written in any case.
constexpr std::size_t held_room = 64 * 1024;

// One file of the window.
struct slot {
  sym_list* item = nullptr;
  bool unchecked = false;       // made from a name not yet looked at
  bool found = true;            // false: the name named no file after all
  count_outcome outcome = count_counted;  // what count_file returned
  std::string warnings;         // what the counter wrote to its error stream
  std::exception_ptr failure;   // what ended the count, if anything did
  std::atomic<uint32_t> done{0};
};

// The slots of the window, each made when the first file that lives in it
// is handed in: the memory of the slots not reached yet is never touched,
// so that a run of a few files does not pay for a window of thousands.
class slot_ring {
 public:
  explicit slot_ring(std::size_t size)
      : size_(size), store_(static_cast<slot*>(::operator new(size * sizeof(slot)))) {}
  ~slot_ring() {
    std::destroy_n(store_, made_);
    ::operator delete(store_);
  }
  slot_ring(const slot_ring&) = delete;
  slot_ring& operator=(const slot_ring&) = delete;

  std::size_t size() const { return size_; }
  slot& operator[](uint32_t n) { return store_[n & (size_ - 1)]; }
  // The slot of file `n`, the next to be handed in.
  slot& fresh(uint32_t n) {
    if (made_ < size_ && n == made_) new (&store_[made_++]) slot();
    return (*this)[n];
  }

 private:
  std::size_t size_;  // a power of two
  slot* store_;
  std::size_t made_ = 0;  // slots made, from the first
};

constexpr const char* heading = "Counting source lines in ";

void write_heading(const sym_list* item) { std::fprintf(stderr, "%s%s\n", heading, item->name); }

// What look_at found.
struct looked_at {
  bool found = true;  // false: the name names no file
  regular_file file;  // descriptor -1: the file is counted by its name
};

// Looks at the entry of a name not looked at yet (`unchecked`): the usual
// one opens as a regular file, which is then counted from that descriptor,
// one lookup of its path and not two. Any other is checked as its
// expansion would check it, which writes why to `err` when it names no
// file.
looked_at look_at(const sym_list* item, bool unchecked, std::FILE* err) {
  if (!unchecked) return {};
  const regular_file file = open_regular_file(item->name);
  if (file.fd >= 0) return {true, file};
  return {check_one_file(item->name, err), {}};
}

// Counts the file of `item` after look_at found `looked` for it.
count_outcome count_looked_at(sym_list* item, const looked_at& looked, count_context& ctx) {
  return looked.file.fd >= 0 ? count_regular_file(item, looked.file, ctx) : count_file(item, ctx);
}

// Takes `entry` off `counts` and frees it. `hint` is the entry before it,
// most often; otherwise that is looked for from the head.
void drop_entry(sym_list* entry, sym_list* hint) {
  sym_list* previous = hint != nullptr && hint->next == entry ? hint : nullptr;
  if (previous == nullptr && counts != entry) {
    for (previous = counts; previous->next != entry;) previous = previous->next;
  }
  (previous != nullptr ? previous->next : counts) = entry->next;
  if (counts_tail == entry) counts_tail = previous;
  std::free(entry->name);
  delete entry;
}

// The end of a file's turn, after its messages: the totals and its report
// line; an entry that is no longer a file leaves the list. `*kept` is the
// last entry kept. A report that can no longer be written ends the run.
void finish(sym_list* entry, count_outcome outcome, sym_list** kept) {
  if (record_counted(entry, outcome)) {
    *kept = entry;
  } else {
    drop_entry(entry, *kept);
  }
  // Asked for every file; only this thread writes the report.
  if (output != nullptr && ferror_unlocked(output)) end_run(exit_setup);
}

}  // namespace

// A stream that catches what is written to it (a worker's error stream,
// or standard error while caught_messages lives), emptied by take().
class error_capture {
 public:
  error_capture() : stream_(open_memstream(&text_, &size_)) { check_space(stream_); }
  ~error_capture() {
    std::fclose(stream_);
    std::free(text_);
  }
  error_capture(const error_capture&) = delete;
  error_capture& operator=(const error_capture&) = delete;

  std::FILE* stream() const { return stream_; }

  // Moves what was written since the last take into `to`.
  void take(std::string& to) {
    std::fflush(stream_);
    const off_t length = ftello(stream_);
    if (length <= 0) {
      to.clear();
      return;
    }
    to.assign(text_, static_cast<std::size_t>(length));
    std::rewind(stream_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

struct file_counter::pool {
  pool(int workers, std::size_t window);
  ~pool();
  void start_worker();
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  bool claim(uint32_t* n);
  void work(count_context& ctx, error_capture& errors);
  slot& at(uint32_t n) { return slots[n]; }
  bool pending() const { return written != handed.load(std::memory_order_relaxed); }
  bool ready() { return pending() && at(written).done.load(std::memory_order_acquire) != 0; }
  void write_next();
  void make_room();
  void sleep_until_done(slot& s);
  // Wakes a worker that sleeps, if one does. A notification costs a
  // system call even when nobody waits, once a file on the busiest paths:
  // the counts of sleepers, read after the change they wait for, tell
  // when one is needed (either the sleeper sees the change or the
  // changer sees the sleeper).
  void wake_worker() {
    if (sleeping.load() != 0) handed.notify_one();
  }
  void write_held();

  slot_ring slots;
  std::atomic<uint32_t> handed{0};   // files handed in; raised by the writer alone
  std::atomic<uint32_t> claimed{0};  // files taken by a worker
  std::atomic<int> spinning{0};      // workers looking for a file, not asleep
  std::atomic<int> sleeping{0};      // workers asleep, or about to be, on `handed`
  std::atomic<slot*> awaited{nullptr};  // the slot the writer sleeps on
  std::atomic<bool> stopping{false};
  uint32_t written = 0;  // files written; the writer's alone
  sym_list* kept = nullptr;  // the last entry written and kept
  // When standard error is no terminal, what is written to it is held
  // here and written in one piece for the results written one after the
  // other, before the writer sleeps and before anything else writes.
  bool hold = isatty(STDERR_FILENO) == 0;
  std::string held;
  // Standard error as it was when the pool was made: the stream that
  // caught_messages puts in its place meanwhile is not the run's.
  std::FILE* const errors = stderr;
  const std::size_t most;  // the workers there may be
  std::vector<count_context_ptr> contexts;
  std::vector<std::unique_ptr<error_capture>> captures;
  std::vector<std::jthread> threads;  // last: joined before the rest goes
};

// Workers start as files are handed in, one a file up to `workers`: a run
// of a few files starts a few threads, not one a processor.
file_counter::pool::pool(int workers, std::size_t window)
    : slots(ring_size(workers, window)), most(workers) {
  // Room for all of them: a worker's context and capture never move.
  contexts.reserve(static_cast<std::size_t>(workers));
  captures.reserve(static_cast<std::size_t>(workers));
  threads.reserve(static_cast<std::size_t>(workers));
}

void file_counter::pool::start_worker() {
  const std::size_t w = threads.size();
  contexts.push_back(make_count_context());
  captures.push_back(std::make_unique<error_capture>());
  set_count_errors(*contexts[w], captures[w]->stream());
  count_context& ctx = *contexts[w];
  error_capture& errors = *captures[w];
  threads.emplace_back([this, &ctx, &errors] {
    pthread_setname_np(pthread_self(), "velto-count");
    // A descriptor table of the worker's own: the one table of the
    // process takes a lock for every open and close, and at some
    // hundred thousand files a second the workers would queue there.
    // The worker opens and closes its files alone and uses no other
    // descriptor; where the kernel refuses, the shared table serves.
    // ThreadSanitizer takes a descriptor number for one file in every
    // thread, so that its builds keep the shared table.
    if (!thread_sanitized) unshare(CLONE_FILES);
    work(ctx, errors);
  });
}

file_counter::pool::~pool() {
  write_held();
  stopping.store(true);
  // A change of `handed` wakes the workers that wait for a file; they see
  // `stopping` before they could take the slot it seems to offer.
  handed.fetch_add(1);
  handed.notify_all();
}

bool file_counter::pool::claim(uint32_t* n) {
  uint32_t next = claimed.load();
  patience wait;
  bool looking = false;  // counted in `spinning`
  for (;;) {
    const uint32_t have = handed.load();
    if (stopping.load()) break;
    if (next != have) {  // never ahead of `have`: a file is waiting
      if (!claimed.compare_exchange_weak(next, next + 1)) continue;  // `next` reloaded
      if (looking) spinning.fetch_sub(1);
      // Files are left and no other worker looks for them: one that
      // sleeps is woken to take them.
      if (next + 1 != handed.load() && spinning.load() == 0) wake_worker();
      *n = next;
      return true;
    }
    if (!looking) {
      spinning.fetch_add(1);
      looking = true;
      wait.reset();
    } else if (!wait.look_again()) {
      // Once no longer counted, `handed` is read again before the sleep, so
      // that a file handed in meanwhile is seen, or wakes it.
      spinning.fetch_sub(1);
      looking = false;
      sleeping.fetch_add(1);
      if (claimed.load() == handed.load() && !stopping.load()) handed.wait(have);
      sleeping.fetch_sub(1);
    }
    next = claimed.load();
  }
  if (looking) spinning.fetch_sub(1);
  return false;
}

void file_counter::pool::work(count_context& ctx, error_capture& errors) {
  uint32_t n;
  while (claim(&n)) {
    slot& s = at(n);
    try {
      const looked_at looked = look_at(s.item, s.unchecked, errors.stream());
      s.found = looked.found;
      s.outcome = s.found ? count_looked_at(s.item, looked, ctx) : count_not_a_file;
    } catch (...) {
      s.failure = std::current_exception();
    }
    try {
      errors.take(s.warnings);
    } catch (...) {
      if (!s.failure) s.failure = std::current_exception();
    }
    s.done.store(1);
    if (awaited.load() == &s) s.done.notify_one();
  }
}

void file_counter::pool::write_next() {
  slot& s = at(written);
  if (s.done.load(std::memory_order_acquire) == 0) {
    // What is held goes out before the writer sleeps, not before each short
    // wait: the writer waits briefly for many files.
    patience wait;
    while (s.done.load(std::memory_order_acquire) == 0) {
      if (!wait.look_again()) {
        write_held();
        sleep_until_done(s);
      }
    }
  }
  ++written;
  if (hold) {
    if (s.found) {
      held += heading;
      held += s.item->name;
      held += '\n';
    }
    held += s.warnings;
  } else {
    if (s.found) std::fprintf(errors, "%s%s\n", heading, s.item->name);
    std::fwrite(s.warnings.data(), 1, s.warnings.size(), errors);
  }
  if (s.failure) {
    write_held();
    std::rethrow_exception(s.failure);
  }
  finish(s.item, s.outcome, &kept);
}

void file_counter::pool::sleep_until_done(slot& s) {
  awaited.store(&s);
  while (s.done.load() == 0) s.done.wait(0);
  awaited.store(nullptr);
}

// The ring is full: the writer sleeps until a stretch of the oldest files
// is done and writes it. Workers claim files in order, so once the last of
// the stretch is done the others have been taken, most of them finished.
// Waiting for one file at a time instead, the writer woke or looked once a
// file, and took the processor from a worker while it looked.
void file_counter::pool::make_room() {
  const uint32_t stretch = std::max<uint32_t>(1, static_cast<uint32_t>(slots.size() / 8));
  const uint32_t last = written + stretch - 1;
  slot& s = at(last);
  if (s.done.load(std::memory_order_acquire) == 0) {
    write_held();
    sleep_until_done(s);
  }
  while (written != last + 1) write_next();
}

void file_counter::pool::write_held() {
  if (held.empty()) return;
  std::fwrite(held.data(), 1, held.size(), errors);
  held.clear();
}

int processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

file_counter::file_counter(int workers, std::size_t window) {
  if (workers > 1) {
    pool_ = std::make_unique<pool>(workers, window);
  } else {
    own_ = make_count_context();
  }
}

file_counter::~file_counter() = default;

void file_counter::count(sym_list* entry, bool unchecked) {
  if (!pool_) {
    const looked_at looked = look_at(entry, unchecked, stderr);
    count_outcome outcome = count_not_a_file;
    if (looked.found) {
      write_heading(entry);
      outcome = count_looked_at(entry, looked, *own_);
    }
    finish(entry, outcome, &kept_);
    return;
  }
  pool& p = *pool_;
  if (p.threads.size() < p.most) p.start_worker();
  const uint32_t n = p.handed.load(std::memory_order_relaxed);
  if (n - p.written >= p.slots.size()) p.make_room();
  slot& s = p.slots.fresh(n);
  s.item = entry;
  s.unchecked = unchecked;
  s.found = true;
  s.outcome = count_counted;
  s.warnings.clear();
  s.failure = nullptr;
  s.done.store(0, std::memory_order_relaxed);
  p.handed.store(n + 1);
  if (p.spinning.load() == 0) p.wake_worker();
  while (p.ready()) p.write_next();
  if (p.held.size() >= held_room) p.write_held();
}

void file_counter::drain() {
  if (!pool_) return;
  while (pool_->pending()) pool_->write_next();
  pool_->write_held();
}

caught_messages::caught_messages(file_counter& counter) : counter_(counter) {
  if (!counter.on_calling_thread()) caught_ = std::make_unique<error_capture>();
}

caught_messages::~caught_messages() {
  if (saved_ == nullptr) return;
  stderr = saved_;
  // Only on the way out of a run that ends: what is left goes out as it is.
  std::string text;
  caught_->take(text);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void caught_messages::start() {
  if (!caught_) return;
  saved_ = stderr;
  stderr = caught_->stream();
}

void caught_messages::place() {
  if (saved_ == nullptr) return;
  stderr = saved_;
  saved_ = nullptr;
  std::string text;
  caught_->take(text);
  if (text.empty()) return;
  counter_.drain();
  std::fwrite(text.data(), 1, text.size(), stderr);
}
