// file/path.cpp -- fnsplit, xfind and xfopen: name splitting and the search
// for a file along DPATH and PATH.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// Opens `name` with `fmode`. For reading, without waiting for a writer
// when it is a FIFO: the open does not block, and reads block again once
// it is open.
std::FILE* open_stream(const std::string& name, const char* fmode) {
  if (fmode[0] != 'r') return std::fopen(name.c_str(), fmode);
  const int access = std::strchr(fmode, '+') != nullptr ? O_RDWR : O_RDONLY;
  const int fd = ::open(name.c_str(), access | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  // O_NONBLOCK is the only status flag set, so clearing them all clears it.
  std::FILE* stream = fcntl(fd, F_SETFL, 0) != -1 ? fdopen(fd, fmode) : nullptr;
  if (stream == nullptr) ::close(fd);
  return stream;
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

std::optional<std::string> xfind(const std::string& fname, bool use_data_dir,
                                 path_style style) {
  std::optional<std::string> found;
  bool first = true;
  // The name as given ends the search when it exists, even as a directory
  // that cannot be opened. Under a list entry only a file that can be read
  // without waiting counts: a directory, FIFO or socket there is passed
  // over, so that it neither ends the search nor blocks the run.
  walk_tries(fname, use_data_dir, style, [&](const std::string& name) {
    const bool given = first;
    first = false;
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return false;
    if (!given && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
      return false;
    }
    found = name;
    return true;
  });
  return found;
}

std::FILE* xfopen(const std::string& fname, const char* fmode,
                  bool use_data_dir, path_style style) {
  const std::optional<std::string> name = xfind(fname, use_data_dir, style);
  struct stat st;
  if (!name || (stat(name->c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return nullptr;
  return open_stream(*name, fmode);
}
