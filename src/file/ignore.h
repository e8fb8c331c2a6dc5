// file/ignore.h -- what git ignores, for the walk of a `**` name.
// Private to file/. The rules are git's own, read by libgit2: .gitignore
// files at every level, .git/info/exclude and the user's global excludes
// file. A file that git tracks is never ignored, as in git itself.
#ifndef VELTO_FILE_IGNORE_H_
#define VELTO_FILE_IGNORE_H_

#include <string>

struct git_repository;
struct git_index;
struct libgit2;

// The ignore rules of the work tree that holds one directory, or none.
// Made for one walk and dropped after it.
class ignore_rules {
 public:
  // Looks for the work tree that holds `directory` (it or a parent of
  // it). Outside a work tree, and in a bare repository, nothing is
  // ignored. A repository that libgit2 finds but cannot open is walked
  // without rules, after one warning on standard error.
  explicit ignore_rules(const std::string& directory);
  ~ignore_rules();
  ignore_rules(const ignore_rules&) = delete;
  ignore_rules& operator=(const ignore_rules&) = delete;

  // True when git ignores `relative`, a path under the directory given to
  // the constructor ('/' between components, no leading "./"; "" for that
  // directory itself). A directory that git ignores but that holds a
  // tracked file is not ignored, so the walk finds that file.
  bool ignored(const std::string& relative, bool is_directory);

  // True while there are rules to apply.
  bool active() const { return repo_ != nullptr; }

 private:
  const libgit2* git_ = nullptr;    // the library, once loaded
  git_repository* repo_ = nullptr;  // the work tree's repository, or none
  git_index* index_ = nullptr;      // its index: the tracked files
  std::string prefix_;  // the directory relative to the work tree, with a
                        // final '/' ("" at the top)
  std::string path_;    // scratch: prefix_ followed by the path asked about
};

#endif  // VELTO_FILE_IGNORE_H_
