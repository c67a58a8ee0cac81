// The register object of every generated map: shadow, dirty and reach of one
// register, and the map it belongs to. 64-bit registers (behind the
// instruction accessor only) keep a 64-bit shadow.
#pragma once
#include <stdint.h>

namespace pix {

template <class tOwner, class tShadow = uint32_t>
class tRegister {
 public:
  typedef tShadow tShadowType;
  uint32_t hwAddress;
  tShadow shadow;
  uint8_t dirty;
  uint8_t accessible;
  tOwner* owner;
};

template <class tOwner>
using tRegister64 = tRegister<tOwner, uint64_t>;

}  // namespace pix
