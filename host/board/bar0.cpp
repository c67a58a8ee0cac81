/*
 * Routes simulated register accesses in an address window to the blocks mounted there. Each read
 * or write looks up the block and the declared region at its offset, lets a strict region refuse
 * while it is closed, then passes the block-relative offset on. Refused and unmapped accesses are
 * reported as violations, with reads giving all ones, except that a hole inside an admitted region
 * reads 0 and drops writes silently. Blocks are held by pointer, so they must stay alive while
 * mounted.
 */
#include "host/bar0.h"

#include <cstdio>
#include <cstdlib>

#include "host/violations.h"

namespace host {
namespace {

// Width is in bytes, from 1 to 8: 2 gives 0xFFFF. A width of 0 would shift by 64, which is
// undefined.
uint64_t allOnes(unsigned width) { return ~0ull >> (64 - 8 * width); }

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

MemoryBlock::MemoryBlock(std::string name, uint64_t size) : RegisterBlock(std::move(name), size) {}

uint64_t MemoryBlock::read(uint64_t offset, unsigned width) { return peek(offset, width); }

void MemoryBlock::write(uint64_t offset, unsigned width, uint64_t value) {
  poke(offset, value, width);
}

uint64_t MemoryBlock::peek(uint64_t offset, unsigned width) const {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // Bytes that were not written read as 0, and the lowest offset holds the least significant
    // byte.
    auto it = bytes_.find(offset + i);
    if (it != bytes_.end()) value |= static_cast<uint64_t>(it->second) << (8 * i);
  }
  return value;
}

void MemoryBlock::poke(uint64_t offset, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

Bar0Window::Bar0Window(uint64_t size) : RegisterWindow("bar0", size) {}

Bar0Window::~Bar0Window() = default;

void Bar0Window::mount(uint64_t base, RegisterBlock& block) {
  const uint64_t end = base + block.size();
  // The last test catches base plus size wrapping past 64 bits, which could otherwise look like a
  // fit.
  if (block.size() == 0 || end > size() || end < base) {
    std::fprintf(stderr, "bar0: block %s at %s does not fit\n", block.name().c_str(),
                 hex(base).c_str());
    std::abort();
  }
  // Blocks already mounted do not overlap, so checking the nearest neighbour on each side is
  // enough.
  auto next = blocks_.lower_bound(base);
  if (next != blocks_.end() && next->first < end) std::abort();
  if (next != blocks_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second->size() > base) std::abort();
  }
  blocks_[base] = &block;
}

void Bar0Window::unmount(RegisterBlock& block) {
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (it->second == &block) {
      blocks_.erase(it);
      return;
    }
  }
}

RegisterBlock* Bar0Window::blockAt(uint64_t offset, uint64_t* base) const {
  // upper_bound finds the first block starting past the offset, so the one before it is the only
  // candidate.
  auto it = blocks_.upper_bound(offset);
  if (it == blocks_.begin()) return nullptr;
  --it;
  if (offset - it->first >= it->second->size()) return nullptr;
  if (base != nullptr) *base = it->first;
  return it->second;
}

void Bar0Window::declareRegion(Region region) {
  removeRegion(region.name);
  regions_.push_back(std::move(region));
}

void Bar0Window::removeRegion(const std::string& name) {
  for (auto it = regions_.begin(); it != regions_.end(); ++it) {
    if (it->name == name) {
      regions_.erase(it);
      return;
    }
  }
}

const Bar0Window::Region* Bar0Window::regionAt(uint64_t offset) const {
  for (const Region& r : regions_) {
    if (offset >= r.base && offset - r.base < r.size) return &r;
  }
  return nullptr;
}

bool Bar0Window::admit(const Region* region, uint64_t offset, const char* what) {
  // A region that is not strict, or has no open callback, admits everything, as does an offset
  // outside all regions.
  if (region == nullptr || !region->strict || !region->open || region->open()) return true;
  reportViolation("bar0: " + std::string(what) + " at " + hex(offset) + " in the " +
                  region->name + " window while it does not answer");
  return false;
}

uint64_t Bar0Window::read(uint64_t offset, unsigned width) {
  uint64_t base = 0;
  RegisterBlock* block = blockAt(offset, &base);
  const Region* region = regionAt(offset);
  if (!admit(region, offset, "read")) return allOnes(width);
  if (block == nullptr && region != nullptr) return 0;
  // An access that starts in a block but runs past its end is refused whole, such as 4 bytes at
  // offset 0xFE of a 0x100-byte block.
  if (block == nullptr || offset + width > base + block->size()) {
    reportViolation("bar0: read at " + hex(offset) + " where no block answers");
    return allOnes(width);
  }
  return block->read(offset - base, width) & allOnes(width);
}

void Bar0Window::write(uint64_t offset, unsigned width, uint64_t value) {
  uint64_t base = 0;
  RegisterBlock* block = blockAt(offset, &base);
  const Region* region = regionAt(offset);
  if (!admit(region, offset, "write")) return;
  if (block == nullptr && region != nullptr) return;
  if (block == nullptr || offset + width > base + block->size()) {
    reportViolation("bar0: write of " + hex(value) + " at " + hex(offset) +
                    " where no block answers");
    return;
  }
  block->write(offset - base, width, value & allOnes(width));
}

}  // namespace host
