// The register-map requests end to end: I/O-control records through the
// decoder and the gate to a map of the registry and the board's BAR0.
#include "boardDeviceFixture.h"
#include "driverDoubles/boardRegisterDoubles.h"
#include "host/bar0.h"
#include "host/trace.h"

namespace vqtest {
namespace {

class PixRequests : public BoardDeviceTest {
 protected:
  static constexpr uint64_t kMapOffset = 0x50000;
  static constexpr char kName[] = "Test64RegMap_Ver1.0.0f0";
  void SetUp() override {
    BoardDeviceTest::SetUp();
    ASSERT_EQ(bind(), 0);
    boards_.back()->bar0().mount(kMapOffset, block_);
    window_ = std::make_unique<pix::RegisterWindow>(
        reinterpret_cast<uint64_t>(boards_.back()->bar0().memory()) + kMapOffset, 0x1000);
    map_ = std::make_unique<StandInWindowMap>(window_.get(), 0, 0, 0xFFFFFFFFu);
    nVQKORAS100::tStatus status;
    registry_->add("Test64RegMap", map_.get(), status);
    ASSERT_EQ(status.getCode(), 0);
    primitiveSetDoubleConfig().pixDispatcher = registry_.get();
    file_ = openSession();
    name_ = host::userAlloc(64);
    host::userWrite(name_, kName, sizeof kName - 1);
  }
  void TearDown() override {
    close(file_);
    remove();
    release();
    primitiveSetDoubleConfig().pixDispatcher = nullptr;
    registry_.reset();
    boards_.back()->bar0().unmount(block_);
    BoardDeviceTest::TearDown();
  }
  // The CPU's accesses of the map's block.
  std::vector<std::string> blockAccesses() {
    std::vector<std::string> out;
    char text[64];
    for (const host::TraceEvent& e : host::takeTrace()) {
      if (e.space != "bar0" || e.address < kMapOffset || e.address >= kMapOffset + 0x1000) continue;
      std::snprintf(text, sizeof text, "%s 0x%llx=0x%llx",
                    e.kind == host::TraceEvent::Kind::kWrite ? "w" : "r",
                    static_cast<unsigned long long>(e.address - kMapOffset),
                    static_cast<unsigned long long>(e.value));
      out.push_back(text);
    }
    return out;
  }
  template <class In>
  In named(uint32_t fieldId, uint64_t length = sizeof kName - 1) {
    In in{};
    in.mapNameAddress = name_;
    in.mapNameLength = length;
    in.fieldId = fieldId;
    return in;
  }

  host::MemoryBlock block_{"test64", 0x1000};
  std::unique_ptr<pix::RegisterWindow> window_;
  std::unique_ptr<StandInWindowMap> map_;
  std::unique_ptr<vqpelotools::tPixDispatcher> registry_ =
      std::make_unique<vqpelotools::tPixDispatcher>();
  void* file_ = nullptr;
  uint64_t name_ = 0;
};

TEST_F(PixRequests, FieldRequestsReachTheMapAndTheBoard) {
  host::takeTrace();
  host::startTrace();
  auto write = named<vqy13k_pix_write_in>(0x80000010);
  write.value = 0xABCD;
  write.force = 1;
  EXPECT_EQ(outOf<vqy13k_pix_write_out>(
                call<vqy13k_pix_write_in, vqy13k_pix_write_out>(file_, VQY13K_IOCTL_pix_write, write))
                .status,
            0);
  EXPECT_EQ(blockAccesses(), std::vector<std::string>{"w 0x10=0xabcd"});

  block_.write(0x800, 4, 2);
  block_.write(0x804, 4, 1);
  const auto read = call<vqy13k_pix_read_in, vqy13k_pix_read_out>(
      file_, VQY13K_IOCTL_pix_read, named<vqy13k_pix_read_in>(0x80000800));
  EXPECT_EQ(outOf<vqy13k_pix_read_out>(read).status, 0);
  EXPECT_EQ(outOf<vqy13k_pix_read_out>(read).value, 2u) << "a plain read is cut to 32 bits";
  const auto readEx = call<vqy13k_pix_readEx_in, vqy13k_pix_readEx_out>(
      file_, VQY13K_IOCTL_pix_readEx, named<vqy13k_pix_readEx_in>(0x80000800));
  EXPECT_EQ(outOf<vqy13k_pix_readEx_out>(readEx).value, 0x100000002ull);

  auto tooFar = named<vqy13k_pix_writeEx_in>(0x80000010);
  tooFar.extension = 0x1000000;
  host::takeTrace();
  EXPECT_EQ(outOf<vqy13k_pix_writeEx_out>(call<vqy13k_pix_writeEx_in, vqy13k_pix_writeEx_out>(
                                              file_, VQY13K_IOCTL_pix_writeEx, tooFar))
                .status,
            -52002);
  EXPECT_TRUE(blockAccesses().empty());
  host::stopTrace();
}

TEST_F(PixRequests, RegistryRequestsAndUnknownNames) {
  const auto count = call<vqy13k_pix_getNumberOfRegistrations_in,
                          vqy13k_pix_getNumberOfRegistrations_out>(
      file_, VQY13K_IOCTL_pix_getNumberOfRegistrations, vqy13k_pix_getNumberOfRegistrations_in{});
  EXPECT_EQ(outOf<vqy13k_pix_getNumberOfRegistrations_out>(count).count, 1u);
  host::userWrite(name_, "NoSuchRegMap_Ver1.0.0f0", sizeof kName - 1);
  const auto unknown = call<vqy13k_pix_read_in, vqy13k_pix_read_out>(
      file_, VQY13K_IOCTL_pix_read, named<vqy13k_pix_read_in>(0x80000800));
  EXPECT_EQ(outOf<vqy13k_pix_read_out>(unknown).status, -240024);
  // A name too long is refused before anything is allocated.
  const auto tooLong = call<vqy13k_pix_read_in, vqy13k_pix_read_out>(
      file_, VQY13K_IOCTL_pix_read, named<vqy13k_pix_read_in>(0x80000800, 1u << 20));
  EXPECT_EQ(outOf<vqy13k_pix_read_out>(tooLong).status, -52005);
}

TEST_F(PixRequests, AClosedGateStopsThemBeforeTheRegistry) {
  board()->shutDownOnBoardError(0x0000000100000000ull);
  const auto read = call<vqy13k_pix_read_in, vqy13k_pix_read_out>(
      file_, VQY13K_IOCTL_pix_read, named<vqy13k_pix_read_in>(0x80000800));
  EXPECT_EQ(outOf<vqy13k_pix_read_out>(read).status, -63171);
}

}  // namespace
}  // namespace vqtest
