/*
 * Holds the explicit instantiation that Vector.h declares extern for unsigned int.
 */
#include "vqcofa/Vector.h"

namespace vqcofa {

template class Vector<unsigned int, kora::Allocator<unsigned int> >;

}  // namespace vqcofa
