// The storage library's front for a board's calibration memory: every
// operation goes to the section of its kind, which a derived class
// supplies (never null). Reading operations on external, self- and
// factory calibration first ask the section whether its record is corrupt.
#pragma once
#include <stdint.h>

#include "vqhevra/iBasicExternalCalSection.h"
#include "vqhevra/iBasicSelfCalSection.h"
#include "vqhevra/iBoardAttributeSection.h"
#include "vqhevra/iDataSection.h"
#include "vqhevra/iFactoryCalSection.h"
#include "vqkora/status/statusCodes.h"

namespace vqhevra {

// Callers use the operation methods, while a concrete class must define the six pure section
// getters before it can be instantiated. Results come back as return values or through reference
// arguments, and failures through the status argument; the two corruption queries take no status
// and so can only answer yes or no. User data can be reached with or without an index, through
// separate overloads.
class BasicNonVolatileMemoryManager {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;
  typedef nVQKORAS100::tStatus tStatus;
  // The three codes differ, so the status alone tells a caller which calibration record is
  // corrupt.
  static constexpr int64_t kStatusExternalCalCorrupt =
      vqzorvikkbd::nVQKORA000::driverCode(0xbffa9095u);
  static constexpr int64_t kStatusSelfCalCorrupt = vqzorvikkbd::nVQKORA000::driverCode(0xbffa9063u);
  static constexpr int64_t kStatusFactoryCalCorrupt =
      vqzorvikkbd::nVQKORA000::driverCode(0xbffa9174u);

  // Virtual, so that deleting a derived manager through a pointer to this class also runs the
  // derived destructor.
  virtual ~BasicNonVolatileMemoryManager() {}
  virtual uint32_t getDataSize(tStatus& status);
  virtual uint32_t readData(tUserBuffer& destination, tStatus& status);
  virtual void writeData(tUserBuffer& source, tStatus& status);
  virtual bool reloadData(tStatus& status);
  virtual bool isExternalCalCorrupt();
  virtual uint32_t getExternalCalSize(tStatus& status);
  virtual uint32_t readExternalCal(tUserBuffer& destination, tStatus& status);
  virtual void writeExternalCal(tUserBuffer& source, uint32_t passwordHash, tStatus& status);
  virtual bool reloadExternalCal(tStatus& status);
  virtual void getExternalCalPasswordHash(uint32_t& hash, tStatus& status);
  virtual void setExternalCalPasswordHash(uint32_t hash, tStatus& status);
  virtual void getCalDueDate(uint32_t& date, tStatus& status);
  virtual void setCalDueDate(const uint32_t& date, tStatus& status);
  virtual void getExternalCalVerificationTime(uint64_t& first, uint64_t& second, tStatus& status);
  virtual void setExternalCalVerificationTime(uint64_t first, uint64_t second, tStatus& status);
  virtual bool isSelfCalCorrupt();
  virtual uint32_t getSelfCalSize(tStatus& status);
  virtual uint32_t readSelfCal(tUserBuffer& destination, tStatus& status);
  // The two time words and the value go in together with the data; the interface has no separate
  // setters for what getSelfCalTime and getSelfCalValue return.
  virtual void writeSelfCal(tUserBuffer& source, uint64_t first, uint64_t second, uint32_t value,
                            tStatus& status);
  virtual bool reloadSelfCal(tStatus& status);
  virtual void getSelfCalTime(uint64_t& first, uint64_t& second, tStatus& status);
  virtual void getSelfCalValue(uint32_t& value, tStatus& status);
  virtual uint32_t getBoardAttribute(uint32_t id, tStatus& status);
  virtual void setBoardAttribute(uint32_t id, uint32_t value, tStatus& status);
  virtual uint32_t getFactoryCalSize(tStatus& status);
  virtual uint32_t readFactoryCal(tUserBuffer& destination, tStatus& status);
  virtual void writeFactoryCal(tUserBuffer& source, tStatus& status);
  // A derived class that overrides only one form of getDataSize, readData or writeData hides the
  // other form for calls through the derived type, unless it adds a using declaration.
  virtual uint32_t getDataSize(uint32_t index, tStatus& status);
  virtual uint32_t readData(uint32_t index, tUserBuffer& destination, tStatus& status);
  virtual void writeData(uint32_t index, tUserBuffer& source, tStatus& status);

  virtual iBoardAttributeSection* getBoardAttributeSection() = 0;
  virtual iBasicSelfCalSection* getSelfCalSection() = 0;
  virtual iBasicExternalCalSection* getExternalCalSection() = 0;
  virtual iDataSection* getDataSection() = 0;
  virtual iFactoryCalSection* getFactoryCalSection() = 0;
  virtual iDataSection* getDataSection(uint32_t index) = 0;

 private:
  // These checks are private and not virtual, so a derived class can neither call nor replace
  // them; they return nothing, which leaves the status to carry the outcome.
  void checkExternal(tStatus& status);
  void checkSelf(tStatus& status);
  void checkFactory(tStatus& status);
};

}  // namespace vqhevra
