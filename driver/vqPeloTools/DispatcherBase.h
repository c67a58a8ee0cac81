// A name-keyed list of registrations, in the order they were added. Nothing
// prevents two entries with one name; lookups and removals take the first.
// Names compare byte by byte, case-sensitively. The list takes no lock: it
// changes only while the board's registry is built, during an FPGA reload
// under the device's request mutex, and at teardown.
#pragma once
#include <stdint.h>

#include "vqPeloTools/Version.h"
#include "vqcofa/BasicString.h"
#include "vqcofa/Vector.h"
#include "vqcofa/kora/Allocator.h"
#include "vqkora/status/tStatus.h"
#include "vqkora/synchronization/tMutex.h"

namespace vqpelotools {

enum : int64_t {
  kStatusNullName = -240031,
  kStatusNotRegistered = -240024,
};

constexpr uint64_t kRegistrationNameSlot = 64;

namespace detail {

uint64_t textLength(const char* text);
bool sameName(const char* a, uint64_t aLength, const char* b, uint64_t bLength);
// The first "_Ver" in the text, or -1.
int64_t findVersionMark(const char* text, uint64_t length);

}  // namespace detail

template <class tRegistration>
class DispatcherBase {
 public:
  typedef nVQKORAS100::tStatus tStatus;
  typedef vqzorvikkbd::nVQKORA000::tRecursiveMutex tMutex;

  DispatcherBase() {}
  // Frees the names and the list; registrations belong to the caller.
  virtual ~DispatcherBase() { freeEntries(); }
  DispatcherBase(const DispatcherBase&) = delete;
  DispatcherBase& operator=(const DispatcherBase&) = delete;

  // Copies the name and appends {name, registration}.
  virtual void add(const char* name, tRegistration* registration, tStatus& status) {
    if (status.isFatal()) return;
    if (name == nullptr) {
      VQ_SET_CODE(status, kStatusNullName);
      return;
    }
    const uint64_t length = detail::textLength(name);
    if (length == UINT64_MAX) {
      vqcofa::kora::reportTooLarge(status);
      return;
    }
    char* copy = vqcofa::kora::Allocator<char>::allocate(length + 1, status);
    if (copy == nullptr) return;
    for (uint64_t i = 0; i <= length; ++i) copy[i] = name[i];
    mEntries.push_back({copy, length, registration}, status);
    if (status.isFatal()) vqcofa::kora::Allocator<char>::deallocate(copy);
  }

  // Takes out the first entry of that name and returns its registration:
  // -240031 for a null name, -240024 when none has it.
  virtual tRegistration* remove(const char* name, tStatus& status) {
    if (status.isFatal()) return nullptr;
    if (name == nullptr) {
      VQ_SET_CODE(status, kStatusNullName);
      return nullptr;
    }
    const int64_t index = find(name, detail::textLength(name));
    if (index < 0) {
      VQ_SET_CODE(status, kStatusNotRegistered);
      return nullptr;
    }
    return removeAt(static_cast<uint64_t>(index));
  }
  // The same without a status: null for a null name or no match.
  virtual tRegistration* remove(const char* name) {
    if (name == nullptr) return nullptr;
    const int64_t index = find(name, detail::textLength(name));
    return index < 0 ? nullptr : removeAt(static_cast<uint64_t>(index));
  }

  // Lookup of "<map name>[_Ver<version>]", the version checked by the
  // registration; a warning (a newer version asked) still hands it out.
  virtual void getRegistration(const char* name, tRegistration*& registration,
                               tStatus& status, tMutex** mutex) {
    if (status.isFatal()) return;
    if (name == nullptr) {
      VQ_SET_CODE(status, kStatusNullName);
      return;
    }
    uint64_t length = detail::textLength(name);
    Version requested;
    const int64_t mark = detail::findVersionMark(name, length);
    if (mark >= 0) {
      Version::parse(requested, name + mark + 4, status);
      if (status.isFatal()) return;
      length = static_cast<uint64_t>(mark);
    }
    const int64_t index = find(name, length);
    if (index < 0) {
      VQ_SET_CODE(status, kStatusNotRegistered);
      return;
    }
    tRegistration* found = mEntries[static_cast<uint64_t>(index)].registration;
    found->checkVersion(requested, status);
    if (status.isFatal()) return;
    registration = found;
    if (mutex != nullptr) *mutex = &found->getMutex();
  }

  virtual uint64_t getNumberOfRegistrations() { return mEntries.size(); }

  // Each name in a 64-byte slot: zero-terminated when shorter, cut to 64
  // bytes without a terminator when longer.
  virtual void getRegistrationNames(char* buffer, tStatus& status) {
    if (status.isFatal()) return;
    if (buffer == nullptr) {
      VQ_SET_CODE(status, kStatusNullName);
      return;
    }
    for (uint64_t i = 0; i < mEntries.size(); ++i) {
      const tEntry& e = mEntries[i];
      char* slot = buffer + i * kRegistrationNameSlot;
      const uint64_t n = e.length < kRegistrationNameSlot ? e.length + 1 : kRegistrationNameSlot;
      for (uint64_t c = 0; c < n; ++c) slot[c] = e.name[c];
    }
  }

  // Length of the tab-separated list plus its terminator.
  virtual uint64_t getSizeOfRegistrationList() {
    uint64_t size = 1;
    for (uint64_t i = 0; i < mEntries.size(); ++i) size += mEntries[i].length + (i != 0 ? 1 : 0);
    return size;
  }

  virtual void getRegistrationList(vqcofa::String& list, tStatus& status) {
    if (status.isFatal()) return;
    list.clear();
    for (uint64_t i = 0; i < mEntries.size() && status.isNotFatal(); ++i) {
      if (i != 0) list.append("\t", status);
      list.append(mEntries[i].name, mEntries[i].name + mEntries[i].length, status);
    }
  }

 protected:
  uint64_t entryCount() const { return mEntries.size(); }
  // Removes the entry at index without allocating; returns its registration.
  tRegistration* removeAt(uint64_t index) {
    tEntry* e = mEntries.begin() + index;
    tRegistration* registration = e->registration;
    vqcofa::kora::Allocator<char>::deallocate(e->name);
    for (tEntry* next = e + 1; next != mEntries.end(); ++next) next[-1] = *next;
    mEntries.pop_back();
    return registration;
  }

 private:
  struct tEntry {
    char* name;   // owned, terminated
    uint64_t length;
    tRegistration* registration;
  };

  int64_t find(const char* name, uint64_t length) const {
    for (uint64_t i = 0; i < mEntries.size(); ++i) {
      if (detail::sameName(mEntries[i].name, mEntries[i].length, name, length)) {
        return static_cast<int64_t>(i);
      }
    }
    return -1;
  }

  void freeEntries() {
    for (uint64_t i = 0; i < mEntries.size(); ++i) {
      vqcofa::kora::Allocator<char>::deallocate(mEntries[i].name);
    }
    mEntries.clear();
  }

  vqcofa::Vector<tEntry> mEntries;
};

}  // namespace vqpelotools
