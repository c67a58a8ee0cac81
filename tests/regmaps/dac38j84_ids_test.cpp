// Sweep of the id space: every operation of the DAC38J84 map accepts exactly
// the ids it should, whole-register aliases (junk in bits 24-29) included.
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "dac38j84_fixture.h"

namespace dac38j84test {
namespace {

enum Op { kGet, kSet, kWrite, kRead, kFlush, kRefresh, kFormat, kOpCount };
const char* const kOpNames[kOpCount] = {"get", "set", "write", "read", "flush", "refresh",
                                        "getRegisterFormat"};

class Dac38j84IdSweep : public Dac38j84Test {
 protected:
  // Lowest bit numbers of each layout's fields, from the field tables.
  std::map<uint32_t, std::set<uint32_t>> writeLsbs, readLsbs;

  void SetUp() override {
    for (const vqtest::ChipRegister& r : dac38j84Table().registers) {
      for (const vqtest::ChipField& f : vqtest::parseLayout(r.write)) {
        writeLsbs[r.address * 4].insert(f.lsb);
      }
      for (const vqtest::ChipField& f : vqtest::parseLayout(r.read)) {
        readLsbs[r.address * 4].insert(f.lsb);
      }
    }
  }

  bool has(const std::map<uint32_t, std::set<uint32_t>>& side, uint32_t offset,
           uint32_t lsb) const {
    auto it = side.find(offset);
    return it != side.end() && it->second.count(lsb) != 0;
  }

  // What each operation should accept, from the id rules alone.
  void expected(uint32_t id, bool out[kOpCount]) const {
    for (int op = 0; op < kOpCount; ++op) out[op] = false;
    uint32_t offset = id & 0x00FFFFFF;
    const RegisterFact* f = offset % 4 == 0 ? factAt(offset) : nullptr;
    if (!f) return;
    bool readSide = id & 0x40000000;
    bool hasWrite = f->writeFields != 0, hasRead = f->readFields != 0;
    bool sideExists = readSide ? hasRead : hasWrite;
    out[kFormat] = sideExists;
    out[kRefresh] = sideExists;
    out[kFlush] = sideExists && hasWrite;
    if (id & 0x80000000) {
      out[kGet] = out[kRead] = sideExists;
      out[kSet] = out[kWrite] = sideExists && hasWrite;
      return;
    }
    uint32_t lsb = pix::fieldIdLsb(id);
    if (!readSide && has(writeLsbs, offset, lsb)) {
      out[kGet] = out[kSet] = out[kWrite] = true;
      // A register with its own read layout reads only that layout's fields.
      out[kRead] = !hasRead || has(readLsbs, offset, lsb);
    } else if (readSide && !hasWrite && has(readLsbs, offset, lsb)) {
      out[kGet] = out[kRead] = true;
    }
  }

