// Result of comparing our compiled version pair (self) with a peer's.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

struct tVersionCompatibility {
  uint8_t peerTooOld;
  uint8_t selfTooOld;
  uint32_t code;
};

// Later checks replace the code of earlier ones; a code of 0 assigns
// nothing: peer too old, self too old, peer inconsistent (its version below
// its oldest), self inconsistent.
void checkVersionCompatibility(tVersionCompatibility& record, uint64_t selfVersion,
                               uint64_t selfOldest, uint64_t peerVersion, uint64_t peerOldest,
                               uint32_t codePeerTooOld, uint32_t codeSelfTooOld,
                               uint32_t codeSelfInconsistent, uint32_t codePeerInconsistent);

// The code as stored with setCode (0 leaves a status untouched).
inline int64_t getVersionCheckStatus(const tVersionCompatibility& record) {
  return static_cast<int32_t>(record.code);
}
inline bool isPeerTooOld(const tVersionCompatibility& record) { return record.peerTooOld != 0; }
inline bool isSelfTooOld(const tVersionCompatibility& record) { return record.selfTooOld != 0; }

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
