// dynarray/sdynarray.cpp -- byte arrays: creation, doubling growth, bounded
// reads and the line reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dynarray/alloc_hook.h"
#include "dynarray/dynarray.h"

dynarray_realloc_fn dynarray_realloc = std::realloc;

namespace {

// Size of one block of sdynarray_fgets, its NUL included.
constexpr std::size_t fgets_block_bytes = 4096;

// The largest power of two that an object may have as its size (no object is
// larger than PTRDIFF_MAX bytes): storage never doubles past it, and a write
// that would need more is refused before anything is asked of the heap.
constexpr std::size_t largest_storage_bytes =
    (static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) >>
     1) + 1;

// Grows the storage of da_ptr, by doubling, until it holds needed bytes, and
// clears every byte added. The whole growth is one reallocation to the final
// size, so when it fails the array keeps the storage and length it had.
// A pointer `alias` into the old storage is moved along with it.
bool_t grow_storage(sdynarray_t* da_ptr, std::size_t needed,
                    const void** alias) {
  if (needed > largest_storage_bytes) return FALSE;
  std::size_t old_bytes = da_ptr->length;
  std::size_t new_bytes = old_bytes;
  while (new_bytes < needed) new_bytes <<= 1;
  auto* old_data = static_cast<unsigned char*>(da_ptr->data);
  auto* new_data =
      static_cast<unsigned char*>(dynarray_realloc(old_data, new_bytes));
  if (new_data == nullptr) return FALSE;
  std::memset(new_data + old_bytes, 0, new_bytes - old_bytes);
  if (alias != nullptr && *alias != nullptr) {
    // Compared as integers: the caller's bytes may come from the storage
    // itself (a copy of one element stored at another index).
    auto at = reinterpret_cast<std::uintptr_t>(*alias);
    auto base = reinterpret_cast<std::uintptr_t>(old_data);
    if (at >= base && at - base < old_bytes) *alias = new_data + (at - base);
  }
  da_ptr->data = new_data;
  da_ptr->length = new_bytes;
  return TRUE;
}

}  // namespace

// The one byte of a new array is cleared too, so no byte of any array ever
// holds an indeterminate value.
sdynarray_t* sdynarray_create(sdynarray_t* da_ptr) {
  if (da_ptr == nullptr) return nullptr;
  void* data = dynarray_realloc(nullptr, 1);
  if (data == nullptr) return nullptr;
  *static_cast<unsigned char*>(data) = 0;
  da_ptr->data = data;
  da_ptr->length = 1;
  return da_ptr;
}

void sdynarray_destroy(sdynarray_t* da_ptr) {
  if (da_ptr == nullptr || da_ptr->data == nullptr) return;
  std::free(da_ptr->data);
  da_ptr->data = nullptr;
  da_ptr->length = 0;
}

// A write whose end lies inside the storage is a plain copy; only a write
// that reaches beyond it pays for the growth.
bool_t sdynarray_write(sdynarray_t* da_ptr, const void* data,
                       std::size_t offset, std::size_t length) {
  std::size_t needed;
  if (__builtin_add_overflow(offset, length, &needed)) return FALSE;
  if (needed > da_ptr->length && !grow_storage(da_ptr, needed, &data)) {
    return FALSE;
  }
  if (length == 0) return TRUE;
  auto* at = static_cast<unsigned char*>(da_ptr->data) + offset;
  if (data == nullptr) {
    std::memset(at, 0, length);
  } else {
    std::memmove(at, data, length);
  }
  return TRUE;
}

bool_t sdynarray_read(const sdynarray_t* da_ptr, void* data,
                      std::size_t offset, std::size_t length) {
  if (data == nullptr) return FALSE;
  if (length > da_ptr->length || offset > da_ptr->length - length) {
    return FALSE;
  }
  if (length != 0) {
    std::memcpy(data, static_cast<const unsigned char*>(da_ptr->data) + offset,
                length);
  }
  return TRUE;
}

// Reads the line in blocks of up to 4095 characters, each placed behind the
// one before; before each block the storage is grown so that a whole block
// and its NUL fit behind the text read so far.
bool_t sdynarray_fgets(sdynarray_t* da_ptr, std::FILE* fp) {
  static const unsigned char padding[1] = {0};
  std::size_t total = 0;
  for (;;) {
    std::size_t pad_offset;
    if (__builtin_add_overflow(total, fgets_block_bytes, &pad_offset) ||
        !sdynarray_write(da_ptr, padding, pad_offset, 1)) {
      return FALSE;
    }
    char* block = static_cast<char*>(da_ptr->data) + total;
    if (std::fgets(block, static_cast<int>(fgets_block_bytes), fp) ==
        nullptr) {
      // fgets leaves the buffer alone at end of file and undefined after a
      // read error: either way the array holds exactly the text read.
      *block = '\0';
      return FALSE;
    }
    std::size_t got = std::strlen(block);
    if (got != 0 && block[got - 1] == '\n') {
      block[got - 1] = '\0';
      return TRUE;
    }
    total += got;
  }
}
