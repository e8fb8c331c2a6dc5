// tests/harness.cpp -- runs velto in a fresh directory and compares.
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef VELTO_BINARY
#error "VELTO_BINARY must name the velto binary under test"
#endif

namespace fs = std::filesystem;

namespace {

// Runs the program once in a temporary directory and checks what it left behind. check_case adds a
// trace and calls check_run, which gets a velto_result from run_velto and compares each part that
// was given. run_velto makes the files, then the FIFOs, then the modes, runs the setup command,
// and only then forks. The result owns the directory, so files must be checked while it lives.
// Expected texts pass through replace_dir only after the run, when the directory's name is known.
std::string replace_dir(std::string text, const std::string& dir) {
  const std::string mark = "{dir}";
  // The search goes on behind the inserted path, so a path that itself contained the mark would
  // not be expanded again and again.
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + dir.size())) {
    text.replace(at, mark.size(), dir);
  }
  return text;
}

// A file that cannot be opened gives nullopt, which keeps it apart from an empty one.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Checks that `pieces` occur in `text` in this order.
void expect_pieces(const std::string& text, const std::vector<std::string>& pieces,
                   const std::string& dir, const char* stream) {
  std::size_t at = 0;
  for (const std::string& raw : pieces) {
    const std::string piece = replace_dir(raw, dir);
    const std::size_t found = text.find(piece, at);
    EXPECT_NE(found, std::string::npos)
        << stream << " lacks, after offset " << at << ":\n" << piece
        << "\nwhole " << stream << ":\n" << text;
    // A missing piece leaves the offset alone, so the pieces after it are still looked for behind
    // the last match.
    if (found != std::string::npos) at = found + piece.size();
  }
}

}  // namespace

std::optional<std::string> velto_result::file(const std::string& path) const {
  return read_text(dir / path);
}

velto_result::velto_result(velto_result&& other) noexcept
    : code(other.code),
      out(std::move(other.out)),
      err(std::move(other.err)),
      dir(std::move(other.dir)),
      root_(std::move(other.root_)) {
  // A moved-from path has an unspecified value. Without this the destructor of the old object
  // could delete the directory the new one still uses.
  other.root_.clear();
}

