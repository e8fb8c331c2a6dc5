// file/file.h -- file name expansion, path search and name splitting.
#ifndef VELTO_FILE_FILE_H_
#define VELTO_FILE_FILE_H_

#include <cstdio>
#include <string>

#include "velto/global.h"

// Path conventions: the host's (POSIX) or the OS/2 style, kept for tests
// and other hosts.
enum path_style {
  style_host,  // '/' separates, no drive, ':' separates search lists
  style_os2,   // '\' separates, "C:" drive, ';' separates search lists
};

// The four parts of a path. The file name keeps at most 8 characters, the
// extension the '.' and at most 3; the extension is "." when there is none.
struct name_parts {
  std::string drive;
  std::string dir;
  std::string name;
  std::string ext;
};

// Splits `name` into drive, directory, file name and extension.
name_parts fnsplit(const std::string& name, path_style style = style_host);

// Opens `fname` with `fmode`: tried unchanged, then under each directory of
// DPATH, then of PATH, then (when `use_data_dir`) in the installed data
// directory. A directory is never opened. nullptr when nothing is found.
std::FILE* xfopen(const std::string& fname, const char* fmode,
                  bool use_data_dir = false, path_style style = style_host);

// Expands one name or wildcard pattern into new entries linked onto
// `counts`; returns the first new entry, or nullptr when nothing matched.
sym_list* build_list(const std::string& filename,
                     path_style style = style_host);

#endif  // VELTO_FILE_FILE_H_
