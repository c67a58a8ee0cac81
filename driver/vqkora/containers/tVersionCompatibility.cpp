/*
 * Compares two version pairs in both directions and records which side is too old, along with one
 * result code.
 */
#include "vqkora/containers/tVersionCompatibility.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

void checkVersionCompatibility(tVersionCompatibility& record, uint64_t selfVersion,
                               uint64_t selfOldest, uint64_t peerVersion, uint64_t peerOldest,
                               uint32_t codePeerTooOld, uint32_t codeSelfTooOld,
                               uint32_t codeSelfInconsistent, uint32_t codePeerInconsistent) {
  record = tVersionCompatibility{0, 0, 0};
  auto assign = [&record](uint32_t code) {
    // Skipping 0 lets an earlier code survive a later check that has none.
    if (code != 0) record.code = code;
  };
  // Self 5 with oldest 4 against peer 3 with oldest 3 sets only peerTooOld.
  if (peerVersion < selfOldest) {
    record.peerTooOld = 1;
    assign(codePeerTooOld);
  }
  if (selfVersion < peerOldest) {
    record.selfTooOld = 1;
    assign(codeSelfTooOld);
  }
  if (peerVersion < peerOldest) assign(codePeerInconsistent);
  if (selfOldest > selfVersion) assign(codeSelfInconsistent);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
