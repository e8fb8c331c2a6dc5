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

// Compares two elements (or an element and the caller's data); the cursor
// operations return its result unchanged.
using comp_fn_t = int32_t (*)(const void*, const void*);

// Gives da_ptr storage of 1 byte (cleared) and length 1. Returns da_ptr, or
// nullptr when da_ptr is nullptr or the storage cannot be obtained.
sdynarray_t* sdynarray_create(sdynarray_t* da_ptr);
// Frees the storage and sets data to nullptr and length to 0; does nothing
// for nullptr or an array already destroyed.
void sdynarray_destroy(sdynarray_t* da_ptr);
// Writes length bytes from data (zeros when data is nullptr) at offset,
// doubling the storage first until offset + length bytes fit; the bytes the
// growth adds are cleared. data may point into the array itself. FALSE when
// offset + length overflows or the storage cannot grow; the array then keeps
// the storage, length and contents it had.
bool_t sdynarray_write(sdynarray_t* da_ptr, const void* data,
                       std::size_t offset, std::size_t length);
// Copies length bytes from offset into data. FALSE, with nothing copied,
// when data is nullptr or offset + length lies beyond the storage.
bool_t sdynarray_read(const sdynarray_t* da_ptr, void* data,
                      std::size_t offset, std::size_t length);
// Reads one line of any length from fp into the array, from offset 0 and
// NUL-terminated, without its newline. TRUE when a newline ended it; FALSE at
// end of file, on a read error or when the storage cannot grow. A last line
// without a newline is in the array when FALSE comes back (empty when
// nothing was left to read).
bool_t sdynarray_fgets(sdynarray_t* da_ptr, std::FILE* fp);

// Makes da_ptr an empty array of element_size-byte elements. Returns da_ptr,
// or nullptr when da_ptr is nullptr, element_size is 0 or the storage cannot
// be obtained.
dynarray_t* dynarray_create(dynarray_t* da_ptr, std::size_t element_size);
// Frees the storage and sets length and element_size to 0; nullptr is
// ignored.
void dynarray_destroy(dynarray_t* da_ptr);
// Empties the array for reuse (length 0); the storage stays. nullptr is
// ignored.
void dynarray_reset(dynarray_t* da_ptr);
// Stores a copy of the element at data (never nullptr; it may lie in the
// array itself) at index offset, growing the storage when needed; an index at
// or beyond length makes length offset + 1, the elements in between holding
// zeros. FALSE when the byte offset overflows or the storage cannot grow,
// with the array unchanged.
bool_t dynarray_write(dynarray_t* da_ptr, const void* data,
                      std::size_t offset);
// Copies the element at index offset into data. FALSE, with nothing copied,
// when offset is not below length.
bool_t dynarray_read(const dynarray_t* da_ptr, void* data,
                     std::size_t offset);
// dynarray_write at index length: adds the element at the end.
bool_t dynarray_append(dynarray_t* da_ptr, const void* data);
// Makes da_ptr a new array with the element size, length and elements in use
// of orig_da_ptr, in the smallest storage that holds them. Returns da_ptr, or
// nullptr when it cannot be created or filled (then it is destroyed again)
// or when da_ptr is orig_da_ptr.
dynarray_t* dynarray_dup(dynarray_t* da_ptr, const dynarray_t* orig_da_ptr);

// Cursors. A cursor is valid when its offset is below its array's length.
// Nothing tracks cursors: editing an array through one cursor does not
// adjust the others on it.

// Points the cursor at element offset of da_ptr. FALSE, with the cursor
// unchanged, when offset is not below length.
bool_t dacursor_init_offset(dacursor_t* dc_ptr, dynarray_t* da_ptr,
                            std::size_t offset);
// Removes the element named; the ones behind it move down. The cursor then
// names the element that followed, or steps back onto the new last one; after
// the only element is gone it stays at 0, no longer valid. FALSE when the
// cursor is not valid.
bool_t dacursor_delete(dacursor_t* dc_ptr);
// Inserts a copy of the element at data (which may lie in the same array)
// before the element named; the cursor names the new element. FALSE, with
// nothing changed, when the cursor is not valid or the storage cannot grow.
bool_t dacursor_insert_before(dacursor_t* dc_ptr, const void* data);
// As dacursor_insert_before, inserting behind the element named, which the
// cursor still names.
bool_t dacursor_insert_after(dacursor_t* dc_ptr, const void* data);
// Moves the element from names to the index to holds once it has been
// removed, so it ends at to's index from either side; onto the last element
// of its own array it ends last. from steps as in dacursor_delete. Both
// cursors must be valid and their elements of one size; FALSE otherwise, or
// when a buffer or the target's storage cannot be had, and then nothing has
// changed. A cursor moved onto itself changes nothing.
bool_t dacursor_move(dacursor_t* to, dacursor_t* from);
// comparison_function(element of dc1, element of dc2). The cursors are not
// checked: both must name elements inside their storage.
int32_t dacursor_compare(const dacursor_t* dc1, const dacursor_t* dc2,
                         comp_fn_t comparison_function);
// comparison_function(element of dc1, bp). The cursor is not checked.
int32_t dacursor_compare_contents(const dacursor_t* dc1, const void* bp,
                                  comp_fn_t comparison_function);
// Exchanges the two elements, in one array or two; the indices need not be
// valid. FALSE, with nothing changed, when the element sizes differ or an
// element lies outside its array's storage.
bool_t dacursor_swap(dacursor_t* dc1, dacursor_t* dc2);
// Copies the element from names over the one to names; TRUE at once when to
// and from are the same cursor. FALSE, with nothing copied, when either is
// not valid or the element sizes differ.
bool_t dacursor_copy(dacursor_t* to, const dacursor_t* from);

#endif  // VELTO_DYNARRAY_DYNARRAY_H_
