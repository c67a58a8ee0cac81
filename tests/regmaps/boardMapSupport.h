// Test-side register tables of the board's maps, written by hand (never
// from the generator's data files), the id-acceptance rules derived from
// them, and the rigs that put a map on the simulated hardware: the FPGA
// and CPLD blocks in BAR0, the adjustment DAC on the SPI bus, an IP block
// behind the instruction accessor.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/bar0.h"
#include "host/registerTable.h"
#include "host/trace.h"
#include "pixki/RegisterWindow.h"
#include "pixki/fieldId.h"
#include "pixki/tRegMapTable.h"
#include "pixki/tRegister.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/status/tStatus.h"

namespace boardmaps {

using nVQKORAS100::tStatus;
constexpr int64_t kInvalid = vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
constexpr int64_t kNotFound = vqzorvikkbd::nVQKORA000::kStatusNotFound;
constexpr int64_t kNotSupported = vqzorvikkbd::nVQKORA000::kStatusNotSupported;
constexpr int64_t kTooSmall = vqzorvikkbd::nVQKORA000::kStatusBufferTooSmall;
constexpr int64_t kInvalidForDevice = vqzorvikkbd::nVQKORA000::kStatusInvalidForDevice;

enum Kind { kRO, kWO, kRW, kSplit };

struct Field {
  uint32_t lsb;
  uint32_t width;
  uint64_t mask() const { return (width == 64 ? ~0ull : ((1ull << width) - 1)) << lsb; }
};

// "msb:lsb" or "bit", blank-separated.
inline std::vector<Field> fields(const char* text) {
  std::vector<Field> out;
  std::istringstream in(text ? text : "");
  std::string token;
  while (in >> token) {
    const size_t colon = token.find(':');
    const uint32_t msb = std::stoul(token.substr(0, colon));
    const uint32_t lsb = colon == std::string::npos ? msb : std::stoul(token.substr(colon + 1));
    out.push_back({lsb, msb - lsb + 1});
  }
  return out;
}

// One register object as the map must hold it, in the map's order.
struct ExpectedRegister {
  uint32_t offset;
  Kind kind;
  const char* write;   // write layout (rw: the one layout)
  const char* read;    // read layout (ro, split)
  uint64_t selfClear = 0;
  unsigned width = 32;

