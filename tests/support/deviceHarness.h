// A fixture that plays the kernel layer for a driver: loads a driver
// record, offers a PCI function, opens files on the registered interfaces,
// issues I/O-control calls with headers in user memory, closes, removes,
// releases and unloads, and checks that the driver gave back all it took:
// kernel memory, socket buffers, mappings, page and scatter-gather lists,
// interrupt reservations, DPCs, kernel threads, device objects. Simulated
// time is on for the whole test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/bridge.h"
#include "host/iomem.h"
#include "host/pci.h"
#include "host/time.h"
#include "vqkora/kix/nVQKIX_driver.h"

namespace vqtest {

using DriverEntry = int32_t (*)(nVQKIX200_tDriverRecord* record);

struct IoctlResult {
  int32_t result = 0;
  uint32_t bytesReturned = 0;      // the header's field after the call
  std::vector<uint8_t> out;        // the out-record after the call
};

class DeviceHarness : public ::testing::Test {
 protected:
  static constexpr uint64_t kContextWord = 0xC0DE0001;

  DeviceHarness();
  void TearDown() override;

  // What teardown checks once everything is removed and unloaded (the
  // driver left nothing behind), and what it clears for the next test.
  void expectBooksBalanced();
  void resetBooks();

  int32_t load(DriverEntry entry);
  void unload();
  // The kernel layer's add device for `function` (BAR0 backed by a window).
  // Several functions may be offered; remove, release and device() act on
  // the last one, and teardown removes and releases every one left.
  // `attachBar0` false: the function's BAR0 is already attached (a
  // simulated board brings its own).
  int32_t offer(host::PciFunction& function, uint64_t contextWord = kContextWord,
                bool attachBar0 = true);
  void* device() const { return offered_.empty() ? nullptr : offered_.back().device; }
  // BAR0 of the last function offered: a bridge model whose interrupt
  // output raises that function's interrupt.
  host::BridgeModel& bridge() { return *bar0s_.back(); }
  const nVQKIX200_tDriverRecord& record() const;

  // A file on the interface registered under `name` (the first when empty).
  int32_t open(void*& file, const std::string& name = "");
  void close(void* file);
  int32_t ioControl(void* file, uint32_t code, uint64_t argument);
  // Header, in-record and out-record in user memory; bytesReturned seeds the
  // header's field.
  IoctlResult request(void* file, uint32_t code, const std::vector<uint8_t>& in,
                      uint32_t outSize, uint32_t bytesReturnedSeed = 0);
  int32_t createNotifier(void* file, uint64_t cookie, uint32_t port, uint32_t type);
  int32_t destroyNotifier(void* file, uint32_t type);
  void remove();
  void release();

  host::SimulatedTime time_;
  host::PciFunction function_;
  uint64_t baselineBlocks_ = 0;

 private:
  struct Offered {
    void* device = nullptr;
    bool removed = false;
  };
  void removeAndRelease(Offered& offered);

  bool loaded_ = false;
  std::vector<Offered> offered_;
  std::vector<std::unique_ptr<host::BridgeModel>> bar0s_;
  std::vector<uint64_t> bar0Starts_;
};

}  // namespace vqtest
