// file/walk.cpp -- the walk of a name with a `**` component: every
// directory below the start read once, files handed on in order as found.
#include "file/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "file/dirsearch.h"
#include "file/ignore.h"

namespace {

constexpr const char* any_depth = "**";

// An open directory, closed however the walk ends (a file that cannot be
// opened for counting ends the run from inside it).
struct dir_closer {
  void operator()(DIR* dir) const { closedir(dir); }
};
using dir_ptr = std::unique_ptr<DIR, dir_closer>;

// Opens the directory `name` under `at` (a directory descriptor, or
// AT_FDCWD) for reading; with `follow` false a symbolic link is refused.
// On failure the result is empty and errno tells why.
dir_ptr open_directory(int at, const char* name, bool follow) {
  const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                      (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return dir_ptr(dir);
}

// A name, split where the walk begins.
struct tree_pattern {
  std::string start;               // the literal directory part as typed,
                                   // with its final '/' ("" for here)
  std::vector<std::string> parts;  // the components from the first one
                                   // with a wildcard on, empty ones left out;
                                   // fnmatch patterns, or "**" itself
};

tree_pattern split_pattern(const std::string& filename) {
  tree_pattern p;
  std::size_t at = 0;
  bool walking = false;
  while (at <= filename.size()) {
    std::size_t end = filename.find('/', at);
    if (end == std::string::npos) end = filename.size();
    const std::string component = filename.substr(at, end - at);
    if (!walking && has_wildcard(component)) {
      walking = true;
      p.start = filename.substr(0, at);
    }
    if (walking && !component.empty()) {
      p.parts.push_back(component == any_depth ? component
                                               : fnmatch_pattern(component));
    }
    at = end + 1;
  }
  return p;
}

// The states of the match: the indices of the parts that the next name
// below a directory is to meet. A set is sorted and holds no index twice;
// parts.size() stands for a pattern used up.
using state_set = std::vector<std::size_t>;

// One entry of a directory, as the walk orders it.
struct dir_item {
  std::string key;      // the name, with a '/' behind it for a directory
  unsigned char type;   // DT_REG, DT_DIR or DT_LNK
};

// The walk of one name. Holds one open directory per level of the tree.
class tree_walk {
 public:
  tree_walk(const std::string& filename, const walk_filter& filter,
            const entry_sink& found)
      : filename_(filename),
        pattern_(split_pattern(filename)),
        filter_(filter),
        found_(found) {}

  void run();

 private:
  // Adds to `set` every part that a "**" in it may skip, and sorts it.
  void close_over(state_set& set) const;
  bool deep(std::size_t part) const { return pattern_.parts[part] == any_depth; }
  bool file_matches(const state_set& states, const char* name) const;
  state_set states_below(const state_set& states, const char* name) const;
  void read_items(DIR* dir, std::vector<dir_item>& items) const;
  void walk_directory(DIR* dir, const state_set& states);
  void take_file(int dir_fd, const std::string& name, unsigned char type);
  void report_unreadable(const std::string& directory, int error) const;

  const std::string& filename_;
  const tree_pattern pattern_;
  const walk_filter& filter_;
  const entry_sink& found_;
  std::optional<ignore_rules> ignores_;
  std::string path_;  // the directory being read, relative to the start,
                      // with a final '/' ("" at the start)
  std::size_t taken_ = 0;        // files handed on
  std::size_t passed_over_ = 0;  // files matched that no description takes
};

void tree_walk::close_over(state_set& set) const {
  const std::size_t n = pattern_.parts.size();
  for (std::size_t k = 0; k < set.size(); ++k) {
    if (set[k] < n && deep(set[k])) set.push_back(set[k] + 1);
  }
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
}

// A name that begins with '.' meets "**" never and a pattern only when
// the pattern's own first character is '.' (FNM_PERIOD).
bool tree_walk::file_matches(const state_set& states, const char* name) const {
  const std::size_t last = pattern_.parts.size() - 1;
  for (std::size_t part : states) {
    if (part != last) continue;
    return deep(part) ? name[0] != '.'
                      : fnmatch(pattern_.parts[part].c_str(), name,
                                FNM_PERIOD) == 0;
  }
  return false;
}

state_set tree_walk::states_below(const state_set& states,
                                  const char* name) const {
  const std::size_t last = pattern_.parts.size() - 1;
  state_set below;
  for (std::size_t part : states) {
    if (part > last) continue;
    if (deep(part)) {
      if (name[0] != '.') below.push_back(part);
    } else if (part < last && fnmatch(pattern_.parts[part].c_str(), name,
                                      FNM_PERIOD) == 0) {
      below.push_back(part + 1);
    }
  }
  close_over(below);
  return below;
}

// Reads the entries of `dir` into `items`, sorted so that walking them in
// order gives whole paths in ascending byte order: a directory sorts as its
// name followed by '/', the byte that joins it to what lies below it. The
// entry's own type is used; only where the file system leaves it unknown
// is the entry looked at with fstatat. A symbolic link is never entered,
// so it sorts as a file and is resolved only when its name matches.
void tree_walk::read_items(DIR* dir, std::vector<dir_item>& items) const {
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strcmp(name, ".git") == 0) {
      continue;
    }
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode)   ? DT_REG
             : S_ISDIR(st.st_mode) ? DT_DIR
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      items.push_back({std::string(name) + '/', type});
    } else if (type == DT_REG || type == DT_LNK) {
      items.push_back({name, type});
    }
  }
  std::sort(items.begin(), items.end(),
            [](const dir_item& a, const dir_item& b) { return a.key < b.key; });
}

