// The registry type of the board's register maps.
#pragma once
#include "pixki/DynamicAccessInterfaceBase.h"
#include "vqPeloTools/Dispatcher.h"

namespace vqpelotools {

typedef pix::DynamicAccessInterfaceBase<nVQKORAS100::tStatus> tPixMap;
typedef Dispatcher<tPixMap, WrapperDispatcher> tPixDispatcher;

extern template class RegistrationWrapper<tPixMap>;
extern template class DispatcherBase<RegistrationWrapper<tPixMap>>;
extern template class WrapperDispatcher<tPixMap>;
extern template class Dispatcher<tPixMap, WrapperDispatcher>;

}  // namespace vqpelotools
