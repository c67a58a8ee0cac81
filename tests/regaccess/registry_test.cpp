// The register-map registry: the name list, lookups with "_Ver" versions,
// names from user memory, and what registration and removal allocate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driverDoubles/boardRegisterDoubles.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/userMemory.h"
#include "vqPeloTools/pixDispatcher.h"

namespace {

using nVQKORAS100::tStatus;
using vqpelotools::tPixDispatcher;
using vqpelotools::tPixMap;
typedef vqpelotools::RegistrationWrapper<tPixMap> tRegistration;
typedef vqzorvikkbd::nVQKORA000::tRecursiveMutex tMutex;

// Fetches the registry's tab-separated name list and splits it into a vector in registration
// order, so tests can compare order and duplicates directly. "A\tB\tA" gives A at the first tab
// and B at the second; the final A has no tab after it and is added once the loop ends.
std::vector<std::string> namesOf(tPixDispatcher& registry) {
  vqcofa::String list;
  tStatus s;
  registry.getRegistrationList(list, s);
  EXPECT_EQ(s.getCode(), 0);
  std::vector<std::string> out;
  std::string text = list.c_str();
  // The count decides here, not the text: splitting an empty string would add one empty name, and
  // a single registration under the empty name also gives an empty list.
  if (registry.getNumberOfRegistrations() == 0) {
    EXPECT_EQ(text, "");
    return out;
  }
  size_t start = 0;
  for (size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1) {
    out.push_back(text.substr(start, tab - start));
  }
  out.push_back(text.substr(start));
  return out;
}

struct RegistryTest : testing::Test {
  // Taken while the fixture is constructed, before a test body creates its registry, so the
  // comparison in TearDown covers whatever the registry allocated.
  uint64_t blocksBefore = host::liveKernelBlocks();
  pix::RegisterWindow window{0, 0};
  // All three maps share one window; the tests tell them apart by address.
  vqtest::StandInWindowMap lmk{&window, 0, 0, 0}, plain{&window, 0, 0, 0}, other{&window, 0, 0, 0};
  RegistryTest() {
    // "lmk" accepts versions from 1.0.0a0 up to its own 21.8.0f113. "plain" has empty version
    // strings, which makes it a map that must be asked for without a version.
    lmk.version = "21.8.0f113";
    lmk.oldest = "1.0.0a0";
    plain.version = "";
    plain.oldest = "";
  }
  // Runs after the test body has returned, so a registry local to the test is already destroyed
  // and a registration, mutex or name copy it left behind shows up as a higher block count.
  void TearDown() override {
    host::userFreeAll();
    EXPECT_EQ(host::liveKernelBlocks(), blocksBefore);
  }
};

TEST_F(RegistryTest, OrderDuplicatesAndRemoval) {
  tPixDispatcher registry;
  tStatus s;
  registry.add("A", &lmk, s);
  registry.add("B", &plain, s);
  registry.add("A", &other, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(namesOf(registry), (std::vector<std::string>{"A", "B", "A"}));
  // Five characters for "A", tab, "B", tab, "A", plus the terminator.
  EXPECT_EQ(registry.getSizeOfRegistrationList(), 6u);
  tPixMap* map = nullptr;
  registry.getRegistration("A_Ver21.8.0f113", map, s, nullptr);
  EXPECT_EQ(map, &lmk);   // the first of two
  // Removal takes the bare name without a version and drops the first match, so the second "A"
  // moves behind "B" and becomes the one that lookups find.
  registry.remove("A", s);
  EXPECT_EQ(namesOf(registry), (std::vector<std::string>{"B", "A"}));
  registry.getRegistration("A_Ver1.0.0f0", map, s, nullptr);
  EXPECT_EQ(map, &other);
  registry.getRegistration("A", map, s, nullptr);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(s.getCode(), -240023);   // "other" carries a version

  struct Case {
    const char* what;
    const char* name;
    int64_t expected;
  };
  // A null name has its own code, while an unknown name and one that differs only in case both
  // count as not found.
  const Case failures[] = {{"null", nullptr, -240031}, {"none", "C", -240024}, {"case", "b", -240024}};
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    tStatus f;
    EXPECT_EQ(registry.remove(c.name, f), nullptr);
    EXPECT_EQ(f.getCode(), c.expected);
    // The form without a status returns null here too. A successful removal also returns null, as
    // the removal of "B" below shows, so only the status or the count tells the two apart.
    EXPECT_EQ(registry.remove(c.name), nullptr);
  }
  tStatus nullAdd;
  registry.add(nullptr, &lmk, nullAdd);
  EXPECT_EQ(nullAdd.getCode(), -240031);
  // Neither the failed removals nor the refused null name changed the list.
  EXPECT_EQ(registry.getNumberOfRegistrations(), 2u);
  EXPECT_EQ(registry.remove("B"), nullptr);   // removed and deleted all the same
  EXPECT_EQ(namesOf(registry), (std::vector<std::string>{"A"}));
}

TEST_F(RegistryTest, EmptyRegistry) {
  tPixDispatcher registry;
  EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
  // Even an empty list needs room for its terminator.
  EXPECT_EQ(registry.getSizeOfRegistrationList(), 1u);
  EXPECT_TRUE(namesOf(registry).empty());
  char buffer[64];
  tStatus s;
  registry.getRegistrationNames(buffer, s);
  EXPECT_EQ(s.getCode(), 0);
  // The null buffer comes last because its error stays in the status.
  registry.getRegistrationNames(nullptr, s);
  EXPECT_EQ(s.getCode(), -240031);
}

TEST_F(RegistryTest, NamesInSixtyFourByteSlots) {
  tPixDispatcher registry;
  const std::string longName(70, 'x');
  const std::string exact(64, 'y');
  tStatus s;
  registry.add("Short", &lmk, s);
  registry.add(longName.c_str(), &lmk, s);
  registry.add(exact.c_str(), &lmk, s);
  // Names are written into fixed 64-byte slots without separators. The '#' filling shows which
  // bytes the call left alone.
  std::vector<char> buffer(3 * 64, '#');
  registry.getRegistrationNames(buffer.data(), s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(std::string(buffer.data()), "Short");
  EXPECT_EQ(buffer[6], '#');   // nothing after the terminator
  // A name of 64 characters or more fills its slot and gets no terminator: the 70-character name
  // is cut to 64, and the 64-character one fits exactly. Both must therefore be read with an
  // explicit length.
  EXPECT_EQ(std::string(buffer.data() + 64, 64), std::string(64, 'x'));
  EXPECT_EQ(std::string(buffer.data() + 128, 64), exact);
  // The list size counts full names, not the cut ones: 139 characters, two tabs and one terminator
  // make 142.
  EXPECT_EQ(registry.getSizeOfRegistrationList(), 5u + 70u + 64u + 3u);
}

TEST_F(RegistryTest, LookupsWithVersions) {
  tPixDispatcher registry;
  tStatus s;
  registry.add("Lmk04828RegMap", &lmk, s);
  registry.add("Plain", &plain, s);
  ASSERT_EQ(s.getCode(), 0);
  struct Case {
    const char* name;
    int64_t expected;
    tPixMap* map;
  };
  // For the versioned map, a request above 21.8.0f113 still returns the map with the positive code
  // 240000, while one below 1.0.0a0 fails. A missing or empty version is an error for it but
  // correct for "Plain", which in turn refuses a real version. Badly formed versions and a part of
  // 256 have codes of their own.
  const Case cases[] = {
      {"Lmk04828RegMap_Ver1.0.0a0", 0, &lmk},
      {"Lmk04828RegMap_Ver21.8.0f113", 0, &lmk},
      {"Lmk04828RegMap_Ver22.0.0d0", 240000, &lmk},
      {"Lmk04828RegMap_Ver0.9.0f0", -240000, nullptr},
      {"Lmk04828RegMap", -240023, nullptr},
      {"Lmk04828RegMap_Ver", -240023, nullptr},
      {"Lmk04828RegMap_Ver1.2.3x4", -240008, nullptr},
      {"Lmk04828RegMap_Ver256.0.0f0", -240026, nullptr},
      {"Lmk04828RegMap_Ver1.0.0a0_Ver9", -240008, nullptr},
      {"lmk04828RegMap_Ver1.0.0a0", -240024, nullptr},
      {"_Ver1.0.0a0", -240024, nullptr},
      {"Plain", 0, &plain},
      {"Plain_Ver1.0.0f0", -240022, nullptr},
      {"Plain_Ver", 0, &plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tStatus status;
    // The outs start at a recognisable address rather than null, so the checks can tell an out
    // that was cleared from one that was not touched. These cast pointers are only compared, never
    // followed.
    tPixMap* map = &other;
    tMutex* mutex = reinterpret_cast<tMutex*>(&other);
    tRegistration* registration = reinterpret_cast<tRegistration*>(&other);
    registry.getRegistration(c.name, map, status, &mutex);
    EXPECT_EQ(status.getCode(), c.expected);
    EXPECT_EQ(map, c.map);
    tStatus again;
    // The base class lookup hands out the registration itself. It must find the same entry as the
    // map lookup, which the mutex and map comparisons below confirm.
    registry.vqpelotools::DispatcherBase<tRegistration>::getRegistration(c.name, registration,
                                                                         again, nullptr);
    if (c.map == nullptr) {
      // A failed lookup leaves the outs alone.
      EXPECT_EQ(mutex, reinterpret_cast<tMutex*>(&other));
      EXPECT_EQ(registration, reinterpret_cast<tRegistration*>(&other));
    } else {
      EXPECT_EQ(mutex, &registration->getMutex());
      EXPECT_EQ(registration->getMap(), c.map);
    }
  }
}

TEST_F(RegistryTest, AddFailures) {
  tPixDispatcher registry;
  vqtest::StandInWindowMap bad{&window, 0, 0, 0};
  bad.version = "1.2";
  tStatus s;
  // The version is parsed when the map is added, so "1.2" is refused at once with the code that a
  // badly formed version gets in a lookup.
  registry.add("Bad", &bad, s);
  EXPECT_EQ(s.getCode(), -240008);
  EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
  struct Case {
    const char* point;
    uint64_t skip;
  };
  // The registration, its mutex, the name copy, the list's growth.
  for (const Case c : {Case{host::fault::kMalloc, 0}, Case{host::fault::kMutex, 0},
                       Case{host::fault::kMalloc, 1}, Case{host::fault::kMalloc, 2}}) {
    SCOPED_TRACE(testing::Message() << c.point << " " << c.skip);
    // The skip count lets earlier allocations succeed: 0 fails the registration, 1 the name copy,
    // 2 the list's growth. Each failure must release what was already built, which TearDown checks
    // through the block count.
    host::armFault(c.point, c.skip);
    tStatus f;
    registry.add("Lmk04828RegMap", &lmk, f);
    host::disarmAllFaults();
    EXPECT_EQ(f.getCode(), -52000);
    EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
  }
}

struct UserName {
  uint64_t address;
  uint64_t length;
};

TEST_F(RegistryTest, NamesFromUserMemory) {
  tPixDispatcher registry;
  tStatus s;
  registry.add("Lmk04828RegMap", &lmk, s);
  // Registered under the empty name so that a length of 0 has something to find.
  registry.add("", &plain, s);
  // Puts the bytes into user memory without writing a terminator; TearDown frees the blocks.
  const auto place = [](const std::string& bytes) {
    const uint64_t a = host::userAlloc(bytes.size() + 1);
    host::userWrite(a, bytes.data(), bytes.size());
    return a;
  };
  const std::string good = "Lmk04828RegMap_Ver21.8.0f113";
  struct Case {
    const char* what;
    UserName name;
    int64_t expected;
    tPixMap* map;
  };
  // The explicit length of 34 (25 characters, the zero, 8 more) keeps the zero and the text behind
  // it, which a plain literal would lose. The lookup must stop at the zero and see version
  // 1.0.0a0.
  const std::string embedded("Lmk04828RegMap_Ver1.0.0a0\0trailing", 34);
  // The length is given apart from the bytes, so the '!' after the first name must not become part
  // of it. A length of 256 is still accepted and copied; it fails only because no such name is
  // registered.
  const Case cases[] = {
      {"no terminator", {place(good + "!"), good.size()}, 0, &lmk},
      {"embedded zero", {place(embedded), embedded.size()}, 0, &lmk},
      {"newer version", {place("Lmk04828RegMap_Ver22.0.0d0"), 26}, 240000, &lmk},
      {"no version", {place("Lmk04828RegMap"), 14}, -240023, nullptr},
      {"length 0 is the empty name", {place("x"), 0}, 0, &plain},
      // The kernel layer's copy result, as the platform translates it.
      {"bad address", {host::badUserAddress(), 14}, -52008, nullptr},
      {"at the bound", {place(std::string(256, 'q')), 256}, -240024, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tStatus status;
    tPixMap* map = &other;
    registry.getRegistration(nullptr, c.name.address, c.name.length, map, status, nullptr);
    EXPECT_EQ(status.getCode(), c.expected);
    EXPECT_EQ(map, c.map);
  }
  // Over the bound, and a length whose + 1 overflows: refused before any
  // allocation or copy.
  for (uint64_t length : {uint64_t{257}, UINT64_MAX}) {
    SCOPED_TRACE(length);
    // The user block is placed after these counts are taken, so the comparison relies on user
    // memory not being counted as a kernel allocation or an inbound copy.
    const uint64_t allocations = host::allocationStats().totalAllocations;
    const uint64_t copies = host::inboundCopies();
    tStatus status;
    tPixMap* map = &other;
    registry.getRegistration(nullptr, place(std::string(300, 'L')), length, map, status, nullptr);
    EXPECT_EQ(status.getCode(), -52005);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(host::allocationStats().totalAllocations, allocations);
    EXPECT_EQ(host::inboundCopies(), copies);
  }
  // The first allocation of a lookup from user memory fails; the map must come back null, not keep
  // its old value.
  host::armFault(host::fault::kMalloc);
  tStatus noMemory;
  tPixMap* map = &other;
  registry.getRegistration(nullptr, place(good), good.size(), map, noMemory, nullptr);
  EXPECT_EQ(noMemory.getCode(), -52000);
  EXPECT_EQ(map, nullptr);
}

TEST_F(RegistryTest, DestructionDeletesWhatIsLeftButNoMap) {
  {
    // The inner scope destroys the registry while the map is still in use. Twenty registrations
    // share one map that belongs to the fixture, so deleting it with a registration would be wrong
    // and would happen twenty times.
    tPixDispatcher registry;
    tStatus s;
    for (int i = 0; i < 20; ++i) registry.add(("Map" + std::to_string(i)).c_str(), &lmk, s);
    EXPECT_EQ(s.getCode(), 0);
  }
  EXPECT_STREQ(lmk.getVersion(), "21.8.0f113");
}

}  // namespace
