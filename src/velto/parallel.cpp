// velto/parallel.cpp -- the workers, the window of results they fill, and
// the writer that empties it in order.
//
// File n of the run lives in slot n of a ring while it is counted and
// until it is written. The counters are 32 bits wide, the width the
// futex waits on directly (a wider atomic waits through a shared table,
// and a notification then wakes every waiter); they wrap, and the ring's
// size, a power of two, divides 2^32. The calling thread fills a slot and publishes it by
// raising `handed`; a worker takes the next file by raising `claimed`,
// counts it with its own context, its warnings caught in a memory stream,
// and marks the slot done. The writer waits only for the oldest file, and
// only when it must: the window is full, or every result is wanted.
#include "velto/parallel.h"

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

// Files that may be finished ahead of the oldest unwritten one, per worker
// (at least; the ring is rounded up to a power of two).
constexpr std::size_t window_per_worker = 8;

// A thread that finds nothing to do looks again this many times, a pause
// apart (some tens of microseconds), before it sleeps: waking a sleeping
// thread costs the waker more than a file's worth of its own work, and
// the next file is usually that close.
constexpr int spins_before_sleep = 1000;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

std::size_t ring_size(int workers) {
  std::size_t size = 1;
  while (size < window_per_worker * static_cast<std::size_t>(workers)) size *= 2;
  return size;
}

// One file of the window.
struct slot {
  sym_list* item = nullptr;
  bool counted = false;         // what count_file returned
  std::string warnings;         // what the counter wrote to its error stream
  std::exception_ptr failure;   // what ended the count, if anything did
  std::atomic<uint32_t> done{0};
};

// A worker's error stream: a memory stream, emptied after each file.
class capture {
 public:
  capture() : stream_(open_memstream(&text_, &size_)) { check_space(stream_); }
  ~capture() {
    std::fclose(stream_);
    std::free(text_);
  }
  capture(const capture&) = delete;
  capture& operator=(const capture&) = delete;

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

void write_heading(const sym_list* item) {
  std::fprintf(stderr, "Counting source lines in %s\n", item->name);
}

}  // namespace

struct file_counter::pool {
  explicit pool(int workers);
  ~pool();
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  bool claim(uint32_t* n);
  void work(count_context& ctx, capture& errors);
  slot& at(uint32_t n) { return slots[n & (slots.size() - 1)]; }
  bool pending() const { return written != handed.load(std::memory_order_relaxed); }
  bool ready() { return pending() && at(written).done.load(std::memory_order_acquire) != 0; }
  void write_next();

  std::vector<slot> slots;
  std::atomic<uint32_t> handed{0};   // files handed in; raised by the writer alone
  std::atomic<uint32_t> claimed{0};  // files taken by a worker
  std::atomic<bool> stopping{false};
  uint32_t written = 0;  // files written; the writer's alone
  std::vector<count_context_ptr> contexts;
  std::vector<std::unique_ptr<capture>> captures;
  std::vector<std::jthread> threads;  // last: joined before the rest goes
};

file_counter::pool::pool(int workers)
    : slots(ring_size(workers)) {
  for (int w = 0; w < workers; ++w) {
    contexts.push_back(make_count_context());
    captures.push_back(std::make_unique<capture>());
    set_count_errors(*contexts.back(), captures.back()->stream());
  }
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([this, w] { work(*contexts[w], *captures[w]); });
  }
}

file_counter::pool::~pool() {
  stopping.store(true);
  // A change of `handed` wakes the workers that wait for a file; they see
  // `stopping` before they could take the slot it seems to offer.
  handed.fetch_add(1);
  handed.notify_all();
}

bool file_counter::pool::claim(uint32_t* n) {
  uint32_t next = claimed.load();
  for (int spins = 0;; ++spins) {
    const uint32_t have = handed.load();
    if (stopping.load()) return false;
    if (next != have) {  // never ahead of `have`: a file is waiting
      if (claimed.compare_exchange_weak(next, next + 1)) {
        *n = next;
        return true;
      }
      continue;  // another worker took it; `next` is reloaded
    }
    if (spins < spins_before_sleep) {
      pause_briefly();
    } else {
      handed.wait(have);
      spins = 0;
    }
    next = claimed.load();
  }
}

void file_counter::pool::work(count_context& ctx, capture& errors) {
  uint32_t n;
  while (claim(&n)) {
    slot& s = at(n);
    try {
      s.counted = count_file(s.item, ctx);
    } catch (...) {
      s.failure = std::current_exception();
    }
    try {
      errors.take(s.warnings);
    } catch (...) {
      if (!s.failure) s.failure = std::current_exception();
    }
    s.done.store(1, std::memory_order_release);
    s.done.notify_one();
  }
}

void file_counter::pool::write_next() {
  slot& s = at(written);
  for (int spins = 0; s.done.load(std::memory_order_acquire) == 0; ++spins) {
    if (spins < spins_before_sleep) {
      pause_briefly();
    } else {
      s.done.wait(0, std::memory_order_acquire);
    }
  }
  ++written;
  write_heading(s.item);
  if (!s.warnings.empty()) std::fwrite(s.warnings.data(), 1, s.warnings.size(), stderr);
  if (s.failure) std::rethrow_exception(s.failure);
  record_counted(s.item, s.counted);
}

int processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

file_counter::file_counter(int workers) {
  if (workers > 1) {
    pool_ = std::make_unique<pool>(workers);
  } else {
    own_ = make_count_context();
  }
}

file_counter::~file_counter() = default;

void file_counter::count(sym_list* entry) {
  if (!pool_) {
    write_heading(entry);
    record_count(entry, *own_);
    return;
  }
  pool& p = *pool_;
  const uint32_t n = p.handed.load(std::memory_order_relaxed);
  while (n - p.written >= p.slots.size()) p.write_next();
  slot& s = p.at(n);
  s.item = entry;
  s.counted = false;
  s.warnings.clear();
  s.failure = nullptr;
  s.done.store(0, std::memory_order_relaxed);
  p.handed.store(n + 1);
  p.handed.notify_one();
  while (p.ready()) p.write_next();
}

void file_counter::drain() {
  if (!pool_) return;
  while (pool_->pending()) pool_->write_next();
}

bool file_counter::idle() const {
  return !pool_ || !pool_->pending();
}
