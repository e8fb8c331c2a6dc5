// file/path.cpp -- fnsplit and xfopen: name splitting and the search for a
// file along DPATH and PATH.
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "file/file.h"
#include "file/path.h"

namespace {

constexpr std::size_t name_room = 8;       // characters kept of a file name
constexpr std::size_t extension_room = 4;  // the '.' and 3 characters

char directory_separator(path_style style) {
  return style == style_os2 ? '\\' : '/';
}

char list_separator(path_style style) { return style == style_os2 ? ';' : ':'; }

// `entry`, a separator unless it already ends with one, then `fname`.
std::string under(std::string_view entry, const std::string& fname,
                  char separator) {
  std::string joined(entry);
  if (joined.back() != separator) joined += separator;
  joined += fname;
  return joined;
}

}  // namespace

name_parts fnsplit(const std::string& name, path_style style) {
  name_parts parts;
  std::string_view rest = name;
  // Only the OS/2 style knows drives; there the first ':' ends one, and
  // only the first character of the name can be its letter.
  if (style == style_os2) {
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
      if (colon > 0) parts.drive += name[0];
      parts.drive += ':';
      rest.remove_prefix(colon + 1);
    }
  }
  const std::size_t slash = rest.rfind(directory_separator(style));
  if (slash != std::string_view::npos) {
    parts.dir = rest.substr(0, slash + 1);
    rest.remove_prefix(slash + 1);
  }
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = rest.substr(0, name_room);
    parts.ext.assign(1, '.');  // assign(".") trips a false -Wrestrict in gcc 12
  } else {
    parts.name = rest.substr(0, std::min(dot, name_room));
    parts.ext = rest.substr(dot, extension_room);
  }
  return parts;
}

void walk_tries(const std::string& fname, bool use_data_dir, path_style style,
                const std::function<bool(const std::string&)>& attempt) {
  if (attempt(fname)) return;
  const char separator = directory_separator(style);
  for (const char* variable : {"DPATH", "PATH"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr) continue;
    // A leading, doubled or final list separator gives an empty entry,
    // which names no directory: the walk simply goes on behind it.
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t end = rest.find(list_separator(style));
      const std::string_view entry = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{}
                                           : rest.substr(end + 1);
      if (!entry.empty() && attempt(under(entry, fname, separator))) return;
    }
  }
  if (use_data_dir && !data_dir.empty()) {
    attempt(under(data_dir, fname, separator));
  }
}

std::FILE* xfopen(const std::string& fname, const char* fmode,
                  bool use_data_dir, path_style style) {
  std::FILE* stream = nullptr;
  // The first name that exists ends the search, even when it cannot be
  // opened; a directory is such a name, and on POSIX fopen would open it.
  walk_tries(fname, use_data_dir, style, [&](const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) stream = std::fopen(name.c_str(), fmode);
    return true;
  });
  return stream;
}
