// The engine behind every generated register map: by-id access, flush and
// refresh, the whole-map walks and reinitialize, all driven by the map's
// constant tables (tRegMapTable.h).
//
// tMap is the generated class (CRTP). It provides
//   static const pix::tMapTable kTable;
//   static constexpr bool kHasWideRegisters;
//   tAccessor* mAccessor; uint32_t mBase, mWindowStart, mWindowSize;
// and its register objects (pix::tRegister<tMap> or, for 64-bit registers,
// pix::tRegister64<tMap>) at the member offsets the table gives. How a
// register reaches the hardware depends on the accessor (tAccessPath.h).
// Maps without 64-bit registers never look at a register's width.
#pragma once
#include <stdint.h>

#include "pixki/DynamicAccessInterfaceBase.h"
#include "pixki/tAccessPath.h"
#include "pixki/fieldId.h"
#include "pixki/tRegMapTable.h"
#include "pixki/tRegister.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/status/tStatus.h"

namespace pix {

template <bool kWide>
struct tWideShadow {
  typedef uint64_t type;
};
template <>
struct tWideShadow<false> {
  typedef uint32_t type;
};

template <class tMap, class tAccessor>
class tRegMapEngine : public DynamicAccessInterfaceBase<nVQKORAS100::tStatus> {
 public:
  typedef nVQKORAS100::tStatus tStatus;
  typedef tRegister<tMap> tReg;
  typedef tAccessPath<tAccessor> tPath;

  void get(uint32_t id, uint64_t& value, tStatus& status, uint32_t) override {
    if (status.isFatal()) return;
    const tElementRef e = resolveElement(groupOf(id), id, kElementGet);
    if (!e.accepted) {
      refuseElement(value, status, __LINE__);
      return;
    }
    value = valueOf(e);
  }

  void set(uint32_t id, uint64_t value, tStatus& status, uint32_t) override {
    if (status.isFatal()) return;
    const tElementRef e = resolveElement(groupOf(id), id, kElementSet);
    if (!e.accepted) {
      reportCode(status, kInvalid, __LINE__);
      return;
    }
    store(e, value);
  }

  void read(uint32_t id, uint64_t& value, tStatus& status, uint32_t) override {
    if (status.isFatal()) return;
    const tElementRef e = resolveElement(groupOf(id), id, kElementRead);
    if (!e.accepted) {
      refuseElement(value, status, __LINE__);
      return;
    }
    refreshIndex(e.group->reg, status);
    // After a failed refresh the caller still gets the unchanged shadow.
    value = valueOf(e);
  }

  void write(uint32_t id, uint64_t value, bool force, tStatus& status, uint32_t) override {
    if (status.isFatal()) return;
    const tElementRef e = resolveElement(groupOf(id), id, kElementSet);
    if (!e.accepted) {
      reportCode(status, kInvalid, __LINE__);
      return;
    }
    store(e, value);
    flushIndex(e.group->reg, force, status);
  }

  void flush(uint32_t id, bool force, tStatus& status, uint32_t) override {
    if (status.isFatal()) return;
    const tIdGroup* k = acceptKey(id, kOpFlush, status, __LINE__);
    if (k == nullptr) return;
    flushIndex(k->reg, force, status);
  }

  void refresh(uint32_t id, tStatus& status, uint32_t) override {
    if (status.isFatal()) return;
    const tIdGroup* k = acceptKey(id, kOpRefresh, status, __LINE__);
    if (k == nullptr) return;
    refreshIndex(k->reg, status);
  }

  void getRegisterFormat(uint32_t id, uint32_t& count, FieldType* types, uint64_t* masks,
                         tStatus& status) const override {
    if (status.isFatal()) return;
    // Only the address and bit 30 count, as for flush and refresh.
    const tIdGroup& k = groupOf(registerKey(id));
    if (k.layout == kNoLayout) {
      count = 0;
      reportCode(status, kNotSupported, __LINE__);
      return;
    }
    const tLayoutInfo& layout = tMap::kTable.layouts[k.layout];
    if (layout.fieldCount > count) {
      reportCode(status, kTooSmall, __LINE__);
      return;
    }
    if (layout.fieldCount != 0 && (types == nullptr || masks == nullptr)) {
      reportCode(status, kInvalid, __LINE__);
      return;
    }
    for (uint32_t i = 0; i < layout.fieldCount; ++i) {
      const tFieldInfo& f = tMap::kTable.fields[layout.firstField + i];
      types[i] = static_cast<FieldType>(f.type);
      masks[i] = f.mask;
    }
    count = layout.fieldCount;
  }

  void flushRegMap(bool force, tStatus& status) override {
    if (status.isFatal()) return;
    const tMapTable& t = tMap::kTable;
    for (uint32_t i = 0; i < t.registerCount; ++i) {
      if (!hasWriteSide(t.registers[i].access)) continue;
      // Each register under its own status, so one failure stops nothing.
      tStatus local;
      flushIndex(i, force, local);
      status.merge(local);
    }
  }

