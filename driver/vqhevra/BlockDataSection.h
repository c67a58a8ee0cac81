// User data: the whole data of one cached record.
#pragma once
#include "vqhevra/Block.h"
#include "vqhevra/iDataSection.h"

namespace vqhevra {

// Adapts a Block to the data section interface. The section holds its Block by value, so the
// cached record lives and dies with the section, and unflushed data are lost when it is destroyed.
class BlockDataSection : public iDataSection {
 public:
  BlockDataSection(iStorageAccessor* window, uint32_t tag, uint32_t capacity,
                   nVQKORAS100::tStatus& status);
  bool isCorrupt() override;
  bool reload(nVQKORAS100::tStatus& status) override;
  uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) override;
  void write(tUserBuffer& source, nVQKORAS100::tStatus& status) override;
  void flush(nVQKORAS100::tStatus& status) override;
  uint32_t getSize(nVQKORAS100::tStatus& status) override;

 private:
  Block block_;
};

}  // namespace vqhevra
