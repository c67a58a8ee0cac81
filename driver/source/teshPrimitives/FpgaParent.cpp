/*
 * Answers the child driver's requests for board objects by a 16-byte identifier. getInterface
 * takes lock_ and lets lookUp search a constant table, whose row names the object to fetch from
 * the attached set. attach swaps the set under the same lock, so a lookup works on either the old
 * set or the new one from start to end.
 */
#include "source/teshPrimitives/FpgaParent.h"

#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {

namespace {

enum class tMember {
  kBoardManager,
  kFpgaRegisterInfo,
  kDownloadLegacySupport,
  kInterruptManager,
  kFifoManager,
  kDeviceInfo,
  kPciDeviceInfo,
};

// An identifier in its text form's parts: Data1-Data2-Data3-Data4.
struct tInterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  tMember member;
};

// The data1 values must stay distinct, because lookUp lets the first row with an equal data1
// decide. Two identifiers lead to the FIFO manager.
constexpr tInterfaceId kInterfaces[] = {
    {0xda91a178, 0xa77b, 0x4f71, {0x9c, 0xbc, 0x17, 0xcb, 0xc2, 0x32, 0xd3, 0xe7},
     tMember::kBoardManager},
    {0x80ee0208, 0xfb3c, 0x4766, {0xbe, 0x1e, 0xb1, 0xf7, 0x45, 0x9c, 0xd6, 0xa7},
     tMember::kFpgaRegisterInfo},
    {0x407ba4d9, 0xd13d, 0x4560, {0x9e, 0xf7, 0x4f, 0xcf, 0xe0, 0x28, 0x61, 0xfb},
     tMember::kDownloadLegacySupport},
    {0x8c4803d6, 0x4847, 0x4ba9, {0xb8, 0x38, 0x94, 0xa2, 0xf6, 0x3f, 0x1e, 0x67},
     tMember::kInterruptManager},
    {0x7c7f18fe, 0x3c96, 0x11e1, {0xa6, 0xab, 0x01, 0x9e, 0x74, 0x24, 0x01, 0x9b},
     tMember::kFifoManager},
    {0xb9da55c0, 0x695f, 0x4938, {0xa5, 0xcf, 0x0e, 0x5e, 0x18, 0x9b, 0xb7, 0xae},
     tMember::kFifoManager},
    {0x744c0a76, 0x4b44, 0x450d, {0xbb, 0x64, 0x60, 0xc7, 0xb0, 0xf9, 0xb0, 0xdc},
     tMember::kDeviceInfo},
    {0x403aa15c, 0xa123, 0x4586, {0x97, 0x9b, 0xe0, 0xc8, 0x9c, 0x6e, 0x39, 0xff},
     tMember::kPciDeviceInfo},
};

// Builds the value byte by byte, lowest first, so neither alignment nor the host's byte order
// matters: 78 a1 91 da gives 0xda91a178.
uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Compares bytes 4 to 15 only; lookUp has already matched data1. For the first row, data2 and
// data3 combine to 0x4f71a77b, which equals the bytes 7b a7 71 4f. data4 is stored in byte order,
// so both sides are loaded the same way.
bool matches(const tInterfaceId& row, const uint8_t* id) {
  const uint8_t* d4 = row.data4;
  return load32(id + 4) == (static_cast<uint32_t>(row.data2) | static_cast<uint32_t>(row.data3) << 16) &&
         load16(id + 8) == load16(d4) && load16(id + 10) == load16(d4 + 2) &&
         load32(id + 12) == load32(d4 + 4);
}

}  // namespace

FpgaParent::FpgaParent(uint32_t interfaceNumber, TeshPrimitives* teshPrimitives,
                       nVQKORAS100::tStatus& status)
    : tFpgaParent(interfaceNumber, this), teshPrimitives_(nullptr) {
  lock_.create(status);
  // Without a lock the set is not stored, and attach skips it too, so each lookup fails.
  if (lock_.isCreated()) teshPrimitives_ = teshPrimitives;
}

FpgaParent::~FpgaParent() { lock_.destroy(); }

void FpgaParent::attach(TeshPrimitives* teshPrimitives) {
  if (!lock_.isCreated()) return;
  lock_.acquire();
  teshPrimitives_ = teshPrimitives;
  lock_.release();
}

namespace {

// The caller holds lock_. When not null, bytes must point to 16 readable bytes.
void* lookUp(TeshPrimitives* set, const uint8_t* bytes) {
  if (bytes == nullptr || set == nullptr) return nullptr;
  const uint32_t data1 = load32(bytes);
  for (const tInterfaceId& row : kInterfaces) {
    if (row.data1 != data1) continue;
    if (!matches(row, bytes)) return nullptr;
    switch (row.member) {
      case tMember::kBoardManager: return set->getBoardManager();
      case tMember::kFpgaRegisterInfo: return set->getFpgaRegisterInfo();
      case tMember::kDownloadLegacySupport: return set->getDownloadManager()->getLegacySupport();
      case tMember::kInterruptManager: return set->getInterruptManager();
      case tMember::kFifoManager: return set->getFifoManager();
      case tMember::kDeviceInfo: return set->getDeviceInfo();
      case tMember::kPciDeviceInfo: return set->getPciDeviceInfo();
    }
  }
  return nullptr;
}

}  // namespace

void* FpgaParent::getInterface(const void* id, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  void* found = nullptr;
  if (lock_.isCreated()) {
    // Under the lock: the device detaches the parent before it frees the
    // set, so no address of a freed set is handed out.
    lock_.acquire();
    found = lookUp(teshPrimitives_, static_cast<const uint8_t*>(id));
    lock_.release();
  }
  // An unknown identifier, a missing set or lock, and an object the set returns as null all end
  // here.
  if (found == nullptr) VQ_SET_CODE(status, nVQTESHDDK_4_0::kStatusNotOnThisBoard);
  return found;
}

}  // namespace vqzorvikkbd
