// The calibration requests end to end: I/O-control records through the
// decoder and the gate to a calibration store on the simulated board's
// flash, with the flash's command log and the trace showing what reached
// the chip.
#include <zlib.h>

#include "boardDeviceFixture.h"
#include "calibrationHash.h"
#include "host/bar0.h"
#include "host/s25Flash.h"
#include "host/trace.h"
#include "source/nonvolatileMemory/S25FlashRegisterSet.h"
#include "source/nonvolatileMemory/ZorvikNonvolatileMemory.h"
#include "source/utilities/calibrationPassword.h"

namespace vqtest {
namespace {

using Bytes = std::vector<uint8_t>;
using host::S25FlashModel;

// The statuses are written as unsigned bit patterns and cast because the requests report int32_t;
// with the top bit set, these four come out negative.
constexpr int32_t kWrongPassword = static_cast<int32_t>(0xbffa9116u);
constexpr int32_t kExternalCorrupt = static_cast<int32_t>(0xbffa9095u);
constexpr int32_t kCalibrationHeldElsewhere = static_cast<int32_t>(0xbffa40b6u);
constexpr int32_t kGenerationReserved = static_cast<int32_t>(0xbffa40b8u);

// The default layout as the directory's words give it.
constexpr uint32_t kUserData = 0x200000;
constexpr uint32_t kExternal = 0x400000;
constexpr uint32_t kSelfCal = 0x600000;
// The selector's place is not in the directory. It lies inside the self-calibration region, at
// 0x7E0000, 0x20000 below that region's end at 0x800000.
constexpr uint32_t kSelector = kSelfCal + 0x1E0000;
constexpr uint32_t kRegionSize = 0x200000;

// Shifting rather than copying memory fixes the byte order whatever the host's: 0x1111 becomes 11
// 11 00 00.
void putLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The low word goes first, so the eight bytes are little-endian as a whole: 0x1234 gives 34 12 and
// six zeros.
void putLe64(Bytes& b, uint64_t v) {
  putLe32(b, static_cast<uint32_t>(v));
  putLe32(b, static_cast<uint32_t>(v >> 32));
}
// tag, length, data, CRC-32 of what precedes it.
Bytes flashRecord(uint32_t tag, const Bytes& data) {
  Bytes r;
  putLe32(r, tag);
  putLe32(r, static_cast<uint32_t>(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  // The checksum is computed before putLe32() appends to the same vector, so it covers tag, length
  // and data but not itself. A record is its data plus 12 bytes: the 7 bytes of user data take 19.
  putLe32(r, static_cast<uint32_t>(crc32(0L, r.data(), static_cast<uInt>(r.size()))));
  return r;
}
// The region pairs are address then size, in the order user, self-calibration, external, which is
// not the order of their addresses. Two leading words and three pairs make 32 bytes of data and a
// 44-byte record.
Bytes directory() {
  Bytes d;
  putLe32(d, 0x01000000);
  putLe32(d, 0x01000000);
  for (uint32_t w : {kUserData, kRegionSize, kSelfCal, kRegionSize, kExternal, kRegionSize}) {
    putLe32(d, w);
  }
  return flashRecord(0x1111, d);
}
// The hash, due date and verification time form a 20-byte header inside the record's data, so the
// record's length field counts them: 3 calibration bytes give a length of 23. `finalHash` is the
// finalised form the store keeps, not the hash a caller sends.
Bytes externalRecord(uint32_t finalHash, uint64_t due, uint64_t verified, const Bytes& data) {
  Bytes d;
  putLe32(d, finalHash);
  putLe64(d, due);
  putLe64(d, verified);
  d.insert(d.end(), data.begin(), data.end());
  return flashRecord(0x3333, d);
}
// Time and value make a 12-byte header ahead of the calibration bytes, covered by the record's
// length and CRC like the data itself.
Bytes selfCalCopy(uint64_t time, uint32_t value, const Bytes& data) {
  Bytes d;
  putLe64(d, time);
  putLe32(d, value);
  d.insert(d.end(), data.begin(), data.end());
  return flashRecord(0x4444, d);
}

// Fixture that joins two sessions, a simulated flash chip and a real calibration store, which the
// primitive set double hands to the driver. SetUp() publishes no store: a test first lays the
// flash contents and then calls bringUpStore(), or leaves both out to see requests run without
// one.
class CalibrationRequests : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    ASSERT_EQ(bind(), 0);
    host::Bar0Window& bar0 = boards_.back()->bar0();
    // The board's own flash controller, with its chip.
    flashModel_ = &boards_.back()->hardware().blocks.flash;
    flashModel_->attachChip();
    // The register window covers just the flash controller's block in the simulated BAR 0, with
    // the same offset and size by which flashAccesses() filters the trace.
    window_ = {reinterpret_cast<uint64_t>(bar0.memory()) + S25FlashModel::kOffsetInBar0,
               S25FlashModel::kBlockSize};
    map_ = std::make_unique<zorvikRegMaps::tS25FlashRegMap>(&window_, 0, 0, 0xFFFFFFFFu);
    registers_ = vqzorvikkbd::makeS25FlashRegisterSet(*map_);
    // The double lets a test switch the answer about reserved generations through a plain flag.
    primitiveSetDoubleConfig().engineHost = &engineHost_;
    a_ = openSession();
    b_ = openSession();
  }
  void TearDown() override {
    // Sessions and device go first, while the store and the engine host double still exist. The
    // configuration's pointers are then cleared before the store is destroyed, so it is not left
    // pointing at a dead object.
    close(a_);
    close(b_);
    remove();
    release();
    primitiveSetDoubleConfig().nonvolatileMemory = nullptr;
    primitiveSetDoubleConfig().engineHost = nullptr;
    store_.reset();
    BoardDeviceTest::TearDown();
  }
  // Puts bytes straight into the chip model, without a request, so a test can also lay contents
  // that a write request would not produce.
  void lay(uint32_t address, const Bytes& bytes) {
    flashModel_->load(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // The store as the board primitives bring it up over what the flash holds.
  void bringUpStore() {
    nVQKORAS100::tStatus s;
    store_ = std::make_unique<vqzorvikkbd::ZorvikNonvolatileMemory>(&registers_, s);
    // The same status passes through construction and initialization, so one check covers both. If
    // it fails, the store is not published to the primitive set.
    store_->initialize(s);
    ASSERT_EQ(s.getCode(), 0);
    primitiveSetDoubleConfig().nonvolatileMemory = store_.get();
    // Bringing up the store may itself use the flash. Clearing the command log and the trace here
    // makes later counts start with the test's own requests.
    flashModel_->clearLog();
    host::takeTrace();
  }
  // An owner's flash: directory, user data, external calibration with the
  // owner's password, one self-calibration copy and its selector.
  void layOwnedFlash() {
    lay(0, directory());
    lay(kUserData, flashRecord(0x2222, userData_));
    // The password is hashed twice: callerHash() gives what a request carries, finalise() turns
    // that into what the flash stores. Storing the caller's form here would make the owner's
    // password fail.
    lay(kExternal, externalRecord(finalise(callerHash("OWNR")), 0x1234, 0x5678, externalData_));
    lay(kSelfCal, selfCalCopy(11, 22, selfData_));
    lay(kSelector, flashRecord(0x4444, {1}));   // the first copy
    bringUpStore();
  }

  // Asks the store directly instead of sending a request, so a test can compare the finalised
  // hash.
  uint32_t storedHash() {
    nVQKORAS100::tStatus s;
    uint32_t hash = 0;
    store_->getExternalCalSection()->getPasswordHash(hash, s);
    EXPECT_EQ(s.getCode(), 0);
    return hash;
  }
  // Sends one request record and unpacks the reply into its output structure. The write helpers
  // reduce that to the status.
  template <class In, class Out>
  Out run(void* file, uint32_t code, const In& in) {
    return outOf<Out>(call<In, Out>(file, code, in));
  }
  // Address and size go into the record as given, so a test can pass a bad address or a size over
  // the region.
  int32_t writeSelfCal(void* file, uint64_t address, uint32_t size, uint64_t time, uint32_t value) {
    vqy13k_writeSelfCalData_in in{};
    in.bufferAddress = address;
    in.bufferSize = size;
    in.selfCalTime = time;
    in.selfCalValue = value;
    return run<vqy13k_writeSelfCalData_in, vqy13k_writeSelfCalData_out>(
               file, VQY13K_IOCTL_writeSelfCalData, in)
        .status;
  }
  int32_t writeExternal(void* file, uint64_t address, uint32_t size, const char* password) {
    vqy13k_writeExternalCalData_in in{};
    in.bufferAddress = address;
    in.bufferSize = size;
    // What travels in the record is the caller's hash, not the password text.
    in.passwordHash = callerHash(password);
    return run<vqy13k_writeExternalCalData_in, vqy13k_writeExternalCalData_out>(
               file, VQY13K_IOCTL_writeExternalCalData, in)
        .status;
  }
  int32_t writeUser(void* file, uint64_t address, uint32_t size) {
    vqy13k_writeUserData_in in{};
    in.bufferAddress = address;
    in.bufferSize = size;
    return run<vqy13k_writeUserData_in, vqy13k_writeUserData_out>(file,
                                                                  VQY13K_IOCTL_writeUserData, in)
        .status;
  }
  int32_t writeDueDate(void* file, uint64_t date, const char* password) {
    vqy13k_writeCalDueDate_in in{};
    in.calDueDate = date;
    in.passwordHash = callerHash(password);
    return run<vqy13k_writeCalDueDate_in, vqy13k_writeCalDueDate_out>(
               file, VQY13K_IOCTL_writeCalDueDate, in)
        .status;
  }
  int32_t writeVerification(void* file, uint64_t time, const char* password) {
    vqy13k_writeExternalCalVerificationTime_in in{};
    in.verificationTime = time;
    in.passwordHash = callerHash(password);
    return run<vqy13k_writeExternalCalVerificationTime_in,
               vqy13k_writeExternalCalVerificationTime_out>(
               file, VQY13K_IOCTL_writeExternalCalVerificationTime, in)
        .status;
  }
  // Both passwords are hashed the same way, so equal texts give equal hashes and the driver can
  // recognise a change that changes nothing.
  int32_t changePassword(void* file, const char* current, const char* next) {
    vqy13k_changeExternalCalPassword_in in{};
    in.passwordHash = callerHash(current);
    in.newPasswordHash = callerHash(next);
    return run<vqy13k_changeExternalCalPassword_in, vqy13k_changeExternalCalPassword_out>(
               file, VQY13K_IOCTL_changeExternalCalPassword, in)
        .status;
  }
  vqy13k_getSysCalData_out sysCal(void* file) {
    return run<vqy13k_getSysCalData_in, vqy13k_getSysCalData_out>(file, VQY13K_IOCTL_getSysCalData,
                                                                  vqy13k_getSysCalData_in{});
  }
  // `seeded` fills the record's status field on entry: 0 makes a normal request, a negative value
  // makes one that already carries an error.
  vqy13k_getCalibrationCounter_out counter(void* file, int32_t seeded = 0) {
    vqy13k_getCalibrationCounter_in in{};
    in.status = seeded;
    return run<vqy13k_getCalibrationCounter_in, vqy13k_getCalibrationCounter_out>(
        file, VQY13K_IOCTL_getCalibrationCounter, in);
  }
  // A section read into `room` bytes at a fresh user address.
  struct Read {
    int32_t status;
    uint32_t bytesRead;
    Bytes data;
  };
  // The user-data record serves all three sections and `code` picks the section, which relies on
  // their read requests sharing one layout.
  Read read(void* file, uint32_t code, uint32_t room) {
    // The extra byte keeps the allocation non-empty even for a room of 0.
    const uint64_t address = host::userAlloc(room + 1);
    vqy13k_getUserData_in in{};
    in.bufferAddress = address;
    in.bufferSize = room;
    const auto o = run<vqy13k_getUserData_in, vqy13k_getUserData_out>(file, code, in);
    // The whole room is copied out before the buffer is freed, whatever the request filled.
    // Callers must cut the data to `bytesRead`.
    Read r{o.status, o.bytesRead, host::userRead(address, room)};
    host::userFree(address);
    return r;
  }
  // The buffer stays allocated until the fixture is destroyed, so one address can serve several
  // requests in a test.
  uint64_t userCopy(const Bytes& bytes) {
    const uint64_t address = host::userAlloc(bytes.size() + 1);
    host::userWrite(address, bytes.data(), bytes.size());
    users_.push_back(address);
    return address;
  }
  // Program, erase and write-enable commands the chip received since the
  // last look.
  std::vector<uint8_t> changingCommands() {
    // The codes are copied out before the log is cleared, so a second call straight after returns
    // an empty list. Reads are left out: an empty result means nothing tried to alter the chip,
    // not that it was idle.
    std::vector<uint8_t> out;
    for (const auto& e : flashModel_->log()) {
      if (e.code == S25FlashModel::kProgram || e.code == S25FlashModel::kErase ||
          e.code == S25FlashModel::kWriteEnable) {
        out.push_back(e.code);
      }
    }
    flashModel_->clearLog();
    return out;
  }
  // Accesses of the flash controller's block in the trace since the last look.
  size_t flashAccesses() {
    // Taking the trace also empties it. Unlike changingCommands(), this counts register reads too,
    // so 0 means the controller was not touched at all.
    size_t n = 0;
    for (const host::TraceEvent& e : host::takeTrace()) {
      if (e.space == "bar0" && e.address >= S25FlashModel::kOffsetInBar0 &&
          e.address < S25FlashModel::kOffsetInBar0 + S25FlashModel::kBlockSize) {
        ++n;
      }
    }
    return n;
  }

  S25FlashModel* flashModel_ = nullptr;
  // Window, map, register set and store are each built on the one before. Members are destroyed in
  // reverse order, so keep this order of declaration.
  pix::RegisterWindow window_{};
  std::unique_ptr<zorvikRegMaps::tS25FlashRegMap> map_;
  vqzorvikkbd::S25FlashRegisterSet registers_{};
  std::unique_ptr<vqzorvikkbd::ZorvikNonvolatileMemory> store_;
  EngineHostDouble engineHost_;
  // The three sections differ in length (7, 3 and 5 bytes) and content, so a read served from the
  // wrong section cannot pass.
  Bytes userData_ = Bytes{1, 2, 3, 4, 5, 6, 7};
  Bytes externalData_ = Bytes{0xE1, 0xE2, 0xE3};
  Bytes selfData_ = Bytes{0x51, 0x52, 0x53, 0x54, 0x55};
  std::vector<uint64_t> users_;
  void* a_ = nullptr;
  void* b_ = nullptr;

 public:
  // Runs after TearDown(), when the sessions are closed, and also when a test stopped early at a
  // failed assertion.
  ~CalibrationRequests() override {
    for (uint64_t address : users_) host::userFree(address);
  }
};

TEST_F(CalibrationRequests, ReadsGiveWhatTheFlashHolds) {
  layOwnedFlash();
  const auto sys = sysCal(a_);
  EXPECT_EQ(sys.status, 0);
  EXPECT_EQ(sys.selfCalTime, 11u);
  EXPECT_EQ(sys.selfCalValue, 22u);
  EXPECT_EQ(sys.verificationTime, 0x5678u);
  EXPECT_EQ(sys.calDueDate, 0x1234u);
  struct Section {
    uint32_t corruptCode, sizeCode, readCode;
    Bytes data;
  };
  // External data follow their 20-byte header, self-calibration data their 12.
  const Section sections[] = {
      {VQY13K_IOCTL_isUserDataCorrupt, VQY13K_IOCTL_getUserDataSize, VQY13K_IOCTL_getUserData,
       userData_},
      {VQY13K_IOCTL_isExternalCalCorrupt, VQY13K_IOCTL_getExternalCalDataSize,
       VQY13K_IOCTL_getExternalCalData, externalData_},
      {VQY13K_IOCTL_isSelfCalCorrupt, VQY13K_IOCTL_getSelfCalDataSize, VQY13K_IOCTL_getSelfCalData,
       selfData_},
  };
  for (const Section& s : sections) {
    SCOPED_TRACE(s.readCode);
    const auto corrupt = run<vqy13k_isUserDataCorrupt_in, vqy13k_isUserDataCorrupt_out>(
        a_, s.corruptCode, vqy13k_isUserDataCorrupt_in{});
    EXPECT_EQ(corrupt.status, 0);
    EXPECT_EQ(corrupt.corrupt, 0);
    const auto size = run<vqy13k_getUserDataSize_in, vqy13k_getUserDataSize_out>(
        a_, s.sizeCode, vqy13k_getUserDataSize_in{});
    EXPECT_EQ(size.status, 0);
    // The size is that of the calibration bytes without the header: the external record's data are
    // 23 bytes long, the size reported is 3.
    EXPECT_EQ(size.size, s.data.size());
    const Read r = read(a_, s.readCode, 64);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.bytesRead, s.data.size());
    // The room of 64 is larger than any of the sections, so the comparison stops at the section's
    // length; the bytes behind it are not the section's.
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + s.data.size()), s.data);
  }
  EXPECT_TRUE(changingCommands().empty());
}

TEST_F(CalibrationRequests, PasswordChangeGuardsEveryExternalWrite) {
  layOwnedFlash();
  const Bytes fresh = {9, 8, 7, 6};
  const uint64_t data = userCopy(fresh);
  EXPECT_EQ(writeExternal(a_, data, 4, "WRNG"), kWrongPassword);
  EXPECT_EQ(writeDueDate(a_, 1, "WRNG"), kWrongPassword);
  EXPECT_EQ(writeVerification(a_, 1, "WRNG"), kWrongPassword);
  EXPECT_EQ(changePassword(a_, "WRNG", "MINE"), kWrongPassword);
  EXPECT_TRUE(changingCommands().empty()) << "a refused password wrote to the flash";

  // The rest of the test needs the new password in place, hence an assertion that ends the test.
  ASSERT_EQ(changePassword(a_, "OWNR", "NEW1"), 0);
  EXPECT_FALSE(changingCommands().empty());
  EXPECT_EQ(writeExternal(a_, data, 4, "OWNR"), kWrongPassword) << "the old password still works";
  EXPECT_TRUE(changingCommands().empty());
  EXPECT_EQ(writeExternal(a_, data, 4, "NEW1"), 0);
  EXPECT_EQ(writeDueDate(a_, 0xD00E, VQ_DEFAULT_CAL_PASSWORD), 0) << "the default no longer works";
  EXPECT_EQ(writeVerification(a_, 0xAE11, "NEW1"), 0);
  const auto sys = sysCal(a_);
  EXPECT_EQ(sys.calDueDate, 0xD00Eu);
  EXPECT_EQ(sys.verificationTime, 0xAE11u);
  const Read r = read(a_, VQY13K_IOCTL_getExternalCalData, 16);
  EXPECT_EQ(r.bytesRead, 4u);
  EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 4), fresh);
  // Drops the commands of the successful writes, so that the next check sees just the two password
  // changes that follow.
  changingCommands();

  // A new password hashing like the current one given writes nothing.
  EXPECT_EQ(changePassword(a_, "NEW1", "NEW1"), 0);
  // The stored hash is that of NEW1 here, so the default as new password differs from what is
  // stored. Still nothing is written, because the new hash is compared with the current one given.
  EXPECT_EQ(changePassword(a_, VQ_DEFAULT_CAL_PASSWORD, VQ_DEFAULT_CAL_PASSWORD), 0);
  EXPECT_TRUE(changingCommands().empty());
  // The store keeps the finalised hash.
  EXPECT_EQ(storedHash(), finalise(callerHash("NEW1")));
}

