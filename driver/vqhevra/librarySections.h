// The storage library's section kinds over either record form: the cached
// Block or the uncached DeviceWindowBlob. Both offer the same record
// operations, so each kind is written once over its record.
#pragma once
#include "vqhevra/Block.h"
#include "vqhevra/DeviceWindowBlob.h"
#include "vqhevra/iBasicExternalCalSection.h"
#include "vqhevra/iBasicSelfCalSection.h"
#include "vqhevra/iDataSection.h"
#include "vqhevra/iFactoryCalSection.h"
#include "vqhevra/recordCodes.h"

namespace vqhevra {

// Flushing the record: the Block stores its cache, the blob asks the
// window to pass its stores on.
inline void flushRecord(Block& r, nVQKORAS100::tStatus& s) { r.flushAll(s); }
// Overload resolution on the record type picks the right call, so the section templates below need
// no specialisation for flushing.
inline void flushRecord(DeviceWindowBlob& r, nVQKORAS100::tStatus& s) { r.flush(s); }

// Data and factory calibration: the whole data is the payload.
template <class Interface, class Record>
class tPlainSection : public Interface {
 public:
  // Interface is a template parameter, so an unqualified tUserBuffer would not be looked up in it;
  // the typedef brings the name into scope.
  typedef typename Interface::tUserBuffer tUserBuffer;
  // Hands all arguments on to the record's constructor. The cast does what std::forward does, so
  // an lvalue such as the caller's status stays that same object.
  template <class... A>
  explicit tPlainSection(A&&... args) : record_(static_cast<A&&>(args)...) {}
  bool isCorrupt() override { return record_.isCorrupt(); }
  bool reload(nVQKORAS100::tStatus& s) override { return record_.reload(s); }
  // Offset 0, as no header precedes the payload.
  uint32_t read(tUserBuffer& d, nVQKORAS100::tStatus& s) override { return record_.read(0, d, s); }
  void write(tUserBuffer& src, nVQKORAS100::tStatus& s) override { record_.setData(0, &src, s); }
  void flush(nVQKORAS100::tStatus& s) override { flushRecord(record_, s); }
  uint32_t getSize(nVQKORAS100::tStatus& s) override { return record_.getLength(s); }

 protected:
  // Held by value, so it lives exactly as long as the section.
  Record record_;
};

// A payload after a header of `kHeader` bytes; getSize reports a record
// shorter than the header under the class's own file name.
template <class Interface, class Record, uint32_t kHeader>
class tHeaderedSection : public Interface {
 public:
  typedef typename Interface::tUserBuffer tUserBuffer;
  // The first argument is kept for error reports and the rest build the record.
  template <class... A>
  tHeaderedSection(const char* file, A&&... args)
      : record_(static_cast<A&&>(args)...), file_(file) {}
  bool isCorrupt() override { return record_.isCorrupt(); }
  bool reload(nVQKORAS100::tStatus& s) override { return record_.reload(s); }
  // Starts behind the header, so callers get payload bytes only.
  uint32_t read(tUserBuffer& d, nVQKORAS100::tStatus& s) override {
    return record_.read(kHeader, d, s);
  }
  void flush(nVQKORAS100::tStatus& s) override { flushRecord(record_, s); }
  // The status is tested before and after getLength, so an earlier error gives 0 and a failed
  // length is not used in the subtraction. With a 24-byte header, a 100-byte record gives 76 and a
  // 24-byte one gives 0 without an error.
  uint32_t getSize(nVQKORAS100::tStatus& s) override {
    if (s.isFatal()) return 0;
    const uint32_t length = record_.getLength(s);
    if (s.isFatal()) return 0;
    // Both values are unsigned: without this test a length of 10 with a header of 24 would wrap to
    // 4294967282.
    if (length < kHeader) {
      s.setCode(kStatusRecordRange, VQ_COMPONENT, file_, __LINE__);
      return 0;
    }
    return length - kHeader;
  }

