// One frequency-list block: up to 1024 entries handed to the block one by
// one, the list word and the settings byte; the block steps through the
// list on its own once started.
#pragma once
#include <stdint.h>

#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/hxfpga/engineSettingsTypes.h"
#include "vqcofa/Vector.h"
#include "zorvikRegMaps/VQWAVOY13FrequencyList.h"

namespace vqzorvikkbd {

class FrequencyListEngine {
 public:
  typedef vqzorvikkbdtypes::FrequencyListData Entry;
  static constexpr uint64_t kMaxEntries = 1024;

  explicit FrequencyListEngine(vqifw::InstructionRegisterAccessor* accessor);
  ~FrequencyListEngine() {}
  FrequencyListEngine(const FrequencyListEngine&) = delete;
  FrequencyListEngine& operator=(const FrequencyListEngine&) = delete;

  // An entry as the deploy request presets it before the caller's copy.
  static Entry defaultEntry();

  void initialize(nVQKORAS100::tStatus& status);
  void deploySettings(const vqzorvikkbdtypes::FrequencyListSettings* settings);
  void deployData(const Entry* entries, uint64_t count, uint32_t listWord,
                  nVQKORAS100::tStatus& status);
  void commit(bool force, nVQKORAS100::tStatus& status);
  void start(nVQKORAS100::tStatus& status) { strobe(0, status); }
  void stop(nVQKORAS100::tStatus& status) { strobe(1, status); }
  bool isDone(nVQKORAS100::tStatus& status);

  uint64_t entryCount() const { return mEntries.size(); }

 private:
  void strobe(uint32_t bit, nVQKORAS100::tStatus& status);
  void writeEntry(const Entry& e, uint64_t index, nVQKORAS100::tStatus& status);
  static bool sameEntry(const Entry& a, const Entry& b);

  zorvikRegMaps::tVQWAVOY13FrequencyList mMap;
  vqcofa::Vector<Entry> mEntries;
  uint32_t mListWord;
  vqzorvikkbdtypes::FrequencyListSettings mSettings;
  CommittedSettingsWrapper<vqzorvikkbdtypes::FrequencyListSettings> mCommitted;
  bool mDataPending;
};

}  // namespace vqzorvikkbd
