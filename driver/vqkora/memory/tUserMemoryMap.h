// A kernel-layer request to map memory into a user process.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tSession;
struct tPageList;

class tUserMemoryMap {
 public:
  static constexpr uint32_t kAccessRead = 8;
  static constexpr uint32_t kAccessWrite = 16;

  tUserMemoryMap(tSession* session, void* kernelMap, uint32_t requestWord);
  ~tUserMemoryMap() {}   // the kernel layer removes the mapping itself

  // Maps whole pages of a page list, from the page holding `offset`.
  void mapPageList(const tPageList& pageList, uint64_t offset, uint64_t length,
                   nVQKORAS100::tStatus& status);
  void mapPhysicalAddress(uint64_t physical, uint64_t length, uint32_t cacheMode,
                          nVQKORAS100::tStatus& status);

  uint64_t getSize() const { return size_; }
  uint32_t getRequestWord() const { return requestWord_; }
  uint32_t getAccess() const { return access_; }
  void* getKernelMap() const { return kernelMap_; }
  uint64_t getVirtualAddress() const { return virtualAddress_; }
  tSession* getSession() const { return session_; }

 private:
  uint64_t size_;
  uint32_t requestWord_;
  uint32_t access_;
  void* kernelMap_;
  uint64_t virtualAddress_;
  tSession* session_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