  void refreshRegMap(tStatus& status) override {
    if (status.isFatal()) return;
    const tMapTable& t = tMap::kTable;
    for (uint32_t i = 0; i < t.registerCount; ++i) {
      if (!hasReadSide(t.registers[i].access)) continue;
      tStatus local;
      refreshIndex(i, local);
      status.merge(local);
    }
  }

  void markDirtyRegMap() override {
    for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
      if (isWide(i)) {
        registerAtWide(i).dirty = 1;
      } else {
        registerAt(i).dirty = 1;
      }
    }
  }

  const char* getVersion() const override { return tMap::kTable.version; }
  const char* getOldestCompatibleVersion() const override {
    return tMap::kTable.oldestCompatibleVersion;
  }

  void reinitialize() override {
    tMap& map = self();
    const tMapTable& t = tMap::kTable;
    for (uint32_t i = 0; i < t.registerCount; ++i) {
      if (isWide(i)) {
        reset(registerAtWide(i), t.registers[i], map);
      } else {
        reset(registerAt(i), t.registers[i], map);
      }
    }
  }

  // One register, as the nested register classes reach it.
  template <class tShadow>
  void flushRegister(tRegister<tMap, tShadow>& r, uint64_t selfClear, bool force,
                     tStatus& status) {
    if (status.isFatal()) return;
    if (!force && !r.dirty) return;
    if (!r.accessible) {
      reportCode(status, kNotFound, __LINE__);
      return;
    }
    if constexpr (sizeof(tShadow) == 8) {
      tPath::write64(self().mAccessor, r.hwAddress, r.shadow, status);
    } else {
      tPath::write32(self().mAccessor, r.hwAddress, r.shadow, status);
    }
    if (status.isFatal()) return;   // stays dirty, strobes kept
    r.shadow &= static_cast<tShadow>(~selfClear);
    r.dirty = 0;
  }

  template <class tShadow>
  void refreshRegister(tRegister<tMap, tShadow>& r, tStatus& status) {
    if (status.isFatal()) return;
    if (!r.accessible) {
      reportCode(status, kNotFound, __LINE__);
      return;
    }
    tShadow value;
    if constexpr (sizeof(tShadow) == 8) {
      value = tPath::read64(self().mAccessor, r.hwAddress, status);
    } else {
      value = tPath::read32(self().mAccessor, r.hwAddress, status);
    }
    if (status.isFatal()) return;
    r.shadow = value;
    r.dirty = 0;
  }

  // The flush and refresh of a register object without a class of its own:
  // its table entry is found from where it lies in the map.
  void flushObject(tReg& r, bool force, tStatus& status) {
    if (status.isFatal()) return;
    const uint32_t i = indexOf(r);
    if (!hasWriteSide(tMap::kTable.registers[i].access)) {
      reportCode(status, kInvalid, __LINE__);
      return;
    }
    flushRegister(r, tMap::kTable.registers[i].selfClear, force, status);
  }
  void refreshObject(tReg& r, tStatus& status) {
    if (status.isFatal()) return;
    if (!hasReadSide(tMap::kTable.registers[indexOf(r)].access)) {
      reportCode(status, kInvalid, __LINE__);
      return;
    }
    refreshRegister(r, status);
  }

  // The nested flush of a read-only register and the nested refresh of a
  // write-only one: refused like the map's flush and refresh of that id, so
  // nothing ever writes a read-only register.
  static void refuseRegister(tStatus& status) {
    if (status.isFatal()) return;
    reportCode(status, kInvalid, __LINE__);
  }

  // Field merge of the nested classes' writers and setters: dirty only on a
  // change, nothing at all once the status holds an error.
  // The conversion is the by-id one (insertField), the generator passing the
  // field's rule.
  template <class tShadow>
  static void mergeField(tRegister<tMap, tShadow>& r, uint64_t mask, uint32_t lsb,
                         bool oneIfNonZero, uint64_t value, tStatus& status) {
    if (status.isFatal()) return;
    const tShadow next =
        static_cast<tShadow>(insertField(r.shadow, mask, lsb, oneIfNonZero, value));
    if (next != r.shadow) {
      r.shadow = next;
      r.dirty = 1;
    }
  }

  ~tRegMapEngine() override {}

 protected:
  tRegMapEngine() {}

 private:
  enum : int64_t {
    kInvalid = vqzorvikkbd::nVQKORA000::kStatusInvalidArgument,
    kNotFound = vqzorvikkbd::nVQKORA000::kStatusNotFound,
    kNotSupported = vqzorvikkbd::nVQKORA000::kStatusNotSupported,
    kTooSmall = vqzorvikkbd::nVQKORA000::kStatusBufferTooSmall,
  };

