// file/dirsearch.h -- the wildcard directory search under build_list.
// Private to file/ and its tests. A first/next pair over one directory, in
// place of the original system's search calls: the pattern is a host path
// whose wildcards ('*' and '?') stand in its last component only.
#ifndef VELTO_FILE_DIRSEARCH_H_
#define VELTO_FILE_DIRSEARCH_H_

#include <cstddef>
#include <string>
#include <vector>

// One search. dir_find_first fills it; dir_find_next hands out the rest.
// The directory is read whole and closed inside dir_find_first, so a search
// holds no handle and may simply be dropped.
struct dir_search {
  std::vector<std::string> names;  // matches not yet delivered, ascending;
                                   // delivered from the back
  std::string directory;           // the directory searched (host path)
  int error = 0;                   // errno of a search that failed
};

enum dir_status {
  dir_found,     // the first match is in *name
  dir_no_match,  // no regular file matches, or the directory does not exist
  dir_failed,    // the search itself failed (permission, resources):
                 // search->directory and search->error say where and why
};

// Starts a search for `pattern`. A pattern that names a regular file, taken
// literally (wildcards too), finds that file alone, with one stat; a last
// component without a wildcard finds nothing else. Otherwise the directory
// is read and each entry matched with fnmatch(FNM_PERIOD), so a hidden file
// matches only a pattern that begins with '.'. Only regular files match, symbolic links followed.
// Matches come in descending byte order of their names.
dir_status dir_find_first(const std::string& pattern, dir_search* search,
                          std::string* name);

// Stores the next match in *name; false when there are no more.
bool dir_find_next(dir_search* search, std::string* name);

// True when an error of a file system call means "there is no such file"
// rather than "the search broke".
bool names_nothing(int error);

// True when a name component holds a wildcard ('*' or '?').
bool has_wildcard(const std::string& component);

// The fnmatch pattern for a name component whose only wildcards are '*'
// and '?': '[' and '\' are escaped, so that fnmatch takes them literally,
// as a name from `find` may hold them.
std::string fnmatch_pattern(const std::string& component);

// How many directories the searches of this process have read (tests and
// benchmarks use it to see that literal names are not looked up that way).
std::size_t dir_scan_count();

#endif  // VELTO_FILE_DIRSEARCH_H_
