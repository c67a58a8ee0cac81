#include "pixki/tRegMapTable.h"

#include "pixki/fieldId.h"

namespace pix {

namespace {

constexpr tLsbOfTopByte makeLsbOfTopByte() {
  tLsbOfTopByte table{};
  for (uint32_t top = 0; top < 256; ++top) {
    table.lsb[top] = (top & 0x80) ? 0 : static_cast<uint8_t>(reverse6(top & 0x3F));
  }
  return table;
}

}  // namespace

// Built by the compiler: constant data, no initialiser at load.
constinit const tLsbOfTopByte kLsbOfTopByte = makeLsbOfTopByte();

}  // namespace pix