  bool writable() const { return kind != kRO; }
  bool readable() const { return kind != kWO; }
  std::vector<Field> writeFields() const { return writable() ? fields(write) : std::vector<Field>{}; }
  std::vector<Field> readFields() const {
    if (kind == kRW) return fields(write);
    return kind == kWO ? std::vector<Field>{} : fields(read);
  }
};

typedef std::vector<ExpectedRegister> ExpectedTable;

enum Op { kGet, kSet, kWrite, kRead, kFlush, kRefresh, kFormat, kOpCount };
inline const char* opName(int op) {
  static const char* const names[kOpCount] = {"get",   "set",     "write",
                                              "read",  "flush",   "refresh",
                                              "getRegisterFormat"};
  return names[op];
}

inline bool hasField(const std::vector<Field>& layout, uint32_t lsb) {
  for (const Field& f : layout) {
    if (f.lsb == lsb) return true;
  }
  return false;
}

struct Options {
  bool unreadable = false;   // the map cannot be read at all (adjustment DACs)
};

// Which operations accept an id, from the table and the id rules alone.
inline void expected(const ExpectedTable& table, uint32_t id, bool out[kOpCount],
                     Options options = {}) {
  for (int op = 0; op < kOpCount; ++op) out[op] = false;
  const uint32_t address = id & 0x00FFFFFF;
  const bool readSide = id & 0x40000000;
  const ExpectedRegister* writer = nullptr;   // the object with a write side here
  const ExpectedRegister* reader = nullptr;   // the object with a read side here
  for (const ExpectedRegister& r : table) {
    if (r.offset != address) continue;
    if (r.writable()) writer = &r;
    if (r.readable()) reader = &r;
  }
  const bool canRead = !options.unreadable;
  // Register reduction: bit 30 picks the read-side layout id.
  const ExpectedRegister* layoutOwner = nullptr;
  if (!readSide) {
    layoutOwner = writer;
  } else if (reader != nullptr && reader->kind != kRW) {
    layoutOwner = reader;   // read-only or split
  }
  if (layoutOwner != nullptr) {
    out[kFormat] = true;
    out[kFlush] = layoutOwner->writable();
    out[kRefresh] = canRead && layoutOwner->readable();
  }
  if (id & 0x80000000) {
    // Whole ids: bits 24-29 ignored; the object named by the whole id.
    const ExpectedRegister* named = layoutOwner;
    if (named == nullptr) return;
    out[kGet] = true;
    out[kSet] = out[kWrite] = named->writable();
    out[kRead] = canRead && named->readable();
    return;
  }
  const uint32_t lsb = pix::fieldIdLsb(id);
  if (!readSide) {
    if (writer != nullptr && hasField(writer->writeFields(), lsb)) {
      out[kGet] = out[kSet] = out[kWrite] = true;
      out[kRead] = canRead && writer->readable() && hasField(writer->readFields(), lsb);
    }
  } else if (reader != nullptr && reader->kind == kRO && hasField(reader->readFields(), lsb)) {
    out[kGet] = true;
    out[kRead] = canRead;
  }
}

// Layout ids and field ids the table implies.
inline uint32_t layoutIdCount(const ExpectedTable& t) {
  uint32_t n = 0;
  for (const ExpectedRegister& r : t) n += (r.writable() ? 1 : 0) + (r.kind == kRO || r.kind == kSplit);
  return n;
}
inline uint32_t fieldIdCount(const ExpectedTable& t) {
  uint32_t n = 0;
  for (const ExpectedRegister& r : t) n += r.kind == kRO ? r.readFields().size() : r.writeFields().size();
  return n;
}
inline uint32_t fieldCount(const ExpectedTable& t) {
  uint32_t n = 0;
  for (const ExpectedRegister& r : t) {
    n += r.writeFields().size() + (r.kind == kRW ? 0 : r.readFields().size());
  }
  return n;
}

// Register object i of a map's table (32-bit registers).
template <class tMap>
pix::tRegister<tMap>& objectAt(tMap& map, uint32_t i) {
  return *reinterpret_cast<pix::tRegister<tMap>*>(reinterpret_cast<char*>(&map) +
                                                  tMap::kTable.registers[i].memberOffset);
}

// The id and layout counts a generated table holds. Each address has four
// id groups: field ids with bit 30 clear, set; whole ids likewise.
inline uint32_t mapLayoutIds(const pix::tMapTable& t) {
  uint32_t n = 0;
  for (uint32_t g = 4; g < t.groupCount; g += 4) {
    n += (t.groups[g].layout != pix::kNoLayout) + (t.groups[g + 1].layout != pix::kNoLayout);
  }
  return n;
}
// Ids an element operation accepts (field ids only, or all).
inline uint32_t mapIds(const pix::tMapTable& t, pix::tElementOp op, bool fieldsOnly) {
  uint32_t n = 0;
  for (uint32_t g = 4; g < t.groupCount; ++g) {
    if (fieldsOnly && (g % 4) >= 2) continue;
    n += __builtin_popcountll(t.groups[g].acceptedLsbs[op]);
  }
  return n;
}
inline uint32_t mapFieldIds(const pix::tMapTable& t) { return mapIds(t, pix::kElementGet, true); }

// The offsets a sweep probes: every register, its misaligned neighbours,
// the gaps, and addresses past the end (bits 8-23 included).
inline std::vector<uint32_t> sweepOffsets(const ExpectedTable& t, uint32_t step) {
  std::set<uint32_t> out;
  uint32_t last = 0;
  for (const ExpectedRegister& r : t) last = std::max(last, r.offset);
  for (uint32_t o = 0; o <= last + 2 * step; o += step) out.insert(o);
  for (const ExpectedRegister& r : t) {
    for (uint32_t d = 1; d < step; ++d) out.insert(r.offset + d);
  }
  for (uint32_t o : {0x1000u, 0x10000u, 0x800000u, 0xFFFFFCu, 0xFFFFFFu}) out.insert(o);
  return {out.begin(), out.end()};
}

// Runs every operation on every id (all 256 top bytes over the offsets) and
// checks acceptance against the table; `accesses` tells how many hardware
// accesses the last operation made (and forgets them). A refused id makes
// no access; an accepted one at most one.
template <class tMap>
void sweep(tMap& map, const ExpectedTable& table, const std::vector<uint32_t>& offsets,
           const std::function<size_t()>& accesses, Options options = {},
           bool oneAccessWhenAccepted = true) {
  std::vector<std::string> problems;
  uint32_t accepted[kOpCount] = {};
  for (uint32_t top = 0; top < 256; ++top) {
    for (uint32_t offset : offsets) {
      const uint32_t id = (top << 24) | offset;
      bool want[kOpCount];
      expected(table, id, want, options);
      for (int op = 0; op < kOpCount; ++op) {
        tStatus s;
        uint64_t value = 0xFEED;
        const int64_t refusal = op == kFormat ? kNotSupported : kInvalid;
        uint32_t count = 64;
        pix::FieldType types[64];
        uint64_t masks[64];
        switch (op) {
          case kGet: map.get(id, value, s, 0); break;
          case kSet: map.set(id, 0x5A5A, s, 0); break;
          case kWrite: map.write(id, 0xA5A5, true, s, 0); break;
          case kRead: map.read(id, value, s, 0); break;
          case kFlush: map.flush(id, true, s, 0); break;
          case kRefresh: map.refresh(id, s, 0); break;
          case kFormat: map.getRegisterFormat(id, count, types, masks, s); break;
        }
        const size_t n = accesses();
        const bool got = s.getCode() != refusal;
        std::ostringstream where;
        where << opName(op) << "(0x" << std::hex << id << ")";
        if (got != want[op]) {
          problems.push_back(where.str() + (got ? " accepted" : " refused"));
          continue;
        }
        if (!got && n != 0) problems.push_back(where.str() + ": hardware access on a refusal");
        if (!got && (op == kGet || op == kRead) && value != 0) {
          problems.push_back(where.str() + ": value not 0");
        }
        if (!got && op == kFormat && count != 0) problems.push_back(where.str() + ": count");
        if (got) {
          ++accepted[op];
          const bool touches = op == kWrite || op == kRead || op == kFlush || op == kRefresh;
          if (touches && oneAccessWhenAccepted && n != 1) {
            problems.push_back(where.str() + ": " + std::to_string(n) + " accesses");
          }
          if (!touches && n != 0) problems.push_back(where.str() + ": hardware access");
        }
      }
    }
  }
  bool anyReadable = false, anyWritable = false;
  for (const ExpectedRegister& r : table) {
    anyReadable = anyReadable || r.readable();
    anyWritable = anyWritable || r.writable();
  }
  for (int op = 0; op < kOpCount; ++op) {
    const bool none = ((options.unreadable || !anyReadable) && (op == kRead || op == kRefresh)) ||
                      (!anyWritable && (op == kSet || op == kWrite || op == kFlush));
    EXPECT_EQ(accepted[op] == 0, none) << opName(op) << " accepted " << accepted[op];
  }
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: "
                                << (problems.empty() ? "" : problems.front());
}

// BAR0 with the FPGA and CPLD blocks mounted, and the six window records of
// the FPGA address layout over it.
struct WindowRig {
  host::Bar0Window bar0;
  host::FpgaAndCpldBlocks blocks;
  pix::RegisterWindow main, jesdControl, jesdDrp, flash, aux, cpld;

