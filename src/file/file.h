// file/file.h -- file name expansion, path search and name splitting.
#ifndef VELTO_FILE_FILE_H_
#define VELTO_FILE_FILE_H_

#include <cstdio>
#include <functional>
#include <optional>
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

// Splits `name` into drive (OS/2 style only: up to the first ':'),
// directory (up to the last separator, kept whole), file name and
// extension (from the last '.' of the rest). Never fails.
name_parts fnsplit(const std::string& name, path_style style = style_host);

// The name that the search for `fname` ends at: `fname` unchanged, then
// `fname` under each entry of DPATH, then of PATH (an entry, a separator
// unless it ends with one, then `fname`; empty entries skipped), then (when
// `use_data_dir`) under the installed data directory. `fname` itself ends
// the search when it exists, whatever it is; a name under an entry only
// when it is neither a directory, a FIFO nor a socket. nullopt when no
// name ends it. Writes nothing.
std::optional<std::string> xfind(const std::string& fname, bool use_data_dir = false,
                                 path_style style = style_host);

// Opens the name that xfind gives with `fmode` (reading: a FIFO is opened
// without waiting for its writer). nullptr when there is none, when it is
// a directory (on POSIX fopen would open one), or when it cannot be
// opened. Writes nothing.
std::FILE* xfopen(const std::string& fname, const char* fmode,
                  bool use_data_dir = false, path_style style = style_host);

// Expands one name or wildcard pattern ('*' and '?' in its last component)
// into one new entry per matching regular file, in ascending byte order of
// the file names, and links them onto `counts` behind the earlier entries
// (constant time, through counts_tail). Each entry's name is the directory
// part as typed followed by the found name (in the OS/2 style with a '.'
// added to a name without one). Returns the first new entry, or nullptr
// when nothing matched, after writing "No files found matching the name
// %s" to standard error; a search that fails otherwise (a directory that
// cannot be read) writes "Unable to search directory %s: %s" with the
// directory and the reason, and returns nullptr. A failed allocation ends
// the run (check_space).
sym_list* build_list(const std::string& filename,
                     path_style style = style_host);

// A name without wildcards (host style) expands to itself when it names a
// regular file, and to nothing otherwise: its entry can be made before the
// file is looked at, and checked later by check_one_file.
bool names_one_file(const std::string& filename);

// Makes the entry of such a name, named as typed, and links it onto
// `counts` as build_list would, without looking at the file. A failed
// allocation ends the run (check_space).
sym_list* hang_one_file(const std::string& filename);

// For such a name: true when build_list would expand it to itself; false
// otherwise, after writing to `err` what build_list writes then.
bool check_one_file(const std::string& filename, std::FILE* err);

// What the walk of a name with a `**` component keeps of the files whose
// paths match it.
struct walk_filter {
  // True when a description of the profile takes the file at this path;
  // the others are passed over and only counted. Unset: every file.
  std::function<bool(const std::string&)> countable;
  bool apply_ignores = true;  // pass over what git ignores (false: -a)
};

// Receives each new entry of an expansion, already on `counts`.
using entry_sink = std::function<void(sym_list*)>;

// Expands one name and hands its new entries to `found`, in order. A name
// with a component that is exactly "**" (host style only) is walked: "**"
// matches zero or more directories, and as the last component every file
// below; names beginning with '.' match only a component that begins with
// '.', ".git" is never entered, symbolic links to directories are not
// followed, and inside a git work tree what git ignores is passed over
// (unless filter.apply_ignores is false). Files are handed on as the walk
// finds them, in ascending byte order of their whole paths. Files that
// filter.countable refuses are passed over, and their number is written in
// one line on standard error at the end. A directory below the walk's
// start that cannot be read is reported and passed over. Any other name
// goes to build_list, its chain handed on entry by entry.
void expand_name(const std::string& filename, const walk_filter& filter,
                 const entry_sink& found, path_style style = style_host);

// Frees every entry of `counts` (names included) and empties the list.
// The run never needs it; tests that expand names do.
void free_entries();

#endif  // VELTO_FILE_FILE_H_
