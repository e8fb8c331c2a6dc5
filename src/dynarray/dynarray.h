// dynarray/dynarray.h -- growable byte arrays, element arrays and cursors.
// The structures belong to the caller; the operations own only the storage
// behind `data`. Nothing here prints or ends the run: failures come back as
// nullptr or FALSE. Sizes are std::size_t; an offset or size whose
// arithmetic would overflow is refused, never wrapped.
#ifndef VELTO_DYNARRAY_DYNARRAY_H_
#define VELTO_DYNARRAY_DYNARRAY_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

using bool_t = unsigned char;
using void_ptr_t = void*;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A block of storage that starts at 1 byte and doubles whenever a write
// reaches beyond it. Every byte of the storage may be read and written.
struct sdynarray_struct {
  void_ptr_t data;     // the storage; nullptr after destruction
  std::size_t length;  // size of the storage in bytes, a power of two
};
using sdynarray_t = sdynarray_struct;

// A byte array seen as elements of one fixed size.
struct dynarray_struct {
  sdynarray_t array;         // the storage (held by value)
  std::size_t length;        // elements in use: highest index written + 1
  std::size_t element_size;  // bytes per element; never 0 when created
};
using dynarray_t = dynarray_struct;

// Names one element of an element array by its index.
struct dacursor_struct {
  dynarray_t* da_ptr;  // the array the cursor works on
  std::size_t offset;  // index of the element named
};
using dacursor_t = dacursor_struct;

using comp_fn_t = int32_t (*)(const void*, const void*);

sdynarray_t* sdynarray_create(sdynarray_t* da_ptr);
void sdynarray_destroy(sdynarray_t* da_ptr);
bool_t sdynarray_write(sdynarray_t* da_ptr, const void* data,
                       std::size_t offset, std::size_t length);
bool_t sdynarray_read(const sdynarray_t* da_ptr, void* data,
                      std::size_t offset, std::size_t length);
bool_t sdynarray_fgets(sdynarray_t* da_ptr, std::FILE* fp);

dynarray_t* dynarray_create(dynarray_t* da_ptr, std::size_t element_size);
void dynarray_destroy(dynarray_t* da_ptr);
void dynarray_reset(dynarray_t* da_ptr);
bool_t dynarray_write(dynarray_t* da_ptr, const void* data,
                      std::size_t offset);
bool_t dynarray_read(const dynarray_t* da_ptr, void* data,
                     std::size_t offset);
bool_t dynarray_append(dynarray_t* da_ptr, const void* data);
dynarray_t* dynarray_dup(dynarray_t* da_ptr, const dynarray_t* orig_da_ptr);

bool_t dacursor_init_offset(dacursor_t* dc_ptr, dynarray_t* da_ptr,
                            std::size_t offset);
bool_t dacursor_delete(dacursor_t* dc_ptr);
bool_t dacursor_insert_before(dacursor_t* dc_ptr, const void* data);
bool_t dacursor_insert_after(dacursor_t* dc_ptr, const void* data);
bool_t dacursor_move(dacursor_t* to, dacursor_t* from);
int32_t dacursor_compare(const dacursor_t* dc1, const dacursor_t* dc2,
                         comp_fn_t comparison_function);
int32_t dacursor_compare_contents(const dacursor_t* dc1, const void* bp,
                                  comp_fn_t comparison_function);
bool_t dacursor_swap(dacursor_t* dc1, dacursor_t* dc2);
bool_t dacursor_copy(dacursor_t* to, const dacursor_t* from);

#endif  // VELTO_DYNARRAY_DYNARRAY_H_
