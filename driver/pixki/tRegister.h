// The register object of every generated map: shadow, dirty and reach of one
// register, and the map it belongs to.
#pragma once
#include <stdint.h>

namespace pix {

template <class tOwner>
class tRegister {
 public:
  uint32_t hwAddress;
  uint32_t shadow;
  uint8_t dirty;
  uint8_t accessible;
  tOwner* owner;
};

}  // namespace pix
