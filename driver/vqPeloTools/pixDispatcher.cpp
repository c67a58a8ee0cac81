#include "vqPeloTools/pixDispatcher.h"

namespace vqpelotools {

// The registry's vtables live here, in the driver object.
template class DispatcherBase<RegistrationWrapper<tPixMap>>;
template class WrapperDispatcher<tPixMap>;
template class Dispatcher<tPixMap, WrapperDispatcher>;

}  // namespace vqpelotools