TEST_F(CalibrationRequests, ACorruptExternalSectionTakesOnlyTheDefaultPassword) {
  // The blank pass must come first: it lays no external record, and it ends with a valid one
  // written, which the second pass then overwrites with a damaged one.
  for (const bool blank : {true, false}) {
    SCOPED_TRACE(blank ? "blank" : "bit flip");
    if (!blank) {
      Bytes damaged = externalRecord(finalise(callerHash("OWNR")), 1, 2, externalData_);
      // Offset 20 is the low byte of the verification time: 8 bytes of tag and length, 4 of hash,
      // 8 of due date. It turns from 2 to 6 while the CRC stays that of the old value.
      damaged[20] ^= 0x04;
      lay(kExternal, damaged);
    }
    lay(0, directory());
    bringUpStore();
    // Taken afresh in each pass, because the successful write of the first pass raises the
    // counter.
    const uint32_t before = counter(a_).counter;
    const auto corrupt = run<vqy13k_isExternalCalCorrupt_in, vqy13k_isExternalCalCorrupt_out>(
        a_, VQY13K_IOCTL_isExternalCalCorrupt, vqy13k_isExternalCalCorrupt_in{});
    EXPECT_EQ(corrupt.corrupt, 1);
    EXPECT_EQ(read(a_, VQY13K_IOCTL_getExternalCalData, 16).status, kExternalCorrupt);
    // Without a stored hash the date writes and the password change fail
    // with the section's code.
    EXPECT_EQ(writeDueDate(a_, 1, VQ_DEFAULT_CAL_PASSWORD), kExternalCorrupt);
    EXPECT_EQ(writeVerification(a_, 1, VQ_DEFAULT_CAL_PASSWORD), kExternalCorrupt);
    EXPECT_EQ(changePassword(a_, VQ_DEFAULT_CAL_PASSWORD, "MINE"), kExternalCorrupt);
    const uint64_t data = userCopy({0xCA, 0xFE});
    // A data write replaces the whole section and so needs no readable header. It falls back on
    // the default password, and another one gets the wrong-password code rather than the section's
    // corrupt code.
    EXPECT_EQ(writeExternal(a_, data, 2, "ANY1"), kWrongPassword);
    EXPECT_TRUE(changingCommands().empty()) << "a damaged section let a password in";
    EXPECT_EQ(counter(a_).counter, before);

    ASSERT_EQ(writeExternal(a_, data, 2, VQ_DEFAULT_CAL_PASSWORD), 0);
    EXPECT_FALSE(changingCommands().empty());
    EXPECT_EQ(counter(a_).counter, before + 1);
    // The new header keeps the default's hash and no dates.
    EXPECT_EQ(storedHash(), finalise(callerHash(VQ_DEFAULT_CAL_PASSWORD)));
    const auto sys = sysCal(a_);
    EXPECT_EQ(sys.calDueDate, 0u);
    EXPECT_EQ(sys.verificationTime, 0u);
    // The owner then sets their own.
    EXPECT_EQ(changePassword(a_, VQ_DEFAULT_CAL_PASSWORD, "MINE"), 0);
    EXPECT_EQ(writeDueDate(a_, 3, "MINE"), 0);
    // The store is withdrawn before it is destroyed; the next pass brings up a new one over the
    // flash as this pass left it.
    primitiveSetDoubleConfig().nonvolatileMemory = nullptr;
    store_.reset();
  }
}

