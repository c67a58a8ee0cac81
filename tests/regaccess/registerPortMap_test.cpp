// The register port's own map: ids, layouts and walk orders as the port's
// register table gives them, over a plain memory block.
#include <gtest/gtest.h>

#include <vector>

#include "host/bar0.h"
#include "objects/codegen/pixgen/RegisterPortRegMap.h"
#include "registerPortRig.h"

namespace {

using nVQKORAS100::tStatus;
using vqregport_regmap::tRegisterPortRegMap;
using vqtest::PortAccess;
using vqtest::R;
using vqtest::W;

// The accessor takes its base address from bar0.memory() and the map takes the accessor's address,
// so bar0, accessor and map must keep this declaration order. The block is mounted in the
// constructor body, at the same offset 0x82000 that the accessor adds to the window.
struct PortMapTest : testing::Test {
  host::Bar0Window bar0;
  host::MemoryBlock block{"registerPort", 0x1000};
  vqregport::PCIRegisterAccessor accessor{reinterpret_cast<uint64_t>(bar0.memory()) + 0x82000,
                                          0x1000};
  tRegisterPortRegMap map{&accessor, 0, 0, 0xFFFFFFFFu};
  PortMapTest() { bar0.mount(0x82000, block); }
  // The trace is taken before tracing stops. A test that needs a second trace has to call
  // host::startTrace() again.
  std::vector<PortAccess> traced() {
    auto out = vqtest::portAccesses(host::takeTrace());
    host::stopTrace();
    return out;
  }
};

TEST_F(PortMapTest, VersionsAndRegisterFormats) {
  EXPECT_STREQ(map.getVersion(), "3.0.0f0");
  EXPECT_STREQ(map.getOldestCompatibleVersion(), "1.0.0d0");
  struct Field {
    pix::FieldType type;
    uint64_t mask;
    bool operator==(const Field&) const = default;
  };
  struct Case {
    uint32_t id;
    std::vector<Field> fields;
  };
  const Field word{pix::FieldType(3), 0xFFFFFFFF};
  const Case cases[] = {
      {0xC0000000, {word}}, {0xC0000004, {word}}, {0xC0000008, {word}}, {0x8000000C, {word}},
      {0x80000010, {{pix::FieldType(1), 0xFF0}, {pix::FieldType(2), 0xFFFF000}}},
      {0x80000014, {{pix::FieldType(1), 0xFF0}, {pix::FieldType(2), 0xFFFF000}}},
      {0x80000018,
       {{pix::FieldType(1), 0xF}, {pix::FieldType(1), 0xFF0}, {pix::FieldType(2), 0xFFFF000}}},
      {0x8000001C,
       {{pix::FieldType(1), 0xF},
        {pix::FieldType(1), 0xFF0},
        {pix::FieldType(2), 0xFFFF000},
        {pix::FieldType(0), 0x10000000},
        {pix::FieldType(0), 0x20000000}}},
      {0xC0000020, {word}}, {0xC0000024, {word}},
      {0x80000028, {{pix::FieldType(0), 0x1}, {pix::FieldType(0), 0x2}}},
      {0xC0000028, {{pix::FieldType(0), 0x2}}},
      {0xC000002C,
       {{pix::FieldType(0), 0x1},
        {pix::FieldType(0), 0x2},
        {pix::FieldType(0), 0x4},
        {pix::FieldType(0), 0x8}}},
      {0xC0000030, {word}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    // count goes in as the room in both arrays and comes back as the number of fields found. The
    // longest layout below has five fields, so eight entries are enough.
    uint32_t count = 8;
    pix::FieldType types[8];
    uint64_t masks[8];
    tStatus status;
    map.getRegisterFormat(c.id, count, types, masks, status);
    EXPECT_EQ(status.getCode(), 0);
    std::vector<Field> got;
    // After a failed call the arrays may hold nothing, so the loop leaves them alone and got stays
    // empty.
    for (uint32_t i = 0; i < count && status.getCode() == 0; ++i) got.push_back({types[i], masks[i]});
    EXPECT_EQ(got, c.fields);
  }
}

TEST_F(PortMapTest, IdsOfTheRegisterTable) {
  struct Case {
    uint32_t id;
    uint64_t value;   // set through the id, then the whole shadow checked
    uint32_t reg;
    uint32_t shadow;
  };
  // The cases share one map and build on each other, so their order matters. Register 0x10 first
  // gets 0xFFFF in bits 12-27, then 0xAB in bits 4-11, which gives 0xFFFFAB0. Values too wide for
  // a field are cut: 5 written to the one-bit field 0x10000000 sets just that bit, and 0x1F in the
  // field 0xF leaves 0xF.
  const Case cases[] = {
      {0x0C000010, 0xFFFF, 0x10, 0xFFFF000}, {0x08000010, 0xAB, 0x10, 0xFFFFAB0},
      {0x2E00001C, 1, 0x1C, 0x20000000},     {0x0E00001C, 5, 0x1C, 0x30000000},
      {0x0000001C, 0x1F, 0x1C, 0x3000000F},  {0x00000028, 1, 0x28, 0x1},
      {0x20000028, 1, 0x28, 0x3},            {0x8000000C, 0x12345678, 0x0C, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    tStatus status;
    map.set(c.id, c.value, status, 0);
    uint64_t whole = 0;
    // Id 0x80000000 plus the offset reads the register as a whole, so a set that disturbed a
    // neighbouring field shows up here.
    map.get(0x80000000u | c.reg, whole, status, 0);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(whole, c.shadow);
  }
  // Read-only registers refuse every write-side operation.
  for (uint32_t id : {0x5000002Cu, 0xC0000024u, 0x40000000u, 0xC0000030u}) {
    tStatus status;
    map.set(id, 1, status, 0);
    EXPECT_EQ(status.getCode(), -52005) << std::hex << id;
  }
}

TEST_F(PortMapTest, WalksInRegisterOrderAndResetBitClearsAfterAWrite) {
  host::startTrace();
  // Nothing was set before, so marking the map dirty is what makes the flush write its registers.
  // Registers 0x10 to 0x1C are then missing from the refresh, while 0x0C and 0x28 are both written
  // and read.
  map.markDirtyRegMap();
  tStatus status;
  map.flushRegMap(false, status);
  map.refreshRegMap(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(traced(), (std::vector<PortAccess>{W(0x0C, 0), W(0x10, 0), W(0x14, 0), W(0x18, 0),
                                                W(0x1C, 0), W(0x28, 0), R(0x00, 0), R(0x04, 0),
                                                R(0x08, 0), R(0x0C, 0), R(0x20, 0), R(0x24, 0),
                                                R(0x28, 0), R(0x2C, 0), R(0x30, 0)}));
  map.write(0x00000028, 1, false, status, 0);
  // Starting at 9 makes a get that stores nothing fail the check. The 1 has reached the block, yet
  // the map's own copy of the bit is back at 0.
  uint64_t bit = 9;
  map.get(0x00000028, bit, status, 0);
  EXPECT_EQ(bit, 0u);
  EXPECT_EQ(block.peek(0x28), 1u);
}

}  // namespace