 protected:
  Record record_;
  // Only the pointer is kept, so the name must outlive the section; the named classes below pass
  // string literals.
  const char* file_;
};

// Header layout within the data: hash at 0, due date at 4, time words at 8 and 16, payload from
// 24. The offsets in the methods and the 24 given to the base must change together.
template <class Record>
class tBasicExternalCalSection
    : public tHeaderedSection<iBasicExternalCalSection, Record, 24> {
  typedef tHeaderedSection<iBasicExternalCalSection, Record, 24> tBase;

 public:
  typedef typename tBase::tUserBuffer tUserBuffer;
  using tBase::tBase;
  // Replaces the payload and carries the header over: the old fields are read into locals, setData
  // puts the payload at 24, then the four fields go in front of it. The status passes from step to
  // step without a test here. Flushing is left to flush, unlike in the setters.
  void write(tUserBuffer& source, uint32_t passwordHash, nVQKORAS100::tStatus& s) override {
    Record& r = this->record_;
    uint32_t hash = passwordHash;
    // Together with the caller's hash, these are the header values for a record without valid
    // contents: a due date with all bits set and zero times.
    uint32_t due = 0xFFFFFFFFu;
    uint64_t first = 0, second = 0;
    // The header of a corrupt record is not carried over, so the defaults above are written
    // instead.
    if (!r.isCorrupt()) {
      r.readRaw(0, &hash, 4, s);
      r.readRaw(4, &due, 4, s);
      r.readRaw(8, &first, 8, s);
      r.readRaw(16, &second, 8, s);
    }
    // Must come after the reads, since it replaces the data they take the header from.
    r.setData(24, &source, s);
    r.write(0, &hash, 4, s);
    r.write(4, &due, 4, s);
    r.write(8, &first, 8, s);
    r.write(16, &second, 8, s);
  }
  // The this-> is needed because record_ belongs to a base class that depends on Record.
  void getPasswordHash(uint32_t& h, nVQKORAS100::tStatus& s) override {
    this->record_.readRaw(0, &h, 4, s);
  }
  // Writes the four bytes and flushes at once, so the caller need not call flush.
  void setPasswordHash(uint32_t h, nVQKORAS100::tStatus& s) override {
    this->record_.writeAndFlush(0, &h, 4, s);
  }
  void getCalDueDate(uint32_t& d, nVQKORAS100::tStatus& s) override {
    this->record_.readRaw(4, &d, 4, s);
  }
  void setCalDueDate(uint32_t d, nVQKORAS100::tStatus& s) override {
    this->record_.writeAndFlush(4, &d, 4, s);
  }
  void getVerificationTime(uint64_t& first, uint64_t& second, nVQKORAS100::tStatus& s) override {
    this->record_.readRaw(8, &first, 8, s);
    this->record_.readRaw(16, &second, 8, s);
  }
  void setVerificationTime(uint64_t first, uint64_t second, nVQKORAS100::tStatus& s) override {
    // The two words lie side by side in the header, so one 16-byte write covers offsets 8 to 23
    // and both go out in the same call.
    const uint64_t both[2] = {first, second};
    this->record_.writeAndFlush(8, both, 16, s);
  }
};

// Header layout within the data: time words at 0 and 8, value at 16, payload from 20 (8 + 8 + 4).
// Single fields have no setter; the header is set only through write.
template <class Record>
class tBasicSelfCalSection : public tHeaderedSection<iBasicSelfCalSection, Record, 20> {
  typedef tHeaderedSection<iBasicSelfCalSection, Record, 20> tBase;

