#include "host/registerTable.h"

#include <cstdio>
#include <cstdlib>

#include "host/violations.h"

namespace host {
namespace {

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

bool readable(ModelRegister::Kind k) { return k != ModelRegister::kWriteOnly; }
bool writable(ModelRegister::Kind k) { return k != ModelRegister::kReadOnly; }

}  // namespace

TableBlock::TableBlock(std::string name, uint64_t size, std::vector<ModelRegister> table)
    : RegisterBlock(std::move(name), size), table_(std::move(table)) {}

const ModelRegister* TableBlock::find(uint64_t offset) const {
  for (const ModelRegister& r : table_) {
    if (r.offset == offset) return &r;
  }
  return nullptr;
}

void TableBlock::setHardware(uint32_t offset, uint32_t value) {
  const ModelRegister* r = find(offset);
  if (r == nullptr) {
    std::fprintf(stderr, "%s: no register at %s to set\n", name().c_str(), hex(offset).c_str());
    std::abort();
  }
  state_[offset].hardware = value;
}

uint32_t TableBlock::written(uint32_t offset) const {
  auto it = state_.find(offset);
  return it == state_.end() ? 0 : it->second.lastWritten;
}

uint64_t TableBlock::writeCount(uint32_t offset) const {
  auto it = state_.find(offset);
  return it == state_.end() ? 0 : it->second.writes;
}

void TableBlock::reset() { state_.clear(); }

uint32_t TableBlock::readValue(const ModelRegister& r, const State& s) const {
  switch (r.kind) {
    case ModelRegister::kReadOnly:
    case ModelRegister::kPair:
    case ModelRegister::kAlarm:
      return s.hardware;
    case ModelRegister::kReadWrite:
      return (s.stored & ~r.status & ~r.strobes) | (s.hardware & r.status);
    case ModelRegister::kWriteOnly:
      break;
  }
  return 0;
}

uint32_t TableBlock::peekRead(uint32_t offset) const {
  if (allOnes_) return 0xFFFFFFFFu;
  const ModelRegister* r = find(offset);
  if (r == nullptr) return 0;
  auto it = state_.find(offset);
  return readValue(*r, it == state_.end() ? State{} : it->second);
}

bool TableBlock::check(uint64_t offset, unsigned width, const char* what,
                       const ModelRegister*& r) {
  r = find(offset);
  if (width != 4) {
    reportViolation(name() + ": " + what + " of " + std::to_string(width) + " bytes at " +
                    hex(offset) + " (registers are 32 bits wide)");
    return false;
  }
  if (offset >= size()) {
    reportViolation(name() + ": " + what + " at " + hex(offset) + " outside the block");
    return false;
  }
  if (r == nullptr) {
    reportViolation(name() + ": " + what + " at " + hex(offset) + " where no register lies");
    return false;
  }
  return true;
}

uint64_t TableBlock::read(uint64_t offset, unsigned width) {
  const ModelRegister* r = nullptr;
  if (!check(offset, width, "read", r)) return allOnes_ ? ~0ull : 0;
  if (!readable(r->kind)) {
    reportViolation(name() + ": read of write-only register " + hex(offset));
    return allOnes_ ? 0xFFFFFFFFu : 0;
  }
  const uint32_t value = afterRead(*r, readValue(*r, state_[r->offset]));
  return allOnes_ ? 0xFFFFFFFFu : value;
}

void TableBlock::write(uint64_t offset, unsigned width, uint64_t value) {
  const ModelRegister* r = nullptr;
  if (!check(offset, width, "write", r)) return;
  if (!writable(r->kind)) {
    reportViolation(name() + ": write of " + hex(value) + " to read-only register " +
                    hex(offset));
    return;
  }
  State& s = state_[r->offset];
  const uint32_t v = static_cast<uint32_t>(value);
  s.lastWritten = v;
  ++s.writes;
  if (r->kind == ModelRegister::kAlarm) {
    s.hardware &= ~v;
  } else {
    s.stored = v & ~r->status;
  }
  afterWrite(*r, v);
}

// Flash controller.

FlashControllerBlock::FlashControllerBlock()
    : TableBlock("flash", kFpgaBlockSize, flashControllerRegisters()) {}

uint32_t FlashControllerBlock::afterRead(const ModelRegister& r, uint32_t value) {
  if (r.offset != 0x10) return value;
  value &= ~0x1000u;
  if (busyLeft_ == 0) return value | 0x1000u;
  if (busyLeft_ != kForever) --busyLeft_;
  return value;
}

void FlashControllerBlock::afterWrite(const ModelRegister& r, uint32_t value) {
  if (r.offset != 0x10 || (value & 0x100u) == 0) return;
  if (busyLeft_ != 0) {
    reportViolation("flash: command started while the controller is busy");
    return;
  }
  const uint32_t count = value >> 16;
  const uint32_t largest = peekRead(0x0C) & 0xFFFFu;
  if (count > largest) {
    reportViolation("flash: count " + std::to_string(count) + " above the largest " +
                    std::to_string(largest));
  }
  commands_.push_back({value & 0xFFu, count, written(0x00), written(0x04)});
  busyLeft_ = busyReads_;
}

// Register tables.

std::vector<ModelRegister> fpgaMainRegisters() {
  using R = ModelRegister;
  return {
      {0x00, R::kReadOnly},
      {0x04, R::kReadOnly},
      {0x08, R::kReadOnly},
      {0x0C, R::kReadWrite},
      {0x30, R::kReadWrite, 0, 0x10},
      {0x34, R::kReadOnly},
      {0x38, R::kAlarm},
      {0x40, R::kReadWrite, 0x110},
      {0x48, R::kReadWrite},
      {0x4C, R::kReadWrite, 0x11},
      {0x50, R::kReadWrite},
      {0x54, R::kReadWrite},
      {0x58, R::kReadWrite, 0x111, 0xFF001000},
      {0x60, R::kReadWrite, 0xFFFFFFFF},
      {0x64, R::kReadOnly},
  };
}

std::vector<ModelRegister> jesdControlRegisters() {
  using R = ModelRegister;
  return {
      {0x00, R::kReadWrite, 0, 0xE},
      {0x04, R::kReadWrite},
      {0x08, R::kReadWrite},
      {0x0C, R::kReadWrite},
      {0x20, R::kReadWrite, 0, 0xFFFF0000},
      {0x24, R::kReadWrite},
      {0x40, R::kReadWrite},
      {0x44, R::kWriteOnly},
      {0x48, R::kWriteOnly},
      {0x4C, R::kWriteOnly, 0x1},
      {0x50, R::kWriteOnly},
      {0x60, R::kReadWrite, 0, 0x700},
      {0x64, R::kReadWrite},
  };
}

std::vector<ModelRegister> jesdDrpRegisters() {
  using R = ModelRegister;
  std::vector<ModelRegister> t = {{0x00, R::kWriteOnly}, {0x04, R::kWriteOnly},
                                  {0x08, R::kWriteOnly}};
  for (uint32_t o = 0x0C; o <= 0x34; o += 4) t.push_back({o, R::kReadOnly});
  return t;
}

std::vector<ModelRegister> flashControllerRegisters() {
  using R = ModelRegister;
  return {
      {0x00, R::kReadWrite},
      {0x04, R::kReadWrite},
      {0x08, R::kReadOnly},
      {0x0C, R::kReadOnly},
      {0x10, R::kReadWrite, 0x100, 0x1000},
  };
}

std::vector<ModelRegister> cpldWindowRegisters() {
  using R = ModelRegister;
  std::vector<ModelRegister> t = {
      // Auxiliary interface.
      {0x00, R::kReadOnly},
      {0x04, R::kReadOnly},
      {0x08, R::kReadOnly},
      {0x0C, R::kReadWrite},
      {0x10, R::kPair, 0x3},
      // Front-end CPLD.
      {0x20, R::kReadOnly},
      {0x24, R::kReadOnly},
      {0x28, R::kReadOnly},
      {0x2C, R::kReadWrite},
      {0x30, R::kReadWrite},
      {0x34, R::kReadWrite},
      {0x38, R::kReadOnly},
      {0x3C, R::kReadOnly},
      {0x40, R::kReadWrite, 0x100, 0x10},
      {0x44, R::kReadWrite},
      {0x80, R::kReadOnly},
      {0x84, R::kWriteOnly, 0x71F},
      {0x88, R::kReadWrite},
      {0x8C, R::kWriteOnly},
      {0x90, R::kReadOnly},
      {0x100, R::kReadWrite},
      {0x104, R::kReadOnly},
      {0x108, R::kReadWrite},
      {0x200, R::kReadOnly},
      {0x204, R::kReadWrite},
      {0x208, R::kReadWrite},
      {0x20C, R::kReadWrite, 0x111, 0x11000},
      {0x300, R::kReadWrite},
      {0x400, R::kReadWrite},
      {0x404, R::kReadWrite, 0x33403},
      {0x500, R::kReadWrite, 0x11},
  };
  for (uint32_t o = 0x600; o <= 0x650; o += 4) t.push_back({o, R::kReadOnly});
  return t;
}

void FpgaAndCpldBlocks::mountIn(Bar0Window& bar0) {
  bar0.mount(kFpgaMainOffset, main);
  bar0.mount(kJesdControlOffset, jesdControl);
  bar0.mount(kJesdDrpOffset, jesdDrp);
  bar0.mount(kFlashControllerOffset, flash);
  bar0.mount(kCpldWindowOffset, cpld);
}

void FpgaAndCpldBlocks::unmountFrom(Bar0Window& bar0) {
  bar0.unmount(main);
  bar0.unmount(jesdControl);
  bar0.unmount(jesdDrp);
  bar0.unmount(flash);
  bar0.unmount(cpld);
}

}  // namespace host
