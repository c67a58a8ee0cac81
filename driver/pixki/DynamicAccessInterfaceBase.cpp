#include "pixki/DynamicAccessInterfaceBase.h"

namespace pix {

// The interface's vtable lives here, in the driver object.
template class DynamicAccessInterfaceBase<nVQKORAS100::tStatus>;

}  // namespace pix
