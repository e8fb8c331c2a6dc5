// velto/run.cpp -- the order of a run and its loop over names.
#include "velto/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "count/count.h"
#include "file/file.h"
#include "profile/profile.h"
#include "report/report.h"
#include "velto/global.h"
#include "velto/options.h"
#include "velto/parallel.h"
#include "velto/text_line.h"

namespace {

// The report is written through one stream with a large buffer: a tree of
// many files gives many short lines.
constexpr std::size_t output_buffer_size = 1 << 18;
char output_buffer[output_buffer_size];

bool stdout_was_closed = false;

struct file_closer {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Whether the file behind `st` is the output file, `out`.
bool same_file(const struct stat& st, const struct stat& out) {
  return st.st_dev == out.st_dev && st.st_ino == out.st_ino;
}

// An output file that is also the profile, the names file (or the
// standard input that names come from) or the template would be emptied
// before it is read: it is refused, and left as it is.
void refuse_output_that_is_an_input() {
  struct stat out, st;
  if (stat(output_fn->c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return;
  std::vector<std::optional<std::string>> inputs{xfind(profile_fn, true)};
  if (input_fn) inputs.push_back(xfind(*input_fn));
  if (report_fn) inputs.push_back(xfind(*report_fn, true));
  bool clash = !input_fn && fstat(STDIN_FILENO, &st) == 0 && same_file(st, out);
  for (const std::optional<std::string>& name : inputs) {
    clash = clash || (name && stat(name->c_str(), &st) == 0 && same_file(st, out));
  }
  if (clash) {
    std::fprintf(stderr, "Output file %s is also an input of the run\n", output_fn->c_str());
    end_run(exit_setup);
  }
}

void open_output() {
  if (output_fn) {
    refuse_output_that_is_an_input();
    output = std::fopen(output_fn->c_str(), "w");
    if (output == nullptr) {
      std::fputs("Unable to open output file for writing\n", stderr);
      end_run(exit_setup);
    }
    std::setvbuf(output, output_buffer, _IOFBF, output_buffer_size);
  } else {
    output = stdout;
    // On a terminal the report stays line by line; anywhere else it is
    // block buffered (a prompt flushes standard output before each read).
    if (!isatty(STDOUT_FILENO)) {
      std::setvbuf(stdout, output_buffer, _IOFBF, output_buffer_size);
    }
  }
}

// Unless the build named one, the data directory is share/velto beside the
// bin/ directory that holds the executable, so that an install tree finds
// its profile and templates wherever it was put or moved to.
void locate_data_dir() {
  if (!data_dir.empty()) return;
  std::error_code error;
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  data_dir = (exe.parent_path().parent_path() / "share" / "velto").string();
}

void read_profile() {
  file_ptr profile(xfopen(profile_fn, "r", true));
  if (!profile) {
    std::fprintf(stderr, "Unable to open profile %s for reading\n",
                 profile_fn.c_str());
    end_run(exit_setup);
  }
  std::fputs("\nProcessing language description file.\n", stderr);
  build_profile(profile.get());
}

void print_totals() {
  std::fprintf(output, "\n   Total Number of Files: %" PRIu64 "\n", total_files);
  std::fprintf(output, "   Actual Lines: %" PRIu64 "\n", total_lines);
  std::fprintf(output, "   Lines of Comments: %" PRIu64 "\n", total_comments);
  std::fprintf(output, "   Number of Statements: %" PRIu64 "\n", total_code);
}

void write_template_report() {
  file_ptr report(xfopen(*report_fn, "r", true));
  if (!report) {
    std::fputs("Unable to open report template file for reading\n", stderr);
    end_run(exit_setup);
  }
  print_report(report.get());
}

// Answers whether a description of the profile takes a file, as the
// counter chooses one: by the extension that -l names, or by the file's
// own, cut to three characters and lower-cased. The answer for each
// extension is kept, since the model does not change during a run.
class description_finder {
 public:
  bool takes(const std::string& name) {
    return count_description_of(*counter_, name.c_str()) != nullptr;
  }

 private:
  // A counter of its own, for the answers it keeps: the walk asks on the
  // calling thread while workers count.
  const count_context_ptr counter_ = make_count_context();
};

}  // namespace

void guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) == fd &&
        fd == STDOUT_FILENO) {
      stdout_was_closed = true;
    }
  }
}

