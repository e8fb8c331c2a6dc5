// bench/reader.cpp -- the files of a list read on N threads and nothing
// more: the floor under velto -j N on this machine.
//
//   reader THREADS LIST
//
// Each thread takes the next name of LIST (one a line) and does with its
// file what velto's workers do before any counting: opens it without
// waiting, checks with fstat that it is a regular file, clears
// O_NONBLOCK, reads it whole in 64 KB blocks, closes it. The threads have
// descriptor tables of their own, as velto's workers do. Prints the bytes
// read. Timed by bench/parallel.py beside velto: what velto -j N takes
// above this is the counting and the writing of results.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) < 1) {
    std::fputs("usage: reader THREADS LIST\n", stderr);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  std::vector<std::string> names;
  std::ifstream list(argv[2]);
  for (std::string name; std::getline(list, name);) names.push_back(name);

  std::atomic<std::size_t> next{0};
  std::atomic<long long> total{0};
  const auto read_share = [&] {
    if (threads > 1) unshare(CLONE_FILES);
    const auto block = std::make_unique<unsigned char[]>(block_size);
    long long bytes = 0;
    for (std::size_t n; (n = next.fetch_add(1)) < names.size();) {
      bytes += read_whole(names[n], block.get());
    }
    total += bytes;
  };
  if (threads == 1) {
    read_share();
  } else {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(read_share);
  }
  std::printf("%lld\n", total.load());
  return 0;
}
