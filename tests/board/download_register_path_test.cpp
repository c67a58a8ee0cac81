// The register path's own waits failing, and the download manager's flash
// and auto-load operations, which this board refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boardKitFixture.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerWithBitfileQrt5.h"

namespace vqtest {
namespace {

namespace dl = vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager;

// Checks how the register path reports its failing waits and how the download manager refuses
// flash, auto-load and missing bitfiles. SetUp provides a board and a manager; the wait test
// bypasses the manager and calls qrt5FpgaProgram on the bridge accessor, while the refusal test
// calls the manager itself. Both walk a table of cases and use a new status for each call, because
// an error already in a status is kept.
class DownloadRegisterPath : public BoardKitTest {
 protected:
  void SetUp() override {
    BoardKitTest::SetUp();
    makeBoard();
    tStatus status;
    makeDownload(status);
    ASSERT_EQ(status.getCode(), 0);
  }
  vqzorvikkbd::nVQK9K_1_1::iIoAccessor* bridgeAccessor() {
    tStatus s;
    return manager_->getBridgeAccessor(s);
  }
};

TEST_F(DownloadRegisterPath, EachWaitFailingGivesItsCodeAndMessage) {
  struct Case {
    const char* name;
    void (*arm)(host::BridgeBlock::Faults&);
    const char* message;
  };
  const Case cases[] = {
      {"no ReadyToProgram", [](auto& f) { f.noReadyToProgram = true; },
       "timed out waiting for ReadyToProgram"},
      {"never done", [](auto& f) { f.noDone = true; },
       "timed out waiting for ProgrammingDone or ProgrammingFailed"},
      {"failed", [](auto& f) { f.programmingFails = true; }, "programming failed"},
  };
  // Five bytes make one 32-bit write and one single-byte write, so both forms of data write are on
  // the path.
  const std::vector<uint8_t> image = {0x01, 0x02, 0x80, 0xF0, 0x0F};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults stay armed until overwritten, so each case starts from none and arms just its own.
    bridge().faults() = host::BridgeBlock::Faults{};
    bridge().expectImage(image);
    c.arm(bridge().faults());
    host::clearDebuggerOutput();
    tStatus status;
    dl::qrt5FpgaProgram(bridgeAccessor(), image.data(), image.size(), status);
    EXPECT_EQ(status.getCode(), -63150);
    // The three cases share code -63150; only the message tells which wait failed. Comparing the
    // whole list also proves that it was printed once.
    EXPECT_EQ(host::takeDebuggerOutput(),
              std::vector<std::string>{std::string("vqy13k: Error -63150 (HardwareFault): ") +
                                       c.message + "\n"});
    EXPECT_FALSE(bridge().programmed());
  }
  // The last case's fault would otherwise still be armed during teardown.
  bridge().faults() = host::BridgeBlock::Faults{};
}

// No flash on this board; no bitfile object without the child driver.
TEST_F(DownloadRegisterPath, FlashAndAutoLoadAreRefused) {
  struct Case {
    const char* name;
    std::function<void(tStatus&)> call;
    int64_t code;
  };
  uint8_t value = 0x5A;
  const Case cases[] = {
      {"clearFlash", [&](tStatus& s) { download_->clearFlash(s); }, -63193},
      {"clearFlashAgain", [&](tStatus& s) { download_->clearFlashAgain(s); }, -63193},
      {"setAutoLoad", [&](tStatus& s) { download_->setAutoLoad(1, s); }, -63193},
      {"getAutoLoad", [&](tStatus& s) { download_->getAutoLoad(value, s); }, -63193},
      {"downloadToFlash", [&](tStatus& s) { download_->downloadToFlash(&value, 1, s); }, -63193},
      {"no bitfile", [&](tStatus& s) { download_->downloadBitfile(nullptr, 0, 0, s); }, -52005},
      {"no bitfile to flash", [&](tStatus& s) { download_->downloadBitfileToFlash(nullptr, 0, 0, s); },
       -52005},
  };
  // One trace spans the whole loop, so the check at the end covers both calls of each case.
  host::startTrace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tStatus status;
    c.call(status);
    EXPECT_EQ(status.getCode(), c.code);
    // An earlier error stays as it was.
    tStatus failed;
    failed.setCode(-52018, "test", "here", 1);
    c.call(failed);
    EXPECT_EQ(failed.getCode(), -52018);
  }
  // getAutoLoad was given this variable for its result; a refused call leaves it alone.
  EXPECT_EQ(value, 0x5A);
  EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty()) << "nothing reached the bridge";
}

}  // namespace
}  // namespace vqtest