TEST_F(CalibrationRequests, TheCounterRisesAfterCalibrationDataWritesOnly) {
  layOwnedFlash();
  const uint64_t data = userCopy({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(counter(a_).counter, 0u);
  EXPECT_EQ(writeUser(a_, data, 8), 0);
  EXPECT_EQ(writeDueDate(a_, 5, "OWNR"), 0);
  EXPECT_EQ(writeVerification(a_, 6, "OWNR"), 0);
  EXPECT_EQ(counter(a_).counter, 0u);
  EXPECT_EQ(writeSelfCal(a_, data, 8, 100, 200), 0);
  // Read through the other session: the count belongs to the board, not to the session that wrote.
  EXPECT_EQ(counter(b_).counter, 1u);
  EXPECT_EQ(writeExternal(a_, data, 8, "OWNR"), 0);
  EXPECT_EQ(counter(b_).counter, 2u);
  EXPECT_EQ(writeExternal(a_, data, 8, "WRNG"), kWrongPassword);
  EXPECT_EQ(counter(a_).counter, 2u);
  const auto sys = sysCal(b_);
  EXPECT_EQ(sys.selfCalTime, 100u);
  EXPECT_EQ(sys.selfCalValue, 200u);
  EXPECT_EQ(read(b_, VQY13K_IOCTL_getUserData, 8).data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // A seeded error runs nothing; a refused gate reads all ones.
  EXPECT_EQ(counter(a_, -52007).counter, 0u);
  nVQKORAS100::tStatus fault;
  VQ_SET_CODE(fault, -52007);
  // The sticky error makes the gate refuse later requests with this code. It is not cleared again
  // here, so this part has to stay at the end of the test.
  board()->addToSticky(fault);
  const auto refused = counter(a_);
  EXPECT_EQ(refused.status, -52007);
  EXPECT_EQ(refused.counter, 0xFFFFFFFFu);
}

TEST_F(CalibrationRequests, AnotherSessionsReservationStopsExclusiveRequests) {
  layOwnedFlash();
  const uint64_t data = userCopy({1, 2, 3});
  ASSERT_EQ(statusRequest(b_, VQY13K_IOCTL_reserveCalibration), 0);
  EXPECT_EQ(statusRequest(b_, VQY13K_IOCTL_reserveCalibration), 0) << "the holder again";
  EXPECT_EQ(writeSelfCal(a_, data, 3, 1, 2), kCalibrationHeldElsewhere);
  EXPECT_EQ(writeExternal(a_, data, 3, "OWNR"), kCalibrationHeldElsewhere);
  EXPECT_EQ(writeDueDate(a_, 1, "OWNR"), kCalibrationHeldElsewhere);
  EXPECT_EQ(changePassword(a_, "OWNR", "MINE"), kCalibrationHeldElsewhere);
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reserveCalibration), kCalibrationHeldElsewhere);
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_unreserveCalibration), kCalibrationHeldElsewhere);
  // The trace was last emptied when the store came up, so this also shows that taking the
  // reservation itself does not use the flash.
  EXPECT_EQ(flashAccesses(), 0u) << "a refused request reached the flash";
  // Shared requests pass.
  EXPECT_EQ(sysCal(a_).status, 0);
  EXPECT_EQ(writeUser(a_, data, 3), 0);
  EXPECT_EQ(counter(a_).counter, 0u);
  // The holder writes; once given back, so does the other.
  EXPECT_EQ(writeSelfCal(b_, data, 3, 1, 2), 0);
  EXPECT_EQ(statusRequest(b_, VQY13K_IOCTL_unreserveCalibration), 0);
  EXPECT_EQ(writeSelfCal(a_, data, 3, 3, 4), 0);
  // One from the holder's write and one from the other session's; the refused writes and the
  // user-data write added nothing.
  EXPECT_EQ(counter(a_).counter, 2u);
  // Closing the holder gives it back too.
  ASSERT_EQ(statusRequest(b_, VQY13K_IOCTL_reserveCalibration), 0);
  close(b_);
  // Later steps and TearDown() use `b_`, so the closed handle has to be replaced.
  b_ = openSession();
  EXPECT_EQ(writeSelfCal(a_, data, 3, 5, 6), 0);
}

