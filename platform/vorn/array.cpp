/*
 * Gives array buffers their type record and the function freeing them.
 */
#include "vorn/array.h"

namespace vorn {

namespace {
void free_buffer(ObjectHeader* header) { ::operator delete(static_cast<void*>(header)); }
}  // namespace

const TypeRecord Buffer::pytype{"Buffer", &free_buffer};

}  // namespace vorn