void run_velto(int argc, char** argv) {
  profile_fn = default_profile;
  std::fputs(
      "\nVELTO Source Line Counter\n"
      "    Counts physical lines, comment lines and code lines.\n"
      "    Compiled for OS/2.  VELTO Version 4.2.\n"
      "    A single argument ? lists the options.\n",
      stderr);
  read_options(argc, argv);
  locate_data_dir();
  open_output();
  descr = nullptr;
  counts = nullptr;
  counts_tail = nullptr;
  read_profile();
  if (detailed && !brief) std::fputs("Detailed VELTO Report\n", output);

  file_ptr input_file;
  if (input_fn) {
    input_file.reset(xfopen(*input_fn, "r"));
    if (!input_file) {
      std::fputs("Unable to open input file for reading\n", stderr);
      end_run(exit_setup);
    }
  } else {
    std::fputs("\nEnter file name", stdout);
    std::fputs(" (\"wildcard\" characters are allowed).\n", stdout);
    std::fputs(
        "Pressing enter without typing a file name will start the summary "
        "report.\n",
        stdout);
  }
  total_code = 0;
  total_comments = 0;
  total_lines = 0;
  count_names(input_file ? input_file.get() : stdin, !input_file);
  input_file.reset();

  if (detailed && !brief) {
    print_totals();
    if (report_fn) std::fputc('\f', output);
  }
  if (report_fn) write_template_report();
}

void count_names(std::FILE* input, bool prompting) {
  std::string line;
  // One counter for the run: its buffers are kept from file to file. The
  // trace of a file is written as it is counted, so it counts on one thread.
  file_counter counter(debug ? 1 : threads != 0 ? threads : processors_available());
  caught_messages caught(counter);
  description_finder finder;
  walk_filter filter;
  filter.countable = [&finder](const std::string& name) { return finder.takes(name); };
  filter.apply_ignores = !all_files;
  for (uint64_t number = 1;; ++number) {
    if (prompting) {
      // An interactive run answers a name before it asks for the next.
      counter.drain();
      std::fputs("Filename: ", stdout);
      std::fflush(stdout);
    }
    const text_line_status got = read_text_line(input, line);
    if (got == text_line_too_long) {
      counter.drain();
      end_run_line_too_long(number, input_fn.value_or("standard input"), exit_setup);
    }
    if (got == text_line_none) break;  // the end of input, or a read error
    if (line.back() == '\n') line.pop_back();
    if (line.empty()) break;
    filename = line;
    if (names_one_file(filename)) {
      // Looked at where it is counted, by opening it: on several threads
      // the writer, which every file waits for, is spared a lookup of every
      // name, and on any number a lookup of its path is spared.
      counter.count(hang_one_file(filename), true);
      continue;
    }
    // What the expansion writes follows the results of the files before
    // it: a walk's messages come between the files it finds.
    caught.start();
    expand_name(filename, filter, [&](sym_list* entry) {
      caught.place();
      counter.count(entry);
      caught.start();
    });
    caught.place();
  }
  counter.drain();
}

int finish_run(int code) {
  bool failed = false;
  if (output != nullptr && output != stdout) {
    failed = std::fflush(output) != 0 || std::ferror(output);
    failed = std::fclose(output) != 0 || failed;
    output = nullptr;
  } else if (output == stdout) {
    failed = std::fflush(stdout) != 0 || std::ferror(stdout) || stdout_was_closed;
  } else {
    std::fflush(stdout);
  }
  if (failed) {
    std::fprintf(stderr, "Unable to write the report to %s\n",
                 output_fn ? output_fn->c_str() : "standard output");
    if (code == exit_done) code = exit_setup;
  }
  return code;
}