TEST_F(CalibrationRequests, AReservedGenerationRefusesTheCalibrationReservation) {
  layOwnedFlash();
  engineHost_.generationReserved = true;
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reserveCalibration), kGenerationReserved);
  // The refusal must not leave the node half taken, or the reservation tried next could fail.
  EXPECT_FALSE(board()->calibrationNode().isReserved());
  engineHost_.generationReserved = false;
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reserveCalibration), 0);
  EXPECT_TRUE(sessionOf(a_)->holdsCalibration());
  // The holder asking again is not asked about generations.
  engineHost_.generationReserved = true;
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reserveCalibration), 0);
  // Given back so that the next request comes from a session that is not the holder, which would
  // skip the generation check anyway.
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_unreserveCalibration), 0);
  // Without an engine host the check is skipped.
  primitiveSetDoubleConfig().engineHost = nullptr;
  // The double's flag is still true, so this succeeds only because no engine host is there to ask.
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reserveCalibration), 0);
  EXPECT_TRUE(sessionOf(a_)->holdsCalibration());
}

TEST_F(CalibrationRequests, BuffersOverTheRegionAndBadAddressesWriteNothing) {
  layOwnedFlash();
  // Records carry 8 bytes of tag and length, a CRC, and the headers.
  const Bytes big(kRegionSize, 0x33);
  const uint64_t bigAddress = userCopy(big);
  // The data alone fill the 0x200000-byte region. Record framing adds 12 bytes for user data, 24
  // with the self-calibration header and 32 with the external one, so none of the three fits.
  EXPECT_EQ(writeUser(a_, bigAddress, kRegionSize), -52005);
  EXPECT_EQ(writeSelfCal(a_, bigAddress, kRegionSize, 1, 1), -52005);
  EXPECT_EQ(writeExternal(a_, bigAddress, kRegionSize, "OWNR"), -52005);
  EXPECT_TRUE(changingCommands().empty());
  // With 16 bytes the size is acceptable, so what fails is the copy from the user address. The
  // test fixes just that the status is negative, not which code it is.
  const uint64_t bad = kBadAddress;
  for (const int32_t got : {writeUser(a_, bad, 16), writeSelfCal(a_, bad, 16, 1, 1),
                            writeExternal(a_, bad, 16, "OWNR")}) {
    EXPECT_LT(got, 0);
  }
  EXPECT_TRUE(changingCommands().empty()) << "a bad user address reached the flash";
  EXPECT_EQ(counter(a_).counter, 0u);
  for (const uint32_t code :
       {VQY13K_IOCTL_getUserData, VQY13K_IOCTL_getSelfCalData, VQY13K_IOCTL_getExternalCalData}) {
    vqy13k_getUserData_in in{};
    in.bufferAddress = bad;
    in.bufferSize = 64;
    const auto o = run<vqy13k_getUserData_in, vqy13k_getUserData_out>(a_, code, in);
    EXPECT_LT(o.status, 0) << code;
    // A failed copy to the caller must not report bytes as delivered.
    EXPECT_EQ(o.bytesRead, 0u) << code;
  }
  // The data stayed as they were.
  EXPECT_EQ(sysCal(a_).selfCalTime, 11u);
  EXPECT_EQ(read(a_, VQY13K_IOCTL_getUserData, 16).bytesRead, userData_.size());
}

TEST_F(CalibrationRequests, WithoutAStoreEveryStoreRequestFailsAndTheReservationWorks) {
  // The primitive set hands out no store.
  EXPECT_EQ(sysCal(a_).status, -52006);
  EXPECT_EQ(read(a_, VQY13K_IOCTL_getUserData, 8).status, -52006);
  const auto corrupt = run<vqy13k_isSelfCalCorrupt_in, vqy13k_isSelfCalCorrupt_out>(
      a_, VQY13K_IOCTL_isSelfCalCorrupt, vqy13k_isSelfCalCorrupt_in{});
  EXPECT_EQ(corrupt.status, -52006);
  // The flag reads 0 although nothing was examined, so a caller has to look at the status before
  // trusting it.
  EXPECT_EQ(corrupt.corrupt, 0);
  // The missing store is reported ahead of any judgement on the password, since there is no stored
  // hash to compare with.
  EXPECT_EQ(writeDueDate(a_, 1, "OWNR"), -52006);
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reserveCalibration), 0);
  // Neither the calibration reservation nor the counter needs the store.
  EXPECT_EQ(counter(a_).counter, 0u);
}

}  // namespace
}  // namespace vqtest
