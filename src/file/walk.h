// file/walk.h -- the walk of a name with a `**` component.
// Private to file/ and its tests; expand_name (file.h) calls it.
#ifndef VELTO_FILE_WALK_H_
#define VELTO_FILE_WALK_H_

#include <string>

#include "file/file.h"

// True when some '/'-separated component of `filename` is exactly "**".
bool is_tree_name(const std::string& filename);

// Walks the tree that `filename` names and hands each matching regular
// file to `found` as soon as its entry is on `counts`, in ascending byte
// order of the whole path. See expand_name for what is passed over and
// what is written.
void walk_tree(const std::string& filename, const walk_filter& filter,
               const entry_sink& found);

// Makes an entry for the file `name`, with `next` as its successor and
// zero counts. A failed allocation ends the run (check_space).
sym_list* make_entry(const std::string& name, sym_list* next);

// Links the chain from `head` to `last` behind the entries on `counts`.
void link_entries(sym_list* head, sym_list* last);

#endif  // VELTO_FILE_WALK_H_
