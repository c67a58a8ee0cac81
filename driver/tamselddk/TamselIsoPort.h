// The monitor's window opened on a BAR mapping, checked by its magic word.
#pragma once
#include <stdint.h>

#include "tamselddk/Tamsel.h"

namespace tamselddk {

class TamselIsoPort : public Tamsel {
 public:
  // Sets -700001 when the window does not start with the magic word. The
  // directory is not touched here.
  TamselIsoPort(uint64_t barMapping, uint32_t windowOffset, nVQKORAS100::tStatus& status);
  // Sends nothing to the monitor.
  ~TamselIsoPort();

  uint64_t getBarMapping() const { return barMapping_; }
  uint32_t getWindowOffset() const { return windowOffset_; }

 private:
  uint64_t barMapping_;
  uint32_t windowOffset_;
};

}  // namespace tamselddk
