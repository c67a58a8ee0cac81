// The library's section classes are built only by the storage library's
// users; instantiating them here keeps them compiled with the driver.
#include "vqhevra/librarySections.h"

namespace vqhevra {

template class tPlainSection<iDataSection, DeviceWindowBlob>;
template class tPlainSection<iFactoryCalSection, Block>;
template class tPlainSection<iFactoryCalSection, DeviceWindowBlob>;
template class tBasicExternalCalSection<Block>;
template class tBasicExternalCalSection<DeviceWindowBlob>;
template class tBasicSelfCalSection<Block>;
template class tBasicSelfCalSection<DeviceWindowBlob>;

}  // namespace vqhevra
