// A PCI function model that tests configure and offer to the driver, and
// the bridge hierarchy that bus enumeration reports.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vqkora/kix/nVQKIX_pci.h"

namespace host {

struct PciBar {
  uint64_t start = 0;
  uint64_t size = 0;
  uint32_t flags = 0;   // kVQKIXBarIOPorts / kVQKIXBarMemory
};

struct PciBridge {
  uint16_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;
  uint16_t secondaryBus = 0;
  uint16_t subordinateBus = 0;
  uint16_t domain = 0;
};

class PciFunction {
 public:
  PciFunction();   // known to the kernel layer while it lives
  ~PciFunction();
  PciFunction(const PciFunction&) = delete;
  PciFunction& operator=(const PciFunction&) = delete;

  // Identity and location (written into configuration space by applyHeader).
  uint16_t vendorId = 0x7E57;
  uint16_t deviceId = 0x5B5B;
  uint16_t subsystemVendorId = 0x7E57;
  uint16_t subsystemId = 0x3A05;
  uint8_t revision = 1;
  uint16_t bus = 5;
  uint16_t device = 0;
  uint16_t function = 0;
  int32_t domain = 0;        // negative: the function has no domain
  int32_t numaNode = -1;
  std::array<PciBar, 6> bars{};
  uint32_t lineInterrupt = 17;   // 0: none
  bool msiCapable = true;
  uint32_t msiVector = 42;
  bool dma64Capable = true;

  // Configuration space.
  std::array<uint8_t, 4096> config{};
  void applyHeader();   // IDs, revision, status bit 4 clear, no capabilities
  void setConfig8(uint32_t offset, uint8_t value);
  void setConfig16(uint32_t offset, uint16_t value);
  uint16_t config16(uint32_t offset) const;
  // Appends a capability {id, next, body...} to the standard list (sets
  // status bit 4); returns its offset.
  uint8_t addCapability(uint8_t id, const std::vector<uint8_t>& body);
  // PCI Express capability with link capabilities (offset 12) and link
  // status (offset 18).
  // flags: bits 10-15 of both link words (ASPM support and exit latencies
  // in the capabilities, training and link-active flags in the status), as
  // a live link has them beside its width.
  uint8_t addPCIExpressCapability(uint8_t maxSpeed, uint8_t maxWidth, uint8_t speed,
                                  uint8_t width, uint16_t flags = 0);

  // The record the kernel layer hands to add device.
  nVQKIX200_tPCIRecord& kernelRecord();

  // What the driver did.
  uint64_t dmaMask = 0;
  std::vector<uint64_t> dmaMaskRequests;
  bool msiEnabled = false;
  std::vector<std::pair<uint32_t, uint16_t>> configWrites;
  uint64_t configReads = 0;

  // Interrupt reservation.
  bool interruptReserved() const { return service_ != nullptr; }
  uint32_t reservedInterruptNumber() const { return reservedNumber_; }
  uint32_t reservationFlags() const { return reservationFlags_; }
  const std::string& reservationName() const { return reservationName_; }
  // Calls the reserved service routine in interrupt context; its result.
  bool fireInterrupt();

  // Kernel-layer side.
  void reserve(uint32_t number, nVQKIX1400_tInterruptService* service, const char* name,
               uint32_t flags);
  bool relinquish(uint32_t number, nVQKIX1400_tInterruptService* service);

 private:
  nVQKIX200_tPCIRecord record_{};
  uint8_t lastCapability_ = 0;
  uint8_t nextFree_ = 0x40;
  nVQKIX1400_tInterruptService* service_ = nullptr;
  uint32_t reservedNumber_ = 0;
  uint32_t reservationFlags_ = 0;
  std::string reservationName_;
};

void setPciBridges(std::vector<PciBridge> bridges);
// The live function whose current interrupt (MSI vector once enabled,
// otherwise its line) has this number.
PciFunction* pciFunctionForInterrupt(uint32_t interruptNumber);

namespace fault {
inline constexpr const char* kConfigRead = "pci.configRead";
inline constexpr const char* kConfigWrite = "pci.configWrite";
inline constexpr const char* kRequestMSI = "pci.requestMSI";
inline constexpr const char* kSetDMAMask = "pci.setDMAMask";
inline constexpr const char* kReserveInterrupt = "pci.reserveInterrupt";
}  // namespace fault

}  // namespace host
