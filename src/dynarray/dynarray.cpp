// dynarray/dynarray.cpp -- element arrays over a byte array: creation,
// element writes (beyond the end too), reads, reset and duplication.
#include <cassert>
#include <cstring>

#include "dynarray/dynarray.h"

dynarray_t* dynarray_create(dynarray_t* da_ptr, std::size_t element_size) {
  if (da_ptr == nullptr || element_size == 0) return nullptr;
  da_ptr->length = 0;
  da_ptr->element_size = element_size;
  if (sdynarray_create(&da_ptr->array) == nullptr) return nullptr;
  return da_ptr;
}

void dynarray_destroy(dynarray_t* da_ptr) {
  if (da_ptr == nullptr) return;
  da_ptr->length = 0;
  da_ptr->element_size = 0;
  sdynarray_destroy(&da_ptr->array);
}

void dynarray_reset(dynarray_t* da_ptr) {
  if (da_ptr != nullptr) da_ptr->length = 0;
}

// The machine pushes and pops its backtracking stack through here at every
// step, so an element that fits the storage is copied in place at once; only
// one that reaches beyond it goes through sdynarray_write to grow it.
bool_t dynarray_write(dynarray_t* da_ptr, const void* data,
                      std::size_t offset) {
  std::size_t size = da_ptr->element_size;
  std::size_t at;
  if (__builtin_mul_overflow(offset, size, &at)) return FALSE;
  std::size_t storage = da_ptr->array.length;
  if (size <= storage && at <= storage - size) {
    std::memmove(static_cast<unsigned char*>(da_ptr->array.data) + at, data,
                 size);
  } else if (!sdynarray_write(&da_ptr->array, data, at, size)) {
    return FALSE;
  }
  if (offset >= da_ptr->length) da_ptr->length = offset + 1;
  return TRUE;
}

// Every index below length lies inside the storage (writes grow it first),
// so the index test alone bounds the copy.
bool_t dynarray_read(const dynarray_t* da_ptr, void* data,
                     std::size_t offset) {
  if (offset >= da_ptr->length) return FALSE;
  std::size_t size = da_ptr->element_size;
  assert(offset * size + size <= da_ptr->array.length);
  std::memcpy(data,
              static_cast<const unsigned char*>(da_ptr->array.data) +
                  offset * size,
              size);
  return TRUE;
}

bool_t dynarray_append(dynarray_t* da_ptr, const void* data) {
  return dynarray_write(da_ptr, data, da_ptr->length);
}

// Copies only the elements in use, so the copy's storage is the smallest
// power of two that holds them. Duplicating an array onto itself is refused:
// creating the copy would drop the storage it is to be copied from.
dynarray_t* dynarray_dup(dynarray_t* da_ptr, const dynarray_t* orig_da_ptr) {
  if (da_ptr == nullptr || da_ptr == orig_da_ptr) return nullptr;
  std::size_t bytes;
  if (__builtin_mul_overflow(orig_da_ptr->length, orig_da_ptr->element_size,
                             &bytes)) {
    return nullptr;
  }
  if (dynarray_create(da_ptr, orig_da_ptr->element_size) == nullptr) {
    return nullptr;
  }
  if (!sdynarray_write(&da_ptr->array, orig_da_ptr->array.data, 0, bytes)) {
    dynarray_destroy(da_ptr);
    return nullptr;
  }
  da_ptr->length = orig_da_ptr->length;
  return da_ptr;
}
