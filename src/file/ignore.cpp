// file/ignore.cpp -- git's ignore rules through libgit2.
#include "file/ignore.h"

#include <dlfcn.h>
#include <git2.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

// The functions of libgit2 that the rules use. The library is loaded when
// the first walk inside a work tree needs it, not at every start: binding
// it and the libraries it needs took velto's start from 2.5 ms to 9 ms.
// It is set up once in a run and put away at the end: setting it up reads
// the system's certificates, some milliseconds that a walk of a small
// tree would pay for each name.
struct libgit2 {
  void* handle = nullptr;
  decltype(&git_libgit2_init) init = nullptr;
  decltype(&git_libgit2_shutdown) shutdown = nullptr;
  decltype(&git_repository_open_ext) repository_open_ext = nullptr;
  decltype(&git_repository_workdir) repository_workdir = nullptr;
  decltype(&git_repository_index) repository_index = nullptr;
  decltype(&git_repository_free) repository_free = nullptr;
  decltype(&git_index_free) index_free = nullptr;
  decltype(&git_index_find_prefix) index_find_prefix = nullptr;
  decltype(&git_index_get_bypath) index_get_bypath = nullptr;
  decltype(&git_ignore_path_is_ignored) ignore_path_is_ignored = nullptr;
  decltype(&git_error_last) error_last = nullptr;

  libgit2() {
    handle = dlopen(VELTO_LIBGIT2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "Unable to load %s (%s): git's ignore rules are not applied\n",
                   VELTO_LIBGIT2_SONAME, dlerror());
      return;
    }
    const bool found = take(init, "git_libgit2_init") &&
                       take(shutdown, "git_libgit2_shutdown") &&
                       take(repository_open_ext, "git_repository_open_ext") &&
                       take(repository_workdir, "git_repository_workdir") &&
                       take(repository_index, "git_repository_index") &&
                       take(repository_free, "git_repository_free") &&
                       take(index_free, "git_index_free") &&
                       take(index_find_prefix, "git_index_find_prefix") &&
                       take(index_get_bypath, "git_index_get_bypath") &&
                       take(ignore_path_is_ignored, "git_ignore_path_is_ignored") &&
                       take(error_last, "git_error_last");
    if (!found) {
      std::fprintf(stderr, "Unable to load %s (%s): git's ignore rules are not applied\n",
                   VELTO_LIBGIT2_SONAME, "a function is missing");
      handle = nullptr;
      return;
    }
    init();
  }
  ~libgit2() {
    if (handle != nullptr) shutdown();
  }
  template <typename F>
  bool take(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    return f != nullptr;
  }
};

namespace {

// The library, loaded at the first call; null when it cannot be (said
// once on standard error).
const libgit2* use_libgit2() {
  static const libgit2 lib;
  return lib.handle != nullptr ? &lib : nullptr;
}

// True when `real` (an absolute path) or a directory above it holds an
// entry named .git: only then can it lie in a work tree, so only then is
// libgit2 asked.
bool may_be_in_work_tree(const std::string& real) {
  struct stat st;
  std::string dir = real;  // absolute, without a final '/' but for "/"
  for (;;) {
    const std::string probe = (dir == "/" ? std::string() : dir) + "/.git";
    if (stat(probe.c_str(), &st) == 0) return true;
    if (dir == "/") return false;
    const std::size_t slash = dir.rfind('/');
    dir.resize(slash == 0 ? 1 : slash);
  }
}

// The directory's real path, so that it compares with the work tree's;
// empty when it cannot be resolved.
std::string real_path(const std::string& directory) {
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(directory.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

ignore_rules::ignore_rules(const std::string& directory) {
  const std::string real = real_path(directory);
  if (real.empty() || !may_be_in_work_tree(real)) return;
  git_ = use_libgit2();
  if (git_ == nullptr) return;
  const int opened = git_->repository_open_ext(&repo_, real.c_str(), 0, nullptr);
  if (opened == GIT_ENOTFOUND) return;  // not inside a work tree
  if (opened < 0) {
    const git_error* error = git_->error_last();
    std::fprintf(stderr,
                 "Unable to open the git repository of %s (%s): its ignore "
                 "rules are not applied\n",
                 directory.c_str(), error != nullptr ? error->message : "unknown");
    repo_ = nullptr;
    return;
  }
  const char* workdir = git_->repository_workdir(repo_);
  // workdir ends with '/'; the directory is the top or somewhere below it.
  const std::string top = workdir != nullptr ? workdir : "";
  const std::string here = real + '/';
  if (top.empty() || here.compare(0, top.size(), top) != 0) {
    git_->repository_free(repo_);  // bare, or the directory lies outside
    repo_ = nullptr;
    return;
  }
  prefix_ = here.substr(top.size());
  if (git_->repository_index(&index_, repo_) < 0) index_ = nullptr;
}

ignore_rules::~ignore_rules() {
  if (git_ == nullptr) return;
  git_->index_free(index_);
  git_->repository_free(repo_);
}

// What is tracked is looked up in the index first: that costs no system
// call, while libgit2 looks at every ignore file from the top of the work
// tree down for each path it is asked about. In a clone nearly every file
// the walk meets is tracked, so the rules are read mostly for directories
// and for files made since.
bool ignore_rules::ignored(const std::string& relative, bool is_directory) {
  if (repo_ == nullptr) return false;
  path_ = prefix_;
  path_ += relative;
  // A final '/' tells libgit2 that the path is a directory, so that rules
  // such as "build/" apply to it without a look at the file system.
  if (is_directory && (path_.empty() || path_.back() != '/')) path_ += '/';
  if (path_.empty()) return false;  // the top of the work tree
  if (index_ != nullptr) {
    const bool tracked =
        is_directory ? git_->index_find_prefix(nullptr, index_, path_.c_str()) == 0
                     : git_->index_get_bypath(index_, path_.c_str(), 0) != nullptr;
    if (tracked) return false;
  }
  int flag = 0;
  return git_->ignore_path_is_ignored(&flag, repo_, path_.c_str()) == 0 &&
         flag != 0;
}