 public:
  typedef typename tBase::tUserBuffer tUserBuffer;
  using tBase::tBase;
  // The header comes whole from the caller.
  void write(tUserBuffer& source, uint64_t first, uint64_t second, uint32_t value,
             nVQKORAS100::tStatus& s) override {
    Record& r = this->record_;
    // The old record is not examined first, because the arguments supply every header field.
    // Flushing is again left to flush.
    r.setData(20, &source, s);
    r.write(0, &first, 8, s);
    r.write(8, &second, 8, s);
    r.write(16, &value, 4, s);
  }
  void getTime(uint64_t& first, uint64_t& second, nVQKORAS100::tStatus& s) override {
    this->record_.readRaw(0, &first, 8, s);
    this->record_.readRaw(8, &second, 8, s);
  }
  void getValue(uint32_t& value, nVQKORAS100::tStatus& s) override {
    this->record_.readRaw(16, &value, 4, s);
  }
};

typedef tPlainSection<iDataSection, DeviceWindowBlob> tBlobDataSectionBase;
typedef tPlainSection<iFactoryCalSection, Block> tBlockFactoryCalSectionBase;
typedef tPlainSection<iFactoryCalSection, DeviceWindowBlob> tBlobFactoryCalSectionBase;

// The named classes of the library.
class BlockFactoryCalSection : public tBlockFactoryCalSectionBase {
 public:
  BlockFactoryCalSection(iStorageAccessor* accessor, uint32_t tag, uint32_t capacity,
                         nVQKORAS100::tStatus& status)
      : tBlockFactoryCalSectionBase(accessor, tag, capacity, status) {}
};

class BlobDataSection : public tBlobDataSectionBase {
 public:
  BlobDataSection(devicewindow::iDeviceWindow& parent, uint32_t offset, uint32_t tag,
                  uint32_t capacity, nVQKORAS100::tStatus& status)
      : tBlobDataSectionBase(parent, offset, tag, capacity, status) {}
};

class BlobFactoryCalSection : public tBlobFactoryCalSectionBase {
 public:
  BlobFactoryCalSection(devicewindow::iDeviceWindow& parent, uint32_t offset, uint32_t tag,
                        uint32_t capacity, nVQKORAS100::tStatus& status)
      : tBlobFactoryCalSectionBase(parent, offset, tag, capacity, status) {}
};

class BlockExternalCalSection : public tBasicExternalCalSection<Block> {
 public:
  // The class's own name goes to the base, where getSize uses it to report a record shorter than
  // 24 bytes.
  BlockExternalCalSection(iStorageAccessor* accessor, uint32_t tag, uint32_t capacity,
                          nVQKORAS100::tStatus& status)
      : tBasicExternalCalSection<Block>("BlockExternalCalSection", accessor, tag, capacity,
                                        status) {}
};

class BlobExternalCalSection : public tBasicExternalCalSection<DeviceWindowBlob> {
 public:
  BlobExternalCalSection(devicewindow::iDeviceWindow& parent, uint32_t offset, uint32_t tag,
                         uint32_t capacity, nVQKORAS100::tStatus& status)
      : tBasicExternalCalSection<DeviceWindowBlob>("BlobExternalCalSection", parent, offset, tag,
                                                   capacity, status) {}
};

class BlockSelfCalSection : public tBasicSelfCalSection<Block> {
 public:
  // Gives its own name for getSize reports, here about records shorter than 20 bytes.
  BlockSelfCalSection(iStorageAccessor* accessor, uint32_t tag, uint32_t capacity,
                      nVQKORAS100::tStatus& status)
      : tBasicSelfCalSection<Block>("BlockSelfCalSection", accessor, tag, capacity, status) {}
};

class BlobSelfCalSection : public tBasicSelfCalSection<DeviceWindowBlob> {
 public:
  BlobSelfCalSection(devicewindow::iDeviceWindow& parent, uint32_t offset, uint32_t tag,
                     uint32_t capacity, nVQKORAS100::tStatus& status)
      : tBasicSelfCalSection<DeviceWindowBlob>("BlobSelfCalSection", parent, offset, tag,
                                               capacity, status) {}
};

}  // namespace vqhevra
