// The PCI function model and the kernel layer's PCI family over it.
#include <mutex>

#include "host/faults.h"
#include "host/pci.h"
#include "host/threads.h"
#include "host/violations.h"

namespace {

std::mutex gBridgeMutex;
std::vector<host::PciBridge> gBridges;
std::mutex gFunctionMutex;
// Pointers are held without ownership. Each PciFunction adds itself on construction and removes
// itself on destruction, both under gFunctionMutex.
std::vector<host::PciFunction*> gFunctions;

// A null handle is reported and then comes back as null, so each entry point below still tests the
// result before using it. The cast relies on the handle being the PciFunction pointer that
// kernelRecord() stored in pciHandle.
host::PciFunction* functionOf(void* pciHandle) {
  if (pciHandle == nullptr) host::reportViolation("PCI access without a PCI handle");
  return static_cast<host::PciFunction*>(pciHandle);
}

constexpr int32_t kKixInvalid = -51009;
constexpr int32_t kKixNotSupported = -51256;
constexpr int32_t kKixOSFailure = -51202;

}  // namespace

namespace host {

PciFunction::PciFunction() {
  bars[0] = PciBar{0xF0000000ull, 0x100000, kVQKIXBarMemory};
  applyHeader();
  std::lock_guard<std::mutex> lock(gFunctionMutex);
  gFunctions.push_back(this);
}

PciFunction::~PciFunction() {
  std::lock_guard<std::mutex> lock(gFunctionMutex);
  std::erase(gFunctions, this);
}

// Once MSI is enabled a function answers only to its MSI vector and no longer to its line number.
// When several functions share a number, the one constructed first wins.
PciFunction* pciFunctionForInterrupt(uint32_t interruptNumber) {
  std::lock_guard<std::mutex> lock(gFunctionMutex);
  for (PciFunction* f : gFunctions) {
    if ((f->msiEnabled ? f->msiVector : f->lineInterrupt) == interruptNumber) return f;
  }
  return nullptr;
}

// Rebuilds the header from the identity fields and wipes everything else, capabilities included.
// Call it after changing an identity field and before adding capabilities, because it also resets
// the capability chain and moves the next free offset back to 0x40.
void PciFunction::applyHeader() {
  config.fill(0);
  setConfig16(0, vendorId);
  setConfig16(2, deviceId);
  setConfig8(8, revision);
  setConfig16(0x2C, subsystemVendorId);
  setConfig16(0x2E, subsystemId);
  lastCapability_ = 0;
  nextFree_ = 0x40;
}

void PciFunction::setConfig8(uint32_t offset, uint8_t value) { config.at(offset) = value; }

// Configuration space is little-endian: 0x1234 written at offset 0 puts 0x34 in byte 0 and 0x12 in
// byte 1. The checked at() throws if either byte lies outside the array.
void PciFunction::setConfig16(uint32_t offset, uint16_t value) {
  config.at(offset) = static_cast<uint8_t>(value);
  config.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

uint16_t PciFunction::config16(uint32_t offset) const {
  return static_cast<uint16_t>(config.at(offset) | (config.at(offset + 1) << 8));
}

// Appends one entry to the standard PCI capability list: an id byte, a next pointer, then the
// body. The new entry gets a next pointer of 0, which ends the list, and its offset is returned.
uint8_t PciFunction::addCapability(uint8_t id, const std::vector<uint8_t>& body) {
  const uint8_t at = nextFree_;
  setConfig8(at, id);
  setConfig8(at + 1u, 0);
  for (size_t i = 0; i < body.size(); ++i) setConfig8(at + 2u + static_cast<uint32_t>(i), body[i]);
  // The first capability is linked from the header pointer at 0x34, and later ones from the next
  // byte of the entry before them.
  if (lastCapability_ == 0) {
    setConfig8(0x34, at);
  } else {
    setConfig8(lastCapability_ + 1u, at);
  }
  // Bit 4 of the status register tells a driver that the capability list exists; without it the
  // pointer at 0x34 would be ignored.
  setConfig16(6, static_cast<uint16_t>(config16(6) | 0x10));
  lastCapability_ = at;
  // Entries start on 4-byte boundaries. A 34-byte body at 0x40 ends at 0x63, and (0x40 + 2 + 34 +
  // 3) & ~3 gives 0x64 for the next one.
  nextFree_ = static_cast<uint8_t>((at + 2 + body.size() + 3) & ~3u);
  return at;
}

// Builds the link capabilities (offset 12) and link status (offset 18) words, with speed in bits
// 0-3 and width in bits 4-9. Speed 3 and width 8 give 0x83. The top six bits of flags are copied
// into both words, and the rest of the body stays zero.
uint8_t PciFunction::addPCIExpressCapability(uint8_t maxSpeed, uint8_t maxWidth, uint8_t speed,
                                             uint8_t width, uint16_t flags) {
  std::vector<uint8_t> body(34, 0);
  const uint16_t above = static_cast<uint16_t>(flags & 0xFC00);
  const uint16_t caps =
      static_cast<uint16_t>((maxSpeed & 0xF) | ((maxWidth & 0x3F) << 4) | above);
  const uint16_t link = static_cast<uint16_t>((speed & 0xF) | ((width & 0x3F) << 4) | above);
  // Offsets within the capability, minus the two header bytes.
  body[12 - 2] = static_cast<uint8_t>(caps);
  body[13 - 2] = static_cast<uint8_t>(caps >> 8);
  body[18 - 2] = static_cast<uint8_t>(link);
  body[19 - 2] = static_cast<uint8_t>(link >> 8);
  return addCapability(0x10, body);
}

// Refills the one record owned by this object, so a reference from an earlier call sees the new
// values and any change a caller made to the record is lost.
nVQKIX200_tPCIRecord& PciFunction::kernelRecord() {
  record_ = nVQKIX200_tPCIRecord{};
  record_.pciHandle = this;
  record_.bus = bus;
  record_.device = device;
  record_.function = function;
  record_.vendorId = vendorId;
  record_.deviceId = deviceId;
  record_.subsystemVendorId = subsystemVendorId;
  record_.subsystemId = subsystemId;
  record_.revision = revision;
  record_.numaNode = numaNode;
  record_.interruptNumber = lineInterrupt;
  // A line number of 0 means the function has no line interrupt, so the flag is left clear.
  record_.interruptFlags = lineInterrupt != 0 ? uint32_t{kVQKIXLineInterrupt} : 0u;
  for (size_t i = 0; i < bars.size(); ++i) {
    record_.bars[i] = nVQKIX200_tPCIBar{bars[i].start, bars[i].size, bars[i].flags, 0};
  }
  return record_;
}

// Runs the reserved service routine on the calling thread and returns true only if it claimed the
// interrupt with a nonzero result. With nothing reserved it returns false.
bool PciFunction::fireInterrupt() {
  if (service_ == nullptr) return false;
  // Must stay in scope until the service routine has returned.
  host::InterruptContext level;
  return service_->entry(service_->context) != 0;
}

void PciFunction::reserve(uint32_t number, nVQKIX1400_tInterruptService* service,
                          const char* name, uint32_t flags) {
  service_ = service;
  reservedNumber_ = number;
  reservationFlags_ = flags;
  reservationName_ = name != nullptr ? name : "";
}

// Both the number and the service record must match the reservation, so one owner cannot drop
// another's. Only the service pointer is cleared; the number, flags and name keep their last
// values.
bool PciFunction::relinquish(uint32_t number, nVQKIX1400_tInterruptService* service) {
  if (service_ != service || reservedNumber_ != number) return false;
  service_ = nullptr;
  return true;
}

void setPciBridges(std::vector<PciBridge> bridges) {
  std::lock_guard<std::mutex> lock(gBridgeMutex);
  gBridges = std::move(bridges);
}

}  // namespace host

extern "C" {

int32_t nVQKIX100_pciConfigRead8(void* pciHandle, uint32_t offset, uint8_t* value) {
  host::PciFunction* f = functionOf(pciHandle);
  if (f == nullptr || value == nullptr || offset >= f->config.size()) return kKixInvalid;
  // Counted before the injected failure is tested, so failed reads count too, while calls with bad
  // arguments do not.
  ++f->configReads;
  if (host::shouldFail(host::fault::kConfigRead)) return kKixOSFailure;
  *value = f->config[offset];
  return 0;
}

int32_t nVQKIX100_pciConfigRead16(void* pciHandle, uint32_t offset, uint16_t* value) {
  host::PciFunction* f = functionOf(pciHandle);
  if (f == nullptr || value == nullptr || offset + 1 >= f->config.size()) return kKixInvalid;
  ++f->configReads;
  if (host::shouldFail(host::fault::kConfigRead)) return kKixOSFailure;
  *value = f->config16(offset);
  return 0;
}

int32_t nVQKIX100_pciConfigWrite16(void* pciHandle, uint32_t offset, uint16_t value) {
  host::PciFunction* f = functionOf(pciHandle);
  if (f == nullptr || offset + 1 >= f->config.size()) return kKixInvalid;
  if (host::shouldFail(host::fault::kConfigWrite)) return kKixOSFailure;
  // Accepted writes are logged even when they aim at the identity registers and change nothing;
  // writes that fail by injection are not logged.
  f->configWrites.emplace_back(offset, value);
  // The identity registers are read-only.
  if (offset >= 4) f->setConfig16(offset, value);
  return 0;
}

int32_t nVQKIX240_getPCIDomain(void* pciHandle) {
  host::PciFunction* f = functionOf(pciHandle);
  return f == nullptr ? kKixInvalid : f->domain;
}

int32_t nVQKIX100_enumeratePCIBuses(nVQKIX100_tPCIBusCallback callback, void* context,
                                    uint32_t) {
  // Works on a snapshot so that the callback runs without gBridgeMutex held and may itself call
  // setPciBridges(). The info record lives for one iteration, so a callback has to copy what it
  // wants to keep.
  std::vector<host::PciBridge> bridges;
  {
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    bridges = gBridges;
  }
  for (const host::PciBridge& b : bridges) {
    nVQKIX100_tPCIBridgeInfo info{};
    info.bus = b.bus;
    info.device = b.device;
    info.function = b.function;
    info.secondaryBus = b.secondaryBus;
    info.subordinateBus = b.subordinateBus;
    info.domain = b.domain;
    callback(&info, context);
  }
  return 0;
}

int32_t nVQKIX220_pciSetDMAMask(void* pciHandle, uint64_t mask) {
  host::PciFunction* f = functionOf(pciHandle);
  if (f == nullptr) return kKixInvalid;
  // Each request is logged before it can fail. A device without 64-bit DMA accepts 0xFFFFFFFF but
  // refuses 0x1FFFFFFFF, and a refused mask leaves dmaMask as it was.
  f->dmaMaskRequests.push_back(mask);
  if (host::shouldFail(host::fault::kSetDMAMask)) return kKixOSFailure;
  if (mask > 0xFFFFFFFFull && !f->dma64Capable) return kKixNotSupported;
  f->dmaMask = mask;
  return 0;
}

int32_t nVQKIX230_pciRequestMSI(nVQKIX200_tPCIRecord* record, uint32_t vectorCount) {
  if (record == nullptr) return kKixInvalid;
  host::PciFunction* f = functionOf(record->pciHandle);
  if (f == nullptr || vectorCount != 1) return kKixInvalid;
  // An injected failure gives the same result as a device without MSI, so a caller can take its
  // line-interrupt fallback in both cases.
  if (!f->msiCapable || host::shouldFail(host::fault::kRequestMSI)) return kKixNotSupported;
  // From here on pciFunctionForInterrupt() matches the MSI vector, so the interrupt has to be
  // reserved with the number written into the record below.
  f->msiEnabled = true;
  record->interruptNumber = f->msiVector;
  return 0;
}

int32_t nVQKIX240_pciGetNUMANode(void* pciHandle) {
  host::PciFunction* f = functionOf(pciHandle);
  return f == nullptr ? -1 : f->numaNode;
}

int32_t nVQKIX1400_reserveInterrupt(uint32_t interruptNumber,
                                    nVQKIX1400_tInterruptService* service, const char* name,
                                    uint32_t flags) {
  if (service == nullptr || service->entry == nullptr) return kKixInvalid;
  if (host::shouldFail(host::fault::kReserveInterrupt)) return kKixOSFailure;
  // The service record lives inside the device's PCI block; the function it
  // belongs to is found through the process-wide list of offered functions.
  host::PciFunction* f = host::pciFunctionForInterrupt(interruptNumber);
  if (f == nullptr) return kKixInvalid;
  // One reservation per function: a second one is refused until the first is relinquished.
  if (f->interruptReserved()) return -51300;
  f->reserve(interruptNumber, service, name, flags);
  return 0;
}

void nVQKIX100_relinquishInterrupt(uint32_t interruptNumber,
                                   nVQKIX1400_tInterruptService* service) {
  // The lookup follows the function's current interrupt mode, so the number must be the one that
  // mode uses. An unknown number and a mismatched service record are reported alike.
  host::PciFunction* f = host::pciFunctionForInterrupt(interruptNumber);
  if (f == nullptr || !f->relinquish(interruptNumber, service)) {
    host::reportViolation("nVQKIX100_relinquishInterrupt of an interrupt not reserved");
  }
}

}  // extern "C"
