// Board attributes in one cached record: {u32 id, u32 value} entries, entry
// i at data offset 8 i; a lookup takes the first entry with the id.
#pragma once
#include "vqhevra/Block.h"
#include "vqhevra/iBoardAttributeSection.h"

namespace vqhevra {

class BlockBoardAttributeSection : public iBoardAttributeSection {
 public:
  BlockBoardAttributeSection(iStorageAccessor* accessor, uint32_t tag, uint32_t capacity,
                             nVQKORAS100::tStatus& status);
  // -52005 when no entry has the id.
  uint32_t getAttribute(uint32_t id, nVQKORAS100::tStatus& status) override;
  // Changes the entry in place, or appends one (dropping bytes after the
  // last whole entry), and stores the list.
  void setAttribute(uint32_t id, uint32_t value, nVQKORAS100::tStatus& status) override;
  void clear(nVQKORAS100::tStatus& status) override;

 private:
  // The index of the first entry with the id, or `count` when none has it.
  uint32_t find(uint32_t id, uint32_t count, nVQKORAS100::tStatus& status);

  Block block_;
};

}  // namespace vqhevra