velto_result::~velto_result() {
  if (root_.empty()) return;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

velto_result run_velto(const velto_run& run) {
  velto_result result;
  std::string templ = (fs::temp_directory_path() / "velto-e2e-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return result;
  }
  // Set before anything else is made, so that the early returns below still have the directory
  // removed.
  result.root_ = templ;
  // The stream files lie one level up in root_, where wildcards such as *.c in the working
  // directory do not meet them.
  result.dir = result.root_ / "work";
  fs::create_directory(result.dir);
  const std::string dir = result.dir.string();

  bool has_profile = false;
  for (const auto& [path, text] : run.files) {
    if (!path.empty() && path.back() == '/') {
      fs::create_directories(result.dir / path);
    } else {
      write_text(result.dir / path, text);
    }
    // A directory of that name counts as well, so a case can put one in the profile's place.
    has_profile = has_profile || path == "velto.pro" || path == "velto.pro/";
  }
  if (run.profile && !has_profile) {
    fs::copy_file(fs::path(VELTO_SOURCE_DIR) / "velto.pro", result.dir / "velto.pro");
  }
  for (const std::string& path : run.fifos) {
    fs::create_directories((result.dir / path).parent_path());
    if (mkfifo((result.dir / path).c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << path;
  }
  // Comes after files and FIFOs, since nothing could be created in a directory already locked.
  for (const auto& [path, mode] : run.modes) {
    fs::permissions(result.dir / path, static_cast<fs::perms>(mode));
  }
  const fs::path in_path = result.root_ / "stdin";
  const fs::path out_path = result.root_ / "stdout";
  const fs::path err_path = result.root_ / "stderr";
  write_text(in_path, run.input);

  // Everything the child needs is built before the fork.
  const std::string binary =
      run.binary.empty() ? std::string(VELTO_BINARY) : replace_dir(run.binary, dir);
  std::vector<std::string> args{run.argv0 ? *run.argv0 : binary};
  for (const std::string& a : run.args) args.push_back(replace_dir(a, dir));
  std::vector<std::string> env;
  for (const auto& [name, value] : run.env) {
    env.push_back(name + "=" + replace_dir(value, dir));
  }
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  // setpriv takes the binary's path and hands it the rest; argv[0] is then
  // the binary's path.
  const bool through_setpriv = run.unprivileged && geteuid() == 0;
  if (through_setpriv) {
    // setpriv runs the program named by this word, so an argv0 given by the case cannot be kept
    // here.
    args[0] = binary;
    args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  std::vector<char*> argv, envp;
  // These pointers refer to the strings' own storage, so args and env must not change from here
  // on.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (!run.setup.empty()) {
    const std::string command =
        "cd '" + dir + "' && { " + replace_dir(run.setup, dir) + "; } >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "setup failed: " << run.setup;
      return result;
    }
  }
  const std::string out_target =
      run.stdout_to.empty() || run.stdout_to == "closed" ? out_path.string()
                                                         : run.stdout_to;

  const pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the cleanup of the parent copied by fork, such as flushing its buffers a second
    // time. Code 126 means the child could not be prepared, 127 that the program could not be
    // started.
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {in, out, err}) {
      if (fd > 2) close(fd);
    }
    // Closed only after the descriptors are in place, or another file could take number 1.
    if (run.stdout_to == "closed") close(1);
    // execve does not search PATH, hence the full path to setpriv, and it passes on only the
    // environment built above.
    execve(through_setpriv ? "/usr/bin/setpriv" : binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "could not run " << binary;
    return result;
  }
  // A run ended by signal 6 is reported as 134, so a crash cannot pass for a small exit code.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The owner may read and remove everything again.
  for (const auto& [path, mode] : run.modes) {
    // Without this, a file in a directory of mode 0 could not be read back below, nor the tree
    // removed, when the tests do not run as root.
    fs::permissions(result.dir / path, fs::perms::owner_all, fs::perm_options::add);
  }
  if (run.stdout_to.empty()) result.out = read_text(out_path).value_or("");
  result.err = read_text(err_path).value_or("");
  return result;
}

void check_run(const velto_run& run, const velto_expect& want) {
  const velto_result r = run_velto(run);
  const std::string dir = r.dir.string();
  EXPECT_EQ(r.code, want.code) << "standard error:\n" << r.err;
  if (want.out) {
    EXPECT_EQ(r.out, replace_dir(*want.out, dir));
  }
  if (want.err) {
    EXPECT_EQ(r.err, replace_dir(*want.err, dir));
  }
  expect_pieces(r.out, want.out_has, dir, "standard output");
  expect_pieces(r.err, want.err_has, dir, "standard error");
  for (const auto& [path, text] : want.files) {
    // Compares optionals, so a missing file fails even when the expected text is empty.
    EXPECT_EQ(r.file(path), std::optional<std::string>(replace_dir(text, dir)))
        << "file " << path;
  }
  for (const std::string& path : want.absent) {
    // symlink_status does not follow links, so a dangling link also counts as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(r.dir / path))) << "file " << path;
  }
}

void check_case(const e2e_case& c) {
  SCOPED_TRACE(c.name);
  check_run(c.run, c.want);
}

std::string usage(const std::string& name) {
  return "\nTo invoke:\n   " + name +
         " {-d} {-r report_file} {-i input_file} {-o output_file} {-p profile} "
         "{-l language} {-DEBUG} {-j threads}\n"
         "\nOptions:\n"
         "   -d := Include full detailed information in output\n"
         "   -db:= Include brief detailed information in output\n"
         "   -r := Name of output report template. Default is none\n"
         "   -i := Source of file names to count. Default is to prompt user "
         "for the files\n"
         "   -o := Place to send results. Default is the user's console\n"
         "   -p := Name of VELTO profile to use. Default is velto.pro\n"
         "   -j := Number of files counted at once. Default is the number of processors\n"
         "   -DEBUG := Print internal details of counting process\n";
}

std::string filename_prompts(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "Filename: ";
  return text;
}

std::string counting(const std::string& name) {
  return "Counting source lines in " + name + "\n";
}

std::string no_files(const std::string& name) {
  return "No files found matching the name " + name + "\n";
}

// The block starts with the line that tests look for alone when the counts are left open.
std::string totals(uint64_t files, uint64_t lines, uint64_t comments,
                   uint64_t code) {
  return "\n   Total Number of Files: " + std::to_string(files) +
         "\n   Actual Lines: " + std::to_string(lines) +
         "\n   Lines of Comments: " + std::to_string(comments) +
         "\n   Number of Statements: " + std::to_string(code) + "\n";
}
