// Board attributes: a list of {u32 id, u32 value} entries.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqhevra {

class iBoardAttributeSection {
 public:
  virtual ~iBoardAttributeSection() {}
  virtual uint32_t getAttribute(uint32_t id, nVQKORAS100::tStatus& status) = 0;
  virtual void setAttribute(uint32_t id, uint32_t value, nVQKORAS100::tStatus& status) = 0;
  virtual void clear(nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqhevra
