/*
 * Finds a request by binary search, relying on the strictly ascending codes that the header
 * asserts at compile time.
 */
#include "objects/codegen/vq_zorvik_kbd/requestTable.h"

namespace vqzorvikkbd {

const tRequestEntry* findRequest(uint32_t code) {
  uint32_t low = 0;
  uint32_t high = kRequestCount;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (kRequestTable[mid].code < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // A code above the last one leaves low at kRequestCount, past the table.
  return low < kRequestCount && kRequestTable[low].code == code ? &kRequestTable[low] : nullptr;
}

}  // namespace vqzorvikkbd
