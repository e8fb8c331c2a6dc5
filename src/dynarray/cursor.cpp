// dynarray/cursor.cpp -- cursors over element arrays: delete, insert before
// and after, move, compare, swap and copy. Elements shift with memmove, so
// every move within one storage is safe for overlapping ranges.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dynarray/alloc_hook.h"
#include "dynarray/dynarray.h"

namespace {

// Room for one element: inline for the usual small ones, from the heap for
// larger ones. Check ok() before use; a failed allocation leaves it empty.
class element_buffer {
 public:
  explicit element_buffer(std::size_t size)
      : bytes_(size <= sizeof inline_ ? inline_
                                      : static_cast<unsigned char*>(
                                            dynarray_realloc(nullptr, size))) {}
  ~element_buffer() {
    if (bytes_ != inline_) std::free(bytes_);
  }
  element_buffer(const element_buffer&) = delete;
  element_buffer& operator=(const element_buffer&) = delete;

  bool ok() const { return bytes_ != nullptr; }
  unsigned char* bytes() { return bytes_; }

 private:
  unsigned char inline_[64];
  unsigned char* bytes_;
};

unsigned char* element_at(const dynarray_t* da_ptr, std::size_t index) {
  return static_cast<unsigned char*>(da_ptr->array.data) +
         index * da_ptr->element_size;
}

bool is_valid(const dacursor_t* dc_ptr) {
  return dc_ptr->offset < dc_ptr->da_ptr->length;
}

// True when the element at index lies wholly inside the array's storage,
// worked out without overflow.
bool in_storage(const dynarray_t* da_ptr, std::size_t index) {
  std::size_t size = da_ptr->element_size;
  std::size_t at;
  return !__builtin_mul_overflow(index, size, &at) &&
         size <= da_ptr->array.length && at <= da_ptr->array.length - size;
}

// True when data points into the storage of da_ptr, which an insertion is
// about to grow (and perhaps move) and shift.
bool points_into(const dynarray_t* da_ptr, const void* data) {
  auto at = reinterpret_cast<std::uintptr_t>(data);
  auto base = reinterpret_cast<std::uintptr_t>(da_ptr->array.data);
  return at >= base && at - base < da_ptr->array.length;
}

// Appends a copy of data, then opens a gap at index by moving the elements
// from index up to the last old one up by one, and stores the copy there.
// An element taken from this very array is set aside first, because the
// append may move the storage and the shift may move the element.
bool_t insert_at(dynarray_t* da_ptr, std::size_t index, const void* data) {
  std::size_t size = da_ptr->element_size;
  element_buffer aside(points_into(da_ptr, data) ? size : 0);
  if (points_into(da_ptr, data)) {
    if (!aside.ok()) return FALSE;
    std::memcpy(aside.bytes(), data, size);
    data = aside.bytes();
  }
  std::size_t old_length = da_ptr->length;
  if (!dynarray_append(da_ptr, data)) return FALSE;
  if (index < old_length) {
    unsigned char* gap = element_at(da_ptr, index);
    std::memmove(gap + size, gap, (old_length - index) * size);
    std::memcpy(gap, data, size);
  }
  return TRUE;
}

}  // namespace

bool_t dacursor_init_offset(dacursor_t* dc_ptr, dynarray_t* da_ptr,
                            std::size_t offset) {
  if (offset >= da_ptr->length) return FALSE;
  dc_ptr->da_ptr = da_ptr;
  dc_ptr->offset = offset;
  return TRUE;
}

// Steps the cursor back when it has fallen off the end, unless it is at 0:
// deleting the last element leaves it on the new last one, deleting the only
// one leaves it at 0 and no longer valid.
bool_t dacursor_delete(dacursor_t* dc_ptr) {
  if (!is_valid(dc_ptr)) return FALSE;
  dynarray_t* da_ptr = dc_ptr->da_ptr;
  std::size_t size = da_ptr->element_size;
  unsigned char* gone = element_at(da_ptr, dc_ptr->offset);
  std::memmove(gone, gone + size,
               (da_ptr->length - dc_ptr->offset - 1) * size);
  --da_ptr->length;
  if (dc_ptr->offset >= da_ptr->length && dc_ptr->offset != 0) {
    --dc_ptr->offset;
  }
  return TRUE;
}

