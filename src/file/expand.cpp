// file/expand.cpp -- build_list: one typed name into entries on `counts`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "file/dirsearch.h"
#include "file/file.h"
#include "file/walk.h"

namespace {

// The pattern as this host's directory search reads it. In the OS/2 style
// the drive is dropped and both '\' and '/' separate, as they do there.
std::string host_pattern(const std::string& filename, path_style style) {
  if (style == style_host) return filename;
  const std::size_t colon = filename.find(':');
  std::string pattern =
      colon == std::string::npos ? filename : filename.substr(colon + 1);
  std::replace(pattern.begin(), pattern.end(), '\\', '/');
  return pattern;
}

// The directory part as typed, separator included, that prefixes every
// found name. In the OS/2 style '/' is no separator here, so a directory
// written with '/' is searched but not repeated in the names.
std::string directory_part(const std::string& filename, path_style style) {
  std::size_t end = std::string::npos;
  if (style == style_host) {
    end = filename.rfind('/');
  } else {
    end = filename.rfind('\\');
    if (end == std::string::npos) end = filename.rfind(':');
  }
  return end == std::string::npos ? std::string() : filename.substr(0, end + 1);
}

// Whether the search of `filename` found anything; when not, writes to
// `err` why.
bool found_or_said(dir_status status, const std::string& filename,
                   const dir_search& search, std::FILE* err) {
  switch (status) {
    case dir_no_match:
      std::fprintf(err, "No files found matching the name %s\n",
                   filename.c_str());
      return false;
    case dir_failed:
      std::fprintf(err, "Unable to search directory %s: %s\n",
                   search.directory.c_str(), std::strerror(search.error));
      return false;
    case dir_found:
      break;
  }
  return true;
}

}  // namespace

sym_list* build_list(const std::string& filename, path_style style) {
  dir_search search;
  std::string found;
  if (!found_or_said(dir_find_first(host_pattern(filename, style), &search, &found),
                     filename, search, stderr)) {
    return nullptr;
  }

  // Each entry goes in front of the previous one: the search delivers in
  // descending order, so the chain runs ascending, and the first entry made
  // is its last.
  const std::string directory = directory_part(filename, style);
  sym_list* head = nullptr;
  sym_list* last = nullptr;
  do {
    std::string joined = directory + found;
    if (style == style_os2 && found.find('.') == std::string::npos) {
      joined += '.';
    }
    sym_list* entry = make_entry(joined, head);
    if (last == nullptr) last = entry;
    head = entry;
  } while (dir_find_next(&search, &found));
  link_entries(head, last);
  return head;
}

sym_list* make_entry(const std::string& name, sym_list* next) {
  sym_list* entry = new (std::nothrow) sym_list{next, nullptr, 0, 0, 0};
  check_space(entry);
  entry->name = static_cast<char*>(std::malloc(name.size() + 1));
  check_space(entry->name);
  std::memcpy(entry->name, name.c_str(), name.size() + 1);
  return entry;
}

void free_entries() {
  while (counts != nullptr) {
    sym_list* const next = counts->next;
    std::free(counts->name);
    delete counts;
    counts = next;
  }
  counts_tail = nullptr;
}

void link_entries(sym_list* head, sym_list* last) {
  if (counts == nullptr) {
    counts = head;
  } else {
    // counts_tail is kept by the expansion alone; a list hung on `counts`
    // by other means is walked once to find its end.
    if (counts_tail == nullptr) {
      counts_tail = counts;
      while (counts_tail->next != nullptr) counts_tail = counts_tail->next;
    }
    counts_tail->next = head;
  }
  counts_tail = last;
}

void expand_name(const std::string& filename, const walk_filter& filter,
                 const entry_sink& found, path_style style) {
  if (style == style_host && is_tree_name(filename)) {
    walk_tree(filename, filter, found);
    return;
  }
  // The sink may take an entry off the list: its successor is read first.
  for (sym_list* entry = build_list(filename, style); entry != nullptr;) {
    sym_list* const next = entry->next;
    found(entry);
    entry = next;
  }
}

bool names_one_file(const std::string& filename) {
  // Asked of every name of a list: two scans of the name, where
  // find_first_of looks for the set at each of its characters.
  return std::memchr(filename.data(), '*', filename.size()) == nullptr &&
         std::memchr(filename.data(), '?', filename.size()) == nullptr;
}

sym_list* hang_one_file(const std::string& filename) {
  sym_list* entry = make_entry(filename, nullptr);
  link_entries(entry, entry);
  return entry;
}

bool check_one_file(const std::string& filename, std::FILE* err) {
  dir_search search;
  std::string found;
  return found_or_said(dir_find_first(filename, &search, &found), filename, search, err);
}