  // Runs one operation on a fresh status; true when the id was accepted.
  bool run(Op op, uint32_t id, std::string& problem) {
    tStatus s;
    uint64_t value = 0xFEEDu;
    size_t before = bus.transferCount();
    int64_t refusal = op == kFormat ? kNotSupported : kInvalidArgument;
    switch (op) {
      case kGet: map.get(id, value, s, 0); break;
      case kSet: map.set(id, 0x5A5A, s, 0); break;
      case kWrite: map.write(id, 0xA5A5, true, s, 0); break;
      case kRead: map.read(id, value, s, 0); break;
      case kFlush: map.flush(id, true, s, 0); break;
      case kRefresh: map.refresh(id, s, 0); break;
      case kFormat: {
        uint32_t count = 64;
        pix::FieldType types[64];
        uint64_t masks[64];
        map.getRegisterFormat(id, count, types, masks, s);
        if (s.code == refusal && count != 0) problem = "count not 0";
        break;
      }
      default: break;
    }
    if (s.code != 0 && s.code != refusal) problem = "code " + std::to_string(s.code);
    bool accepted = s.code == 0;
    if (!accepted) {
      if (bus.transferCount() != before) problem = "bus traffic on a refused id";
      if ((op == kGet || op == kRead) && value != 0) problem = "value not 0";
    } else if (op == kWrite || op == kRead || op == kFlush || op == kRefresh) {
      if (bus.transferCount() != before + 1) problem = "not exactly one transfer";
    }
    return accepted;
  }
};

TEST_F(Dac38j84IdSweep, EveryOperationAcceptsExactlyItsIds) {
  std::vector<uint32_t> offsets;
  for (uint32_t o = 0; o < 0x210; ++o) offsets.push_back(o);
  // Bits 8-23 count too: nothing lives above the last register.
  for (uint32_t o : {0x400u, 0x1008u, 0x10000u, 0x10008u, 0x800008u, 0xFFFFFCu, 0xFFFFFFu}) {
    offsets.push_back(o);
  }
  uint32_t acceptedFields[kOpCount] = {}, acceptedWhole[kOpCount] = {};
  std::vector<std::string> problems;
  for (uint32_t top = 0; top < 256; ++top) {
    for (uint32_t offset : offsets) {
      uint32_t id = (top << 24) | offset;
      bool want[kOpCount];
      expected(id, want);
      for (int op = 0; op < kOpCount; ++op) {
        std::string problem;
        bool got = run(static_cast<Op>(op), id, problem);
        if (got != want[op]) problem = got ? "accepted" : "refused";
        if (!problem.empty() && problems.size() < 40) {
          std::ostringstream m;
          m << kOpNames[op] << "(0x" << std::hex << id << "): " << problem;
          problems.push_back(m.str());
        }
        if (got) ((id & 0x80000000) ? acceptedWhole : acceptedFields)[op]++;
      }
    }
    bus.clearTransfers();
  }
  for (const std::string& p : problems) ADD_FAILURE() << p;

  // Field ids: 523 write-layout fields and the 9 fields of the read-only
  // registers; read leaves out config2 bit 0.
  EXPECT_EQ(acceptedFields[kGet], 532u);
  EXPECT_EQ(acceptedFields[kSet], 523u);
  EXPECT_EQ(acceptedFields[kWrite], 523u);
  EXPECT_EQ(acceptedFields[kRead], 531u);
  // Whole ids: 108 layout ids (103 writable ones), each with 64 spellings of
  // bits 24-29.
  EXPECT_EQ(acceptedWhole[kGet], 108u * 64);
  EXPECT_EQ(acceptedWhole[kSet], 103u * 64);
  EXPECT_EQ(acceptedWhole[kRead], 108u * 64);
  // flush, refresh and getRegisterFormat look at the offset and bit 30 only.
  EXPECT_EQ(acceptedWhole[kFlush] + acceptedFields[kFlush], 103u * 128);
  EXPECT_EQ(acceptedWhole[kRefresh] + acceptedFields[kRefresh], 108u * 128);
  EXPECT_EQ(acceptedWhole[kFormat] + acceptedFields[kFormat], 108u * 128);
}

// Other spellings of an id of register 0 reach register 0 too.
TEST_F(Dac38j84Test, WholeRegisterAliasesReachTheSameRegister) {
  tStatus s;
  map.set(0x80000000, 0xFFFFFFFF12345678ull, s, 0);
  ASSERT_EQ(s.code, 0);
  for (uint32_t id : {0x80000000u, 0x9F000000u, 0xBF000000u, 0x81000000u}) {
    EXPECT_EQ(getValue(id), 0x12345678u) << std::hex << id;
  }
  for (uint32_t id : {0x80000000u, 0x3F000000u, 0x9F000000u, 0x04000000u}) {
    bus.clearTransfers();
    map.flush(id, true, s, 0);
    map.refresh(id, s, 0);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(bus.transfers(),
              (std::vector<host::SpiTransfer>{{kChipSelect, true, 0, 0x12345678, false},
                                              {kChipSelect, false, 0, 0x12345678, false}}))
        << std::hex << id;
  }
}

}  // namespace
}  // namespace dac38j84test