  WindowRig() {
    blocks.mountIn(bar0);
    // The maps' tests write registers one by one, whatever the bits mean.
    blocks.main.setMisuseReports(false);
    blocks.cpld.setMisuseReports(false);
    const uint64_t base = reinterpret_cast<uint64_t>(bar0.memory());
    main = {base + host::kFpgaMainOffset, 0x100};
    jesdControl = {base + host::kJesdControlOffset, 0x100};
    jesdDrp = {base + host::kJesdDrpOffset, 0x100};
    flash = {base + host::kFlashControllerOffset, 0x100};
    aux = {base + host::kCpldWindowOffset, 0x1000};
    cpld = {base + host::kCpldWindowOffset, 0x1000};
    host::startTrace();
  }
  ~WindowRig() {
    host::stopTrace();
    host::takeTrace();
    blocks.unmountFrom(bar0);
  }
};

struct Access {
  char kind;        // 'r' or 'w'
  uint64_t offset;  // in BAR0
  uint64_t value;
  bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Access& a) {
  return out << a.kind << "@0x" << std::hex << a.offset << "=0x" << a.value << std::dec;
}

// BAR0 accesses since the last call, in order.
inline std::vector<Access> bar0Accesses() {
  std::vector<Access> out;
  for (const host::TraceEvent& e : host::takeTrace()) {
    if (e.space != "bar0") continue;
    EXPECT_EQ(e.width, 4u) << "a BAR0 access of " << e.width << " bytes";
    out.push_back({e.kind == host::TraceEvent::Kind::kRead ? 'r' : 'w', e.address, e.value});
  }
  return out;
}

inline std::vector<uint64_t> offsetsOf(const std::vector<Access>& accesses, char kind,
                                       uint64_t base) {
  std::vector<uint64_t> out;
  for (const Access& a : accesses) {
    if (a.kind == kind) out.push_back(a.offset - base);
  }
  return out;
}

// The offsets of a table's registers with a side, in table order.
inline std::vector<uint64_t> tableOrder(const ExpectedTable& t, bool writeSide) {
  std::vector<uint64_t> out;
  for (const ExpectedRegister& r : t) {
    if (writeSide ? r.writable() : r.readable()) out.push_back(r.offset);
  }
  return out;
}

}  // namespace boardmaps