void tree_walk::take_file(int dir_fd, const std::string& name,
                          unsigned char type) {
  if (type == DT_LNK) {
    struct stat st;  // a link counts when it leads to a regular file
    if (fstatat(dir_fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
      return;
    }
  }
  const std::string relative = path_ + name;
  if (ignores_ && ignores_->ignored(relative, false)) return;
  const std::string joined = pattern_.start + relative;
  if (filter_.countable && !filter_.countable(joined)) {
    ++passed_over_;
    return;
  }
  sym_list* entry = make_entry(joined, nullptr);
  link_entries(entry, entry);
  ++taken_;
  found_(entry);
}

void tree_walk::report_unreadable(const std::string& directory,
                                  int error) const {
  std::fprintf(stderr, "Unable to search directory %s: %s\n",
               directory.c_str(), std::strerror(error));
}

void tree_walk::walk_directory(DIR* dir, const state_set& states) {
  std::vector<dir_item> items;
  read_items(dir, items);
  for (dir_item& item : items) {
    if (item.type != DT_DIR) {
      if (file_matches(states, item.key.c_str())) {
        take_file(dirfd(dir), item.key, item.type);
      }
      continue;
    }
    item.key.pop_back();  // the '/' that sorted it
    const state_set below = states_below(states, item.key.c_str());
    if (below.empty()) continue;
    const std::size_t depth = path_.size();
    path_ += item.key;
    if (!ignores_ || !ignores_->ignored(path_, true)) {
      const dir_ptr sub = open_directory(dirfd(dir), item.key.c_str(), false);
      if (!sub) {
        report_unreadable(pattern_.start + path_, errno);
      } else {
        path_ += '/';
        walk_directory(sub.get(), below);
      }
    }
    path_.resize(depth);
  }
}

void tree_walk::run() {
  // The start as the messages name it: "." for here, no final '/'.
  std::string top = pattern_.start.empty() ? "." : pattern_.start;
  if (top.size() > 1 && top.back() == '/') top.pop_back();
  const dir_ptr dir = open_directory(AT_FDCWD, top.c_str(), true);
  if (!dir) {
    const int error = errno;
    if (names_nothing(error)) {
      std::fprintf(stderr, "No files found matching the name %s\n",
                   filename_.c_str());
    } else {
      report_unreadable(top, error);
    }
    return;
  }
  if (filter_.apply_ignores) ignores_.emplace(top);
  if (ignores_ && !ignores_->active()) ignores_.reset();
  // A start that git ignores holds nothing the walk keeps; say why.
  if (ignores_ && ignores_->ignored("", true)) {
    std::fprintf(stderr,
                 "%s is ignored by git: the walk passes over what it holds "
                 "(-a counts it)\n",
                 top.c_str());
  }
  state_set states{0};
  close_over(states);
  walk_directory(dir.get(), states);
  ignores_.reset();
  if (passed_over_ > 0) {
    std::fprintf(stderr,
                 "%zu files under %s have no language description and were "
                 "passed over\n",
                 passed_over_, filename_.c_str());
  } else if (taken_ == 0) {
    std::fprintf(stderr, "No files found matching the name %s\n",
                 filename_.c_str());
  }
}

}  // namespace

bool is_tree_name(const std::string& filename) {
  std::size_t at = 0;
  while (at <= filename.size()) {
    std::size_t end = filename.find('/', at);
    if (end == std::string::npos) end = filename.size();
    if (filename.compare(at, end - at, any_depth) == 0) return true;
    at = end + 1;
  }
  return false;
}

void walk_tree(const std::string& filename, const walk_filter& filter,
               const entry_sink& found) {
  tree_walk(filename, filter, found).run();
}
