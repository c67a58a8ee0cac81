// The board's BAR0 as one register window: models of the board's blocks
// (bridge, programmer, FPGA blocks, CPLD window, register port, monitor)
// are mounted at their offsets and answer the kernel layer's accesses that
// fall inside them. The trace names the window "bar0" with the offset in
// BAR0, so one trace shows every block in access order. An access where no
// block is mounted is reported and reads all ones.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/iomem.h"

namespace host {

// A block of BAR0 answered by a model. Offsets are relative to the block.
class RegisterBlock {
 public:
  RegisterBlock(std::string name, uint64_t size) : name_(std::move(name)), size_(size) {}
  virtual ~RegisterBlock() = default;
  RegisterBlock(const RegisterBlock&) = delete;
  RegisterBlock& operator=(const RegisterBlock&) = delete;

  const std::string& name() const { return name_; }
  uint64_t size() const { return size_; }

  virtual uint64_t read(uint64_t offset, unsigned width) = 0;
  virtual void write(uint64_t offset, unsigned width, uint64_t value) = 0;

 private:
  std::string name_;
  uint64_t size_;
};

// A block that is plain memory (reads give what was written), for tests and
// for blocks whose registers have no side effects.
class MemoryBlock : public RegisterBlock {
 public:
  MemoryBlock(std::string name, uint64_t size);
  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;
  uint64_t peek(uint64_t offset, unsigned width = 4) const;
  void poke(uint64_t offset, uint64_t value, unsigned width = 4);

 private:
  std::map<uint64_t, uint8_t> bytes_;
};

class Bar0Window : public RegisterWindow {
 public:
  static constexpr uint64_t kSize = 1ull << 20;
  explicit Bar0Window(uint64_t size = kSize);
  ~Bar0Window() override;

  // Mounts a block at [base, base + block.size()); overlapping mounts and
  // mounts past the window's end abort (a test bug, not a driver fault).
  void mount(uint64_t base, RegisterBlock& block);
  void unmount(RegisterBlock& block);
  // The block holding the offset, or null; `base` receives its base.
  RegisterBlock* blockAt(uint64_t offset, uint64_t* base = nullptr) const;

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  // A declared range of BAR0 (the FPGA window): while `open` answers false
  // every access in it is reported and reads all ones (strict); where no
  // block is mounted inside it, reads give 0 and writes are dropped
  // without a report (space declared, not yet modelled). Blocks mounted
  // later answer their own offsets.
  struct Region {
    std::string name;
    uint64_t base = 0;
    uint64_t size = 0;
    bool strict = false;
    std::function<bool()> open;   // null: always open
  };
  void declareRegion(Region region);
  void removeRegion(const std::string& name);

 private:
  const Region* regionAt(uint64_t offset) const;
  // False when a strict region refuses the access (reported).
  bool admit(const Region* region, uint64_t offset, const char* what);

  std::map<uint64_t, RegisterBlock*> blocks_;   // base -> block
  std::vector<Region> regions_;
};

}  // namespace host