namespace boardmaps {

// One by-id operation and what it must do: its code, the value it returns
// (get and read; kAny: not checked) and the BAR0 accesses it makes,
// relative to the block.
constexpr int64_t kAny = -1;
struct Step {
  Op op;
  uint32_t id;
  uint64_t value;   // set/write: the value; get/read: the value expected (kAny: any)
  bool force;
  int64_t code;
  std::vector<Access> hardware;
};

template <class tMap>
void runSteps(tMap& map, uint64_t blockBase, const std::vector<Step>& steps) {
  bar0Accesses();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << ": " << opName(st.op) << "(0x"
                                    << std::hex << st.id << ")");
    tStatus s;
    uint64_t value = 0;
    switch (st.op) {
      case kGet: map.get(st.id, value, s, 0); break;
      case kSet: map.set(st.id, st.value, s, 0); break;
      case kWrite: map.write(st.id, st.value, st.force, s, 0); break;
      case kRead: map.read(st.id, value, s, 0); break;
      case kFlush: map.flush(st.id, st.force, s, 0); break;
      case kRefresh: map.refresh(st.id, s, 0); break;
      default: FAIL() << "not a step operation";
    }
    EXPECT_EQ(s.getCode(), st.code);
    if ((st.op == kGet || st.op == kRead) && static_cast<int64_t>(st.value) != kAny) {
      EXPECT_EQ(value, st.value);
    }
    std::vector<Access> seen;
    for (Access a : bar0Accesses()) {
      a.offset -= blockBase;
      seen.push_back(a);
    }
    EXPECT_EQ(seen, st.hardware);
  }
}

// getRegisterFormat expectations: code, count and (on success) the layout.
struct FormatCase {
  uint32_t id;
  uint32_t capacity;
  int64_t code;
  uint32_t count;
  std::vector<uint32_t> types;
  std::vector<uint64_t> masks;
};

template <class tMap>
void checkFormats(const tMap& map, const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "getRegisterFormat(0x" << std::hex << c.id << ", "
                                    << std::dec << c.capacity << ")");
    tStatus s;
    uint32_t count = c.capacity;
    pix::FieldType types[64];
    uint64_t masks[64];
    for (int i = 0; i < 64; ++i) {
      types[i] = pix::FieldType(9);
      masks[i] = 0xDEAD;
    }
    map.getRegisterFormat(c.id, count, types, masks, s);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(count, c.count);
    if (c.code != 0) {
      EXPECT_EQ(masks[0], 0xDEADu) << "arrays written on failure";
      continue;
    }
    ASSERT_EQ(c.types.size(), count);
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(types[i], c.types[i]) << "field " << i;
      EXPECT_EQ(masks[i], c.masks[i]) << "field " << i;
    }
  }
}

// Formats of every register side against the table, in field order.
template <class tMap>
void checkLayouts(const tMap& map, const ExpectedTable& table) {
  for (const ExpectedRegister& r : table) {
    for (bool readSide : {false, true}) {
      const bool has = readSide ? (r.kind == kRO || r.kind == kSplit) : r.writable();
      if (!has) continue;
      const std::vector<Field> layout = readSide ? r.readFields() : r.writeFields();
      FormatCase c{(readSide ? 0xC0000000u : 0x80000000u) | r.offset, 64, 0,
                   static_cast<uint32_t>(layout.size()), {}, {}};
      for (const Field& f : layout) {
        c.types.push_back(pix::fieldTypeForWidth(f.width));
        c.masks.push_back(f.mask());
      }
      checkFormats(map, {c});
    }
  }
}

}  // namespace boardmaps