bool_t dacursor_insert_before(dacursor_t* dc_ptr, const void* data) {
  if (!is_valid(dc_ptr)) return FALSE;
  return insert_at(dc_ptr->da_ptr, dc_ptr->offset, data);
}

bool_t dacursor_insert_after(dacursor_t* dc_ptr, const void* data) {
  if (!is_valid(dc_ptr)) return FALSE;
  return insert_at(dc_ptr->da_ptr, dc_ptr->offset + 1, data);
}

// The moved element ends at the index `to` holds once `from`'s element is
// gone. Nothing is changed unless the move can be completed:
// - within one array the deletion leaves room for the insertion, and a move
//   onto the last element (whose index the deletion has made the new
//   length) appends;
// - between two arrays the element is inserted first and deleted only once
//   it has arrived, so a failed enlargement loses nothing;
// - elements of different sizes, or an invalid cursor, are refused.
// A cursor moved onto itself leaves its element where it is.
bool_t dacursor_move(dacursor_t* to, dacursor_t* from) {
  if (!is_valid(from) || !is_valid(to)) return FALSE;
  if (to->da_ptr->element_size != from->da_ptr->element_size) return FALSE;
  if (to == from) return TRUE;
  dynarray_t* da_ptr = from->da_ptr;
  if (to->da_ptr != da_ptr) {
    if (!insert_at(to->da_ptr, to->offset, element_at(da_ptr, from->offset))) {
      return FALSE;
    }
    return dacursor_delete(from);
  }
  element_buffer moving(da_ptr->element_size);
  if (!moving.ok()) return FALSE;
  std::memcpy(moving.bytes(), element_at(da_ptr, from->offset),
              da_ptr->element_size);
  dacursor_delete(from);
  // The deletion freed one element of storage, so this cannot fail.
  return insert_at(da_ptr, to->offset, moving.bytes());
}

int32_t dacursor_compare(const dacursor_t* dc1, const dacursor_t* dc2,
                         comp_fn_t comparison_function) {
  return comparison_function(element_at(dc1->da_ptr, dc1->offset),
                             element_at(dc2->da_ptr, dc2->offset));
}

int32_t dacursor_compare_contents(const dacursor_t* dc1, const void* bp,
                                  comp_fn_t comparison_function) {
  return comparison_function(element_at(dc1->da_ptr, dc1->offset), bp);
}

// The indices need not be valid, but both elements must lie inside their
// storage: an element beyond it is refused rather than read or written.
bool_t dacursor_swap(dacursor_t* dc1, dacursor_t* dc2) {
  std::size_t size = dc1->da_ptr->element_size;
  if (dc2->da_ptr->element_size != size) return FALSE;
  if (!in_storage(dc1->da_ptr, dc1->offset) ||
      !in_storage(dc2->da_ptr, dc2->offset)) {
    return FALSE;
  }
  unsigned char* a = element_at(dc1->da_ptr, dc1->offset);
  unsigned char* b = element_at(dc2->da_ptr, dc2->offset);
  if (a == b) return TRUE;
  // Two elements of one size at different places never overlap.
  unsigned char chunk[64];
  for (std::size_t done = 0; done < size; done += sizeof chunk) {
    std::size_t n = size - done < sizeof chunk ? size - done : sizeof chunk;
    std::memcpy(chunk, a + done, n);
    std::memcpy(a + done, b + done, n);
    std::memcpy(b + done, chunk, n);
  }
  return TRUE;
}

// Elements of different sizes are refused: taking the size of `to`'s
// element from a smaller one of `from` would read past it.
bool_t dacursor_copy(dacursor_t* to, const dacursor_t* from) {
  if (!is_valid(from) || !is_valid(to)) return FALSE;
  if (to == from) return TRUE;
  if (to->da_ptr->element_size != from->da_ptr->element_size) return FALSE;
  std::memmove(element_at(to->da_ptr, to->offset),
               element_at(from->da_ptr, from->offset),
               to->da_ptr->element_size);
  return TRUE;
}
