// One tagged record {u32 tag, u32 length L, L data bytes, u32 CRC-32} at the
// start of a storage window, with a cached copy: the first use reads and
// verifies it, changes go to the cache, a flush stores the record again
// with a fresh CRC-32. Changes equal to the cache leave it clean, so equal
// data never reach the flash.
#pragma once
#include <stdint.h>

#include "vqhevra/iStorageAccessor.h"
#include "vqhevra/littleEndian.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/tStatus.h"

namespace vqhevra {

class Block {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;
  static constexpr uint32_t kHeaderSize = 8;
  static constexpr uint32_t kOverhead = 12;   // header and CRC word

  // The accessor is not owned. A capacity below 12 reports 0xbffa9178.
  Block(iStorageAccessor* accessor, uint32_t tag, uint32_t capacity,
        nVQKORAS100::tStatus& status);
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // True only for a stored record that is corrupt (tag, length, CRC-32);
  // a window that cannot be read answers false. Leaves a sound record loaded.
  bool isCorrupt();
  // Reads the stored record again, dropping unflushed changes.
  bool reload(nVQKORAS100::tStatus& status);
  // Copies data from dataOffset into the user buffer, as much as fits;
  // returns the bytes available (L - dataOffset).
  uint32_t read(uint32_t dataOffset, tUserBuffer& destination, nVQKORAS100::tStatus& status);
  void readRaw(uint32_t dataOffset, void* destination, uint64_t count,
               nVQKORAS100::tStatus& status);
  // The data become dataOffset + source size bytes with the source's bytes
  // at dataOffset (no source: none). Bytes below dataOffset are the caller's
  // to write before the next flush.
  void setData(uint32_t dataOffset, tUserBuffer* source, nVQKORAS100::tStatus& status);
  void write(uint32_t dataOffset, const void* source, uint64_t count,
             nVQKORAS100::tStatus& status);
  uint32_t getLength(nVQKORAS100::tStatus& status);
  // recordOffset counts from the tag; count 0 stores the whole record.
  void flush(uint32_t recordOffset, uint32_t count, nVQKORAS100::tStatus& status);
  void flushAll(nVQKORAS100::tStatus& status);
  void writeAndFlush(uint32_t dataOffset, const void* source, uint64_t count,
                     nVQKORAS100::tStatus& status);

  bool isLoaded() const { return loaded_ != 0; }
  bool isDirty() const { return dirty_ != 0; }
  uint32_t getMaxData() const { return maxData_; }

 private:
  bool load(nVQKORAS100::tStatus& status);
  // Loads when not loaded; false when the record is not there to use.
  bool ensureLoaded(nVQKORAS100::tStatus& status);
  uint32_t cachedLength() const;
  bool checkDataRange(uint32_t dataOffset, uint64_t count, nVQKORAS100::tStatus& status);
  void install(uint8_t* record);

  iStorageAccessor* accessor_;
  uint8_t loaded_;
  uint8_t dirty_;
  uint8_t* record_;
  uint32_t tag_;
  uint32_t maxData_;
};

}  // namespace vqhevra