  static void reportCode(tStatus& status, int64_t code, uint64_t line) {
    status.setCode(code, VQ_COMPONENT, tMap::kTable.statusFile, line);
  }

  // get and read of an id they do not accept: -52005 and the value 0.
  static void refuseElement(uint64_t& value, tStatus& status, uint64_t line) {
    value = 0;
    reportCode(status, kInvalid, line);
  }

  // The group a register key names for flush or refresh, or null after -52005.
  static const tIdGroup* acceptKey(uint32_t id, uint8_t op, tStatus& status, uint64_t line) {
    const tIdGroup& k = groupOf(registerKey(id));
    if (k.registerOps & op) return &k;
    reportCode(status, kInvalid, line);
    return nullptr;
  }

  static const tIdGroup& groupOf(uint32_t id) {
    return idGroup(tMap::kTable, id, tMap::kSlotShift, tMap::kSlotCount);
  }

  static bool isWide(uint32_t index) {
    if constexpr (tMap::kHasWideRegisters) {
      return tMap::kTable.registers[index].width == 64;
    } else {
      (void)index;
      return false;
    }
  }

  void flushIndex(uint32_t i, bool force, tStatus& status) {
    const uint64_t selfClear = tMap::kTable.registers[i].selfClear;
    if (isWide(i)) {
      flushRegister(registerAtWide(i), selfClear, force, status);
    } else {
      flushRegister(registerAt(i), selfClear, force, status);
    }
  }
  void refreshIndex(uint32_t i, tStatus& status) {
    if (isWide(i)) {
      refreshRegister(registerAtWide(i), status);
    } else {
      refreshRegister(registerAt(i), status);
    }
  }

  template <class tShadow>
  static void reset(tRegister<tMap, tShadow>& r, const tRegisterInfo& info, tMap& map) {
    const uint32_t offset = info.offset;
    r.hwAddress = map.mBase + offset - map.mWindowStart;
    r.accessible =
        (offset >= map.mWindowStart && offset - map.mWindowStart < map.mWindowSize) ? 1 : 0;
    r.shadow = static_cast<tShadow>(info.reset);
    r.dirty = tMap::kTable.startDirty;
    r.owner = &map;
  }

  uint32_t indexOf(const tReg& r) const {
    const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<const char*>(&r) -
                                                  reinterpret_cast<const char*>(&self()));
    uint32_t i = 0;
    while (i + 1 < tMap::kTable.registerCount &&
           tMap::kTable.registers[i].memberOffset != offset) {
      ++i;
    }
    return i;
  }

  tMap& self() { return *static_cast<tMap*>(this); }
  const tMap& self() const { return *static_cast<const tMap*>(this); }

  tReg& registerAt(uint32_t index) {
    return *reinterpret_cast<tReg*>(reinterpret_cast<char*>(&self()) +
                                    tMap::kTable.registers[index].memberOffset);
  }

  // The register object of a 64-bit register. In a map without such
  // registers this is the 32-bit object (never reached: isWide is false), so
  // nothing 64-bit is instantiated for it.
  template <class tM = tMap>
  tRegister<tMap, typename tWideShadow<tM::kHasWideRegisters>::type>& registerAtWide(
      uint32_t index) {
    return *reinterpret_cast<tRegister<tMap, typename tWideShadow<tM::kHasWideRegisters>::type>*>(
        reinterpret_cast<char*>(&self()) + tMap::kTable.registers[index].memberOffset);
  }

  tReg& registerOf(const tIdGroup& group) {
    return *reinterpret_cast<tReg*>(reinterpret_cast<char*>(&self()) + group.memberOffset);
  }

  uint64_t valueOf(const tElementRef& e) {
    if (isWide(e.group->reg)) return (registerAtWide(e.group->reg).shadow >> e.lsb) & e.widthMask;
    return (uint64_t{registerOf(*e.group).shadow} >> e.lsb) & e.widthMask;
  }

  void store(const tElementRef& e, uint64_t value) {
    if (isWide(e.group->reg)) {
      storeInto(registerAtWide(e.group->reg), e, value);
    } else {
      storeInto(registerOf(*e.group), e, value);
    }
  }

  // Dirty only on a change; computed without a branch, like the lookup. A
  // whole-register value is cut to the register's width.
  template <class tShadow>
  static void storeInto(tRegister<tMap, tShadow>& r, const tElementRef& e, uint64_t value) {
    const uint64_t taken = value | (uint64_t{value != 0} & e.oneIfNonZeroBits);
    const uint64_t shadow = r.shadow;
    const tShadow next = static_cast<tShadow>(shadow ^ ((shadow ^ (taken << e.lsb)) & e.mask));
    r.dirty = static_cast<uint8_t>(r.dirty | (next != r.shadow ? 1 : 0));
    r.shadow = next;
  }
};

}  // namespace pix
