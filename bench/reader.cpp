// bench/reader.cpp -- the files of a list read on N threads and nothing
// more: the floor under velto -j N on this machine.
//
//   reader THREADS LIST [processes]
//
// Each thread takes the next name of LIST (one a line) and does with its
// file what velto's workers do before any counting: opens it without
// waiting, checks with fstat that it is a regular file, clears
// O_NONBLOCK, reads it whole in 64 KB blocks, closes it. The threads have
// descriptor tables of their own, as velto's workers do. With
// `processes`, N processes forked after the list is read do the same,
// taking names from one counter in shared memory: what the kernel gives
// to readers that share nothing but the files. Prints the bytes read.
// Timed by bench/parallel.py beside velto: what velto -j N takes above
// the threads' time is the counting and the writing of results.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t block_size = 64 * 1024;

// The bytes of the file `name`; 0 when it is not a readable regular file.
long long read_whole(const std::string& name, unsigned char* block) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  long long bytes = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) != -1) {
    ssize_t got;
    while ((got = ::read(fd, block, block_size)) > 0) bytes += got;
  }
  ::close(fd);
  return bytes;
}

}  // namespace

// What the readers share: the next name to take, the bytes read.
struct shared_count {
  std::atomic<std::size_t> next{0};
  std::atomic<long long> total{0};
};

int main(int argc, char** argv) {
  const bool processes = argc == 4 && std::strcmp(argv[3], "processes") == 0;
  if ((argc != 3 && !processes) || std::atoi(argv[1]) < 1) {
    std::fputs("usage: reader THREADS LIST [processes]\n", stderr);
    return 2;
  }
  const int readers = std::atoi(argv[1]);
  std::vector<std::string> names;
  std::ifstream list(argv[2]);
  for (std::string name; std::getline(list, name);) names.push_back(name);

  // In memory that forked readers share too.
  void* const room = mmap(nullptr, sizeof(shared_count), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return 1;
  shared_count& count = *new (room) shared_count;
  const auto read_share = [&] {
    if (readers > 1 && !processes) unshare(CLONE_FILES);
    const auto block = std::make_unique<unsigned char[]>(block_size);
    long long bytes = 0;
    for (std::size_t n; (n = count.next.fetch_add(1)) < names.size();) {
      bytes += read_whole(names[n], block.get());
    }
    count.total += bytes;
  };
  if (readers == 1) {
    read_share();
  } else if (processes) {
    for (int r = 0; r < readers; ++r) {
      const pid_t pid = fork();
      if (pid < 0) return 1;
      if (pid == 0) {
        read_share();
        _exit(0);
      }
    }
    while (wait(nullptr) > 0) {
    }
  } else {
    std::vector<std::jthread> pool;
    for (int t = 0; t < readers; ++t) pool.emplace_back(read_share);
  }
  std::printf("%lld\n", count.total.load());
  return 0;
}
