// count/record.cpp -- counting one file: the choice of its description, the
// reading of its lines, the end of file, the totals and the report line.
//
// The file is read in large blocks, as UTF-8 (decode.h), into one buffer
// that holds the block and the line being scanned; lines are classified
// where they lie in it, so memory stays flat however large the file, and a
// line costs no stream call and no allocation. A line longer than the
// buffer grows it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "count/count.h"
#include "count/decode.h"
#include "count/detail/context.h"
#include "count/detail/select.h"
#include "file/file.h"

namespace {

// Below the size from which the C library maps each buffer on its own:
// every counting thread keeps one, and mappings cost the process a lock
// that all its threads share, when made, faulted in and given back. One
// thread counts as fast with 64 KB blocks as with 256 KB; fifteen count the
// system headers 3 to 10 per cent faster.
constexpr std::size_t read_block = 64 * 1024;

// Bytes kept behind the room for the terminating NUL, which the scan may
// read (never use) when it looks at sixteen bytes at a time: a load begins
// before the NUL, so it reads at most 15 bytes past it (scan.h asks 16).
constexpr std::size_t slack = 16;

// Where the next NUL byte lies, to be looked for once per block and not
// once per line: `nul` is the first at or behind the line being counted,
// or no_nul when there is none in [that line, filled).
constexpr std::size_t no_nul = static_cast<std::size_t>(-1);

// Closes the file on every way out, a run end included.
struct file_closer {
  int fd;
  ~file_closer() {
    if (fd >= 0) ::close(fd);
  }
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The extension that chooses the description, with its dot: the file's
// own, or the one that -l names (a leading dot dropped, at most three
// characters), lower-cased.
std::string extension_of(const char* name) {
  if (language) {
    std::string ext = *language;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::string dotted(1, '.');
    dotted += lower(ext.substr(0, 3));
    return dotted;
  }
  return lower(fnsplit(name).ext);
}

description* choose_description(re_scratch_t* scratch, const std::string& ext) {
  const auto* key = reinterpret_cast<const unsigned char*>(ext.c_str() + 1);
  for (description* d = descr; d != nullptr; d = d->next) {
    if (re_search_with(scratch, d->ext, key) != -1) return d;
  }
  return nullptr;
}

// One physical line at block[from, to): to - 1 holds its newline, or it is
// the last line of the file. A carriage return directly before the newline
// is dropped; the text handed on is NUL-terminated after the newline, and
// ends early at a NUL byte of its own.
// `nul` is the offset of the first NUL byte at or behind `from`, or no_nul.
void count_line(count_context& ctx, sym_list* item, std::size_t from, std::size_t to,
                std::size_t nul) {
  unsigned char* text = ctx.block.data() + from;
  std::size_t length = to - from;
  if (length >= 2 && text[length - 1] == '\n' && text[length - 2] == '\r') {
    text[length - 2] = '\n';
    --length;
  }
  unsigned char* const after = text + length;  // maybe the next line's first byte
  const unsigned char kept = *after;
  *after = 0;
  if (nul != no_nul && nul - from < length) length = nul - from;
  ++item->lines;
  if (debug) {
    std::printf("Line %lld:\n", static_cast<long long>(item->lines));
    std::fwrite(text, 1, length, stdout);
    std::putchar('\n');
  }
  ctx.line(text, length);
  *after = kept;
}

// The first NUL byte of block[from, to), or no_nul.
std::size_t find_nul(const std::vector<unsigned char>& block, std::size_t from, std::size_t to) {
  const void* p = std::memchr(block.data() + from, 0, to - from);
  return p == nullptr ? no_nul : static_cast<const unsigned char*>(p) - block.data();
}

// The read buffer is the context's, kept from file to file: [begin, filled)
// is unread text, and one byte beyond `filled` is always room for a
// terminating NUL, with `slack` more behind it. Returns whether the file
// holds a NUL byte.
bool count_lines(count_context& ctx, sym_list* item, int fd, std::int64_t size) {
  std::vector<unsigned char>& block = ctx.block;
  text_source source(fd, size);
  if (block.size() < read_block + 1 + slack) block.resize(read_block + 1 + slack);
  std::size_t begin = 0;   // first byte of the line being assembled
  std::size_t filled = 0;  // end of the text read
  std::size_t looked = 0;  // bytes before this hold no newline of the line
  std::size_t nul = no_nul;
  bool any_nul = false;
  for (;;) {
    while (looked < filled) {
      if (looked == begin) {
        // At a line's first byte: as many lines as can be are counted in
        // one pass, up to the first NUL.
        const std::size_t bound = nul == no_nul ? filled : nul;
        if (bound > begin) {
          const unsigned char kept = block[bound];
          block[bound] = 0;
          begin = looked = begin + ctx.lines(block.data() + begin, bound - begin);
          block[bound] = kept;
          if (looked >= filled) break;
        }
      }
      const void* nl = std::memchr(block.data() + looked, '\n', filled - looked);
      if (nl == nullptr) {
        looked = filled;
        break;
      }
      const std::size_t to = static_cast<const unsigned char*>(nl) - block.data() + 1;
      count_line(ctx, item, begin, to, nul);
      if (nul != no_nul && nul < to) nul = find_nul(block, to, filled);
      begin = looked = to;
    }
    // Make room behind the unfinished line: move it to the front, and grow
    // the buffer when the line alone fills it.
    if (begin > 0) {
      std::memmove(block.data(), block.data() + begin, filled - begin);
      filled -= begin;
      looked -= begin;
      if (nul != no_nul) nul -= begin;
      begin = 0;
    }
    const std::size_t room = block.size() - 1 - slack;
    if (room - filled < read_block / 2) block.resize(2 * room + 1 + slack);
    const ssize_t got = source.read(block.data() + filled, block.size() - 1 - slack - filled);
    if (got < 0) {
      std::fprintf(ctx.err, "Error reading file %s: %s\n", item->name, std::strerror(errno));
    }
    if (got <= 0) break;
    if (nul == no_nul) {
      nul = find_nul(block, filled, filled + static_cast<std::size_t>(got));
      any_nul = any_nul || nul != no_nul;
    }
    filled += static_cast<std::size_t>(got);
  }
  if (filled > begin) count_line(ctx, item, begin, filled, nul);
  // A buffer grown for one long line is not kept for the next file.
  if (block.size() > 4 * read_block) {
    block.resize(read_block + 1 + slack);
    block.shrink_to_fit();
  }
  return any_nul;
}

}  // namespace

description* count_context::description_of(const std::string& ext) {
  // The extensions of a tree are few and the descriptions many: each is
  // looked up once for the model in force.
  if (chosen_for != descr) {
    chosen.clear();
    chosen_for = descr;
  }
  for (const auto& [known, d] : chosen) {
    if (known == ext) return d;
  }
  description* const d = choose_description(sp.scratch, ext);
  chosen.emplace_back(ext, d);
  return d;
}

const count_detail::description_plan& count_context::plan_of(const description* d) {
  const unsigned generation = count_detail::plan_generation();
  if (plans_of != generation) {
    plans.clear();
    plans_of = generation;
  }
  for (const auto& [known, plan] : plans) {
    if (known == d) return *plan;
  }
  const description_plan& plan = count_detail::plan_for(d);
  plans.emplace_back(d, &plan);
  return plan;
}

const description* count_description_of(count_context& ctx, const char* name) {
  return ctx.description_of(extension_of(name));
}

void count_context_deleter::operator()(count_context* c) const { delete c; }

count_context_ptr make_count_context() { return count_context_ptr(new count_context()); }

void set_count_errors(count_context& ctx, std::FILE* err) { ctx.err = err; }

namespace {

// Writes `n` in decimal at `to` (room for 20 digits); returns its end.
char* put_number(char* to, uint64_t n) { return std::to_chars(to, to + 20, n).ptr; }

// The report line of `item`: brief, tab-separated, or in words. Made
// without fprintf: the writer of a run on every core writes one for every
// file, and formatting them was a tenth of its time.
void write_report_line(const sym_list* item, std::FILE* out) {
  char text[160];
  char* end = text;
  const auto put = [&end](const char* piece) {
    const std::size_t size = std::strlen(piece);
    std::memcpy(end, piece, size);
    end += size;
  };
  if (brief) {
    put("\t");
    end = put_number(end, item->lines);
    put("\t");
    end = put_number(end, item->comments);
    put("\t");
    end = put_number(end, item->code);
    put("\n");
  } else {
    put(" ::= ");
    end = put_number(end, item->lines);
    put(" physical lines, ");
    end = put_number(end, item->comments);
    put(" lines of comments, and ");
    end = put_number(end, item->code);
    put(" source lines of code\n");
  }
  std::fputs(item->name, out);
  std::fwrite(text, 1, static_cast<std::size_t>(end - text), out);
}

// Opened without waiting, so that a FIFO put in the file's place since the
// expansion cannot stop the run.
int open_to_count(const char* name) { return ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

// The size of the regular file open on `fd`; -1 when it is no regular file.
std::int64_t regular_size(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
}

}  // namespace

regular_file open_regular_file(const char* name) {
  const int fd = open_to_count(name);
  if (fd < 0) return {};
  const std::int64_t size = regular_size(fd);
  if (size >= 0) return {fd, size};
  ::close(fd);
  return {};
}

count_outcome count_file(sym_list* item, count_context& ctx) {
  // Only a regular file is counted.
  const int fd = open_to_count(item->name);
  if (fd < 0) {
    std::fprintf(ctx.err, "Unable to open file %s for reading\n", item->name);
    end_run(exit_source);
  }
  const std::int64_t size = regular_size(fd);
  if (size < 0) {
    ::close(fd);
    std::fprintf(ctx.err, "No files found matching the name %s\n", item->name);
    return count_not_a_file;
  }
  return count_regular_file(item, {fd, size}, ctx);
}

count_outcome count_regular_file(sym_list* item, regular_file opened, count_context& ctx) {
  const file_closer file{opened.fd};
  fcntl(file.fd, F_SETFL, 0);  // O_NONBLOCK was the only status flag set
  const std::string ext = extension_of(item->name);
  description* chosen = ctx.description_of(ext);
  if (chosen == nullptr) {
    std::fprintf(ctx.err, "No language description for extension %s in %s\n", ext.c_str(),
                 profile_fn.c_str());
    return count_undescribed;
  }
  ctx.ceiling = count_detail::path_ceiling();
  ctx.kernel = count_detail::kernel_of(ctx.ceiling);
  // The plain path is the reference: the plain machine too.
  re_scratch_set_fast_paths(ctx.sp.scratch, ctx.ceiling != path_plain);
  ctx.begin_file(chosen, item,
                 ctx.ceiling >= path_steps ? &ctx.plan_of(chosen) : nullptr);
  if (count_lines(ctx, item, file.fd, opened.size)) {
    // The scan takes a line's text to end at its first NUL byte.
    std::fprintf(ctx.err,
                 "%s holds NUL bytes: the text after each one on its line is not counted\n",
                 item->name);
  }
  if (debug) {
    std::printf("Code: %lld Comments: %lld\n", static_cast<long long>(item->code),
                static_cast<long long>(item->comments));
  }
  ctx.end_file();
  return count_counted;
}

bool record_count(sym_list* item, count_context& ctx) {
  return record_counted(item, count_file(item, ctx));
}

bool record_counted(sym_list* item, count_outcome outcome) {
  if (outcome == count_not_a_file) return false;
  if (outcome == count_counted) ++total_files;
  total_lines += item->lines;
  total_comments += item->comments;
  total_code += item->code;
  if (detailed) write_report_line(item, output != nullptr ? output : stdout);
  return true;
}

bool record_count(sym_list* item) {
  const count_context_ptr ctx = make_count_context();
  return record_count(item, *ctx);
}
