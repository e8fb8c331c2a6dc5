// file/path.h -- the order of tries behind xfopen.
// Private to file/ and its tests, which walk the tries without opening.
#ifndef VELTO_FILE_PATH_H_
#define VELTO_FILE_PATH_H_

#include <functional>
#include <string>

#include "file/file.h"

// Calls `attempt` with each name that xfopen tries for `fname`, in order,
// and stops at the first call that returns true: `fname` itself, then
// `fname` under each entry of DPATH, then of PATH, then (with
// `use_data_dir`) under data_dir. Empty entries add no try.
void walk_tries(const std::string& fname, bool use_data_dir, path_style style,
                const std::function<bool(const std::string&)>& attempt);

#endif  // VELTO_FILE_PATH_H_
