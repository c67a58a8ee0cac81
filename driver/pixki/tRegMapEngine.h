// The engine behind every generated register map: by-id access, flush and
// refresh, the whole-map walks and reinitialize, all driven by the map's
// constant tables (tRegMapTable.h).
//
// tMap is the generated class (CRTP). It provides
//   static const pix::tMapTable kTable;
//   tAccessor* mAccessor; uint32_t mBase, mWindowStart, mWindowSize;
// and its register objects (pix::tRegister<tMap>) at the member offsets the
// table gives. tAccessor provides read(uint32_t, tStatus&) and
// write(uint32_t, uint32_t, tStatus&).
#pragma once
#include <stdint.h>

#include "pixki/DynamicAccessInterfaceBase.h"
#include "pixki/fieldId.h"
#include "pixki/tRegMapTable.h"
#include "pixki/tRegister.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/status/tStatus.h"

namespace pix {

template <class tMap, class tAccessor>
class tRegMapEngine : public DynamicAccessInterfaceBase<nVQKORAS100::tStatus> {
 public:
  typedef nVQKORAS100::tStatus tStatus;
  typedef tRegister<tMap> tReg;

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
    refreshRegister(registerOf(*e.group), status);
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
    flushRegister(registerOf(*e.group), selfClearOf(*e.group), force, status);
  }

  void flush(uint32_t id, bool force, tStatus& status, uint32_t) override {
    if (status.isFatal()) return;
    const tIdGroup* k = acceptKey(id, kOpFlush, status, __LINE__);
    if (k == nullptr) return;
    flushRegister(registerOf(*k), selfClearOf(*k), force, status);
  }

  void refresh(uint32_t id, tStatus& status, uint32_t) override {
    if (status.isFatal()) return;
    const tIdGroup* k = acceptKey(id, kOpRefresh, status, __LINE__);
    if (k == nullptr) return;
    refreshRegister(registerOf(*k), status);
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
      flushRegister(registerAt(i), t.registers[i].selfClear, force, local);
      status.merge(local);
    }
  }

  void refreshRegMap(tStatus& status) override {
    if (status.isFatal()) return;
    const tMapTable& t = tMap::kTable;
    for (uint32_t i = 0; i < t.registerCount; ++i) {
      if (!hasReadSide(t.registers[i].access)) continue;
      tStatus local;
      refreshRegister(registerAt(i), local);
      status.merge(local);
    }
  }

  void markDirtyRegMap() override {
    for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) registerAt(i).dirty = 1;
  }

  const char* getVersion() const override { return tMap::kTable.version; }
  const char* getOldestCompatibleVersion() const override {
    return tMap::kTable.oldestCompatibleVersion;
  }

  void reinitialize() override {
    tMap& map = self();
    const tMapTable& t = tMap::kTable;
    for (uint32_t i = 0; i < t.registerCount; ++i) {
      const uint32_t offset = t.registers[i].offset;
      tReg& r = registerAt(i);
      r.hwAddress = map.mBase + offset - map.mWindowStart;
      r.accessible = (offset >= map.mWindowStart && offset - map.mWindowStart < map.mWindowSize)
                         ? 1
                         : 0;
      r.shadow = t.registers[i].reset;
      r.dirty = t.startDirty;
      r.owner = &map;
    }
  }

  // One register, as the nested register classes reach it.
  void flushRegister(tReg& r, uint32_t selfClear, bool force, tStatus& status) {
    if (status.isFatal()) return;
    if (!force && !r.dirty) return;
    if (!r.accessible) {
      reportCode(status, kNotFound, __LINE__);
      return;
    }
    self().mAccessor->write(r.hwAddress, r.shadow, status);
    if (status.isFatal()) return;   // stays dirty, strobes kept
    r.shadow &= ~selfClear;
    r.dirty = 0;
  }

  void refreshRegister(tReg& r, tStatus& status) {
    if (status.isFatal()) return;
    if (!r.accessible) {
      reportCode(status, kNotFound, __LINE__);
      return;
    }
    const uint32_t value = static_cast<uint32_t>(self().mAccessor->read(r.hwAddress, status));
    if (status.isFatal()) return;
    r.shadow = value;
    r.dirty = 0;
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
  static void mergeField(tReg& r, uint32_t mask, uint32_t lsb, bool oneIfNonZero,
                         uint64_t value, tStatus& status) {
    if (status.isFatal()) return;
    const uint32_t next =
        static_cast<uint32_t>(insertField(r.shadow, mask, lsb, oneIfNonZero, value));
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

  tMap& self() { return *static_cast<tMap*>(this); }
  const tMap& self() const { return *static_cast<const tMap*>(this); }

  tReg& registerAt(uint32_t index) {
    return *reinterpret_cast<tReg*>(reinterpret_cast<char*>(&self()) +
                                    tMap::kTable.registers[index].memberOffset);
  }

  tReg& registerOf(const tIdGroup& group) {
    return *reinterpret_cast<tReg*>(reinterpret_cast<char*>(&self()) + group.memberOffset);
  }
  static uint32_t selfClearOf(const tIdGroup& group) {
    return tMap::kTable.registers[group.reg].selfClear;
  }

  uint64_t valueOf(const tElementRef& e) { return (registerOf(*e.group).shadow & e.mask) >> e.lsb; }

  // Dirty only on a change; computed without a branch, like the lookup.
  void store(const tElementRef& e, uint64_t value) {
    tReg& r = registerOf(*e.group);
    const uint32_t next =
        static_cast<uint32_t>(insertField(r.shadow, e.mask, e.lsb, e.oneIfNonZero, value));
    r.dirty = static_cast<uint8_t>(r.dirty | (next != r.shadow ? 1 : 0));
    r.shadow = next;
  }
};

}  // namespace pix
