// file/dirsearch.cpp -- first/next over one directory for build_list.
#include "file/dirsearch.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace {

// Goes up once per attempt to read a directory, even when opendir fails; a search settled by stat
// alone leaves it unchanged.
std::size_t scans = 0;

// The status of a search that met `error`, which is kept in `search`.
dir_status failure(int error, dir_search* search) {
  // A missing path counts as an empty result and leaves the error at 0; other errors, such as
  // EACCES, are reported.
  if (names_nothing(error)) return dir_no_match;
  search->error = error;
  return dir_failed;
}

bool is_regular(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file passes and a dangling one does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads `directory` and keeps the regular files whose names match.
dir_status scan_directory(const std::string& directory,
                          const std::string& component, dir_search* search) {
  ++scans;
  std::vector<std::string>* names = &search->names;
  DIR* handle = opendir(directory.c_str());
  if (handle == nullptr) return failure(errno, search);
  const std::string pattern = fnmatch_pattern(component);
  std::string path = directory;
  // The caller never passes an empty directory, so back() is valid; "/" gains no second slash.
  if (path.back() != '/') path += '/';
  const std::size_t stem = path.size();
  while (const dirent* entry = readdir(handle)) {
    // FNM_PERIOD keeps a leading dot from matching a wildcard: "*" skips ".x", ".*" finds it.
    if (fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
    bool regular = entry->d_type == DT_REG;
    // Only links and entries of unreported type cost a stat; resize first cuts the previous name
    // off the path.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      path.resize(stem);
      path += entry->d_name;
      regular = is_regular(path);
    }
    if (regular) names->emplace_back(entry->d_name);
  }
  closedir(handle);
  return names->empty() ? dir_no_match : dir_found;
}

}  // namespace

bool names_nothing(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ||
         error == ELOOP;
}

bool has_wildcard(const std::string& component) {
  return component.find_first_of("*?") != std::string::npos;
}

std::string fnmatch_pattern(const std::string& component) {
  std::string pattern;
  pattern.reserve(component.size());
  for (char c : component) {
    // Only * and ? stay special: "a[1]*.c" becomes "a\[1]*.c", so the bracket matches itself.
    if (c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

dir_status dir_find_first(const std::string& pattern, dir_search* search,
                          std::string* name) {
  search->names.clear();
  search->error = 0;
  const std::size_t slash = pattern.rfind('/');
  const std::string component =
      slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  search->directory = slash == std::string::npos ? "."
                      : slash == 0               ? "/"
                                                 : pattern.substr(0, slash);
  if (component.empty()) return dir_no_match;

  // A name that names a regular file is that file, wildcards or not (a
  // list from `find` may hold a file called a*.c); only another name with
  // a wildcard is a pattern.
  struct stat st;
  const bool exists = stat(pattern.c_str(), &st) == 0;
  if (exists && S_ISREG(st.st_mode)) {
    search->names.push_back(component);
  } else if (!has_wildcard(component)) {
    // errno still holds the result of the stat above; a call added in between could overwrite it.
    if (!exists) return failure(errno, search);
    return dir_no_match;
  } else {
    const dir_status status = scan_directory(search->directory, component, search);
    if (status != dir_found) return status;
    // dir_find_next takes names from the back, so matches a, b, c come out as c, b, a.
    std::sort(search->names.begin(), search->names.end());
  }
  return dir_find_next(search, name) ? dir_found : dir_no_match;
}

bool dir_find_next(dir_search* search, std::string* name) {
  // Once the names run out, name keeps its old value.
  if (search->names.empty()) return false;
  *name = std::move(search->names.back());
  search->names.pop_back();
  return true;
}

std::size_t dir_scan_count() { return scans; }
