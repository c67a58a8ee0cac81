// FPGA configuration: the register path's word format and waits, the DMA
// path's waits, each hardware wait failing once, allocations failing at
// every step, bad input, the refused flash operations and the name-based
// entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boardKitFixture.h"
#include "host/faults.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerWithBitfileQrt5.h"

namespace vqtest {
namespace {

namespace dl = vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager;

// Downloads FPGA images into a simulated bridge, by registers and by DMA, and checks the bytes
// received, the codes, the debugger lines and the resources left behind. Download builds one board
// and manager per test, and downloadOnce announces the expected image before sending it. Faults
// are armed on the bridge before a call and cleared before a later call that has to succeed.
// CreationFails builds its board and manager anew for each failing call, since creating the
// manager is part of what it tests.
uint8_t reversed(uint8_t v) {
  uint8_t r = 0;
  for (int b = 0; b < 8; ++b) r = static_cast<uint8_t>(r | ((v >> b) & 1) << (7 - b));
  return r;
}

// Gives the same bytes for the same size, so a test can call it again to compare. The values start
// 0x11, 0x22, 0x33 and wrap at 8 bits; the i >> 3 term keeps the pattern from repeating every 256
// bytes, as byte 0 is 0x11 but byte 256 is 0x31.
std::vector<uint8_t> smallImage(size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(0x11 * (i + 1) + (i >> 3));
  return v;
}

class Download : public BoardKitTest {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies can rely on download_
  // being usable.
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
  // A fresh download that the programmer accepts.
  int64_t downloadOnce(const std::vector<uint8_t>& image) {
    bridge().expectImage(image);
    // Each download needs a new status: one that already holds an error would keep the download
    // from touching any register.
    tStatus status;
    download_->download(image.data(), image.size(), status);
    return status.getCode();
  }
};

TEST_F(Download, RegisterPathPacksReversedBytesLittleEndianThenSingleBytes) {
  const std::vector<uint8_t> image = {0x01, 0x02, 0x80, 0xF0, 0x0F, 0xAA};
  bridge().expectImage(image);
  host::startTrace();
  tStatus status;
  dl::qrt5FpgaProgram(bridgeAccessor(), image.data(), image.size(), status);
  EXPECT_EQ(status.getCode(), 0);
  // Each byte has its bits reversed and the first byte lands lowest: 0x01, 0x02, 0x80, 0xF0 become
  // 0x80, 0x40, 0x01, 0x0F, which gives 0x0F014080. The cast keeps the shift by 24 unsigned, so a
  // top byte of 0x80 or more would not reach the sign bit of an int.
  const uint32_t word = reversed(0x01) | reversed(0x02) << 8 | reversed(0x80) << 16 |
                        static_cast<uint32_t>(reversed(0xF0)) << 24;
  std::vector<std::string> data;
  for (const host::TraceEvent& e : host::takeTrace()) {
    // Only writes to the data register 0x460 are kept, with their width, so command and size
    // writes do not disturb the comparison.
    if (e.kind == host::TraceEvent::Kind::kWrite && e.address == 0x460) {
      data.push_back(std::to_string(e.width) + ":" + std::to_string(e.value));
    }
  }
  // Six bytes give one 4-byte write and two 1-byte writes, 0xF0 for 0x0F and 0x55 for 0xAA. The
  // tail is not padded to a word, which would send more bytes than the image has.
  EXPECT_EQ(data, (std::vector<std::string>{"4:" + std::to_string(word),
                                            "1:" + std::to_string(reversed(0x0F)),
                                            "1:" + std::to_string(reversed(0xAA))}));
  EXPECT_EQ(word, 0x0F014080u);
  // The bridge undoes the bit reversal, so what it received compares directly with the original
  // image.
  EXPECT_EQ(bridge().received(), image);
  EXPECT_TRUE(bridge().programmed());
}

TEST_F(Download, RegisterPathOfWholeWordsWritesNoByte) {
  // Twelve bytes are exactly three words, the case with no tail; a needless byte write would fail
  // the width check below.
  const std::vector<uint8_t> image = smallImage(12);
  bridge().expectImage(image);
  host::startTrace();
  tStatus status;
  dl::qrt5FpgaProgram(bridgeAccessor(), image.data(), image.size(), status);
  EXPECT_EQ(status.getCode(), 0);
  size_t words = 0;
  for (const host::TraceEvent& e : host::takeTrace()) {
    if (e.kind == host::TraceEvent::Kind::kWrite && e.address == 0x460) {
      EXPECT_EQ(e.width, 4u);
      ++words;
    }
  }
  EXPECT_EQ(words, 3u);
}

TEST_F(Download, DmaPathOfSmallImagesRebuildsThemExactly) {
  // The sizes cover less than a word, one word, a word with two bytes over, 1023 words with one
  // byte over, and an image spread over many links. They share one manager, so each download after
  // the first also has to replace the image of the one before.
  for (size_t size : {1u, 4u, 6u, 4093u, 70000u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(downloadOnce(smallImage(size)), 0);
    EXPECT_EQ(bridge().received(), smallImage(size));
    EXPECT_TRUE(bridge().programmed());
    EXPECT_TRUE(bridge().ioPort2Enabled());
  }
}

// The pair 0x510 and 0x468 is read once before the command and twice after it. The command goes
// out even though no image is loaded, and the wait after it ends at once.
TEST_F(Download, UnprogrammingAnUnprogrammedFpgaWritesTheCommandAndEnds) {
  host::startTrace();
  tStatus status;
  download_->unprogramFpga(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(cpuAccesses(host::takeTrace()),
            (std::vector<std::string>{"r 0x510", "r 0x468", "w 0x440=0x1", "r 0x510", "r 0x468",
                                      "r 0x510", "r 0x468"}));
}

TEST_F(Download, AnErrorAlreadyInTheStatusTouchesNoRegister) {
  const std::vector<uint8_t> image = smallImage(8);
  tStatus status;
  VQ_SET_CODE(status, -52000);
  host::startTrace();
  download_->download(image.data(), image.size(), status);
  EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty());
  EXPECT_EQ(status.getCode(), -52000);
  // The device still gets its prepare and finish calls as a pair, both with the earlier error,
  // although the download in between did nothing.
  EXPECT_EQ(device_->calls, (std::vector<std::string>{"prepare -52000", "finish -52000"}));
}

// Data of no bytes would start a programming the controller never ends; a
// size over 32 bits does not fit its register. Both are refused while the
// FPGA still holds its image.
TEST_F(Download, ImagesOfNoBytesOrOverFourGigabytesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    uint64_t size;
  };
  // 0x100000000 is the first size that does not fit 32 bits; cut to 32 bits it would be 0, the
  // other refused case.
  const Case cases[] = {{"no bytes", 0}, {"over 4 GiB", 0x100000000ull}};
  bridge().setProgrammed(true);
  const uint8_t byte = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device's call list grows from call to call, so it is emptied to let each case compare
    // its own pair.
    device_->calls.clear();
    host::startTrace();
    tStatus status;
    // The second case claims far more data than the single byte behind the pointer. That works
    // only because the size is refused before any data is read.
    download_->download(&byte, c.size, status);
    EXPECT_EQ(status.getCode(), -52005);
    EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty());
    EXPECT_TRUE(bridge().programmed());
    EXPECT_EQ(device_->calls, (std::vector<std::string>{"prepare 0", "finish -52005"}));
    // The register path is called directly here, without the manager, and must refuse the same
    // sizes by itself.
    tStatus reg;
    dl::qrt5FpgaProgram(bridgeAccessor(), &byte, c.size, reg);
    EXPECT_EQ(reg.getCode(), -52005);
    EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty());
  }
  EXPECT_EQ(host::dma::livePageLists(), lists_ + 1);   // the list's first link only
}

// One armed fault and all that must be seen after the failed download. The last field has a
// default, so only the row that needs it names it.
struct WaitFault {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they reach the
  // faults only through the argument.
  void (*arm)(host::BridgeBlock::Faults&);
  int64_t code;
  const char* message;   // null: none
  bool ioPort2On;        // afterwards
  // Counts the start command, not its success: it is true even for the channel that never shows as
  // started.
  bool channelStarted;
  // True only for the truncated image, which leaves the programmer waiting in the middle of an
  // image.
  bool abortsImage = false;
};

class WaitFailsOnce : public Download, public ::testing::WithParamInterface<WaitFault> {};

TEST_P(WaitFailsOnce, GivesItsCodeAndMessageOnceAndReleasesTheChannel) {
  const WaitFault& f = GetParam();
  // 4100 bytes need three links, so the faults meet a chain and not just a single link.
  const std::vector<uint8_t> image = smallImage(4100);
  bridge().expectImage(image);
  f.arm(bridge().faults());
  tStatus status;
  download_->download(image.data(), image.size(), status);
  EXPECT_EQ(status.getCode(), f.code);
  // Comparing the whole list with one line proves the message came exactly once; rows without a
  // message must print nothing at all.
  const auto lines = host::takeDebuggerOutput();
  if (f.message != nullptr) {
    EXPECT_EQ(lines, (std::vector<std::string>{std::string("vqy13k: Error -63150 (HardwareFault): ") +
                                               f.message + "\n"}));
  } else {
    EXPECT_TRUE(lines.empty());
  }
  EXPECT_EQ(bridge().ioPort2Enabled(), f.ioPort2On);
  EXPECT_EQ(bridge().channelStarts(0), f.channelStarted ? 1u : 0u);
  // Sixteen bytes are an empty first link, so the write list was reset even though the download
  // failed.
  EXPECT_EQ(download_->getWriteList().getFirstLinkSize(), 16u);
  ASSERT_FALSE(device_->calls.empty());
  // Finish comes last and is given the final code, so the device learns of the failure too.
  EXPECT_EQ(device_->calls.back(), "finish " + std::to_string(f.code));
  // The fault gone, the next download starts clean: the channel was
  // released and the list reset.
  bridge().faults() = host::BridgeBlock::Faults{};
  // Each row but the last leaves the port off, so it is switched back on by hand before the retry.
  bridge().setIOPort2Enabled(true);
  EXPECT_EQ(downloadOnce(image), 0);
  EXPECT_EQ(bridge().received(), image);
  // An image cut short leaves the programmer waiting for its last byte:
  // the next download's command aborts it, which the programmer reports.
  const auto violations = host::takeViolations();
  EXPECT_EQ(violations.size(), f.abortsImage ? 1u : 0u);
}

// ReadyToProgram is awaited before the channel starts, so only that row expects no start. Corrupt
// and swapped data reach full length and end as a failed programming, because the bridge compares
// them with the expected image. Truncated data and a channel fault never deliver the last byte and
// so end as a timeout. The stuck port is the one row with a code of its own, -52007. The lambda at
// the end turns each row's name into the test's name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Faults, WaitFailsOnce,
    ::testing::Values(
        WaitFault{"noReadyToProgram", [](auto& f) { f.noReadyToProgram = true; }, -63150,
                  "timed out waiting for ReadyToProgram", false, false},
        WaitFault{"noDone", [](auto& f) { f.noDone = true; }, -63150,
                  "timed out waiting for ProgrammingDone or ProgrammingFailed", false, true},
        WaitFault{"failed", [](auto& f) { f.programmingFails = true; }, -63150,
                  "programming failed", false, true},
        WaitFault{"corrupt", [](auto& f) { f.image = host::BridgeBlock::Faults::Image::kCorrupt; },
                  -63150, "programming failed", false, true},
        WaitFault{"byteSwapped",
                  [](auto& f) { f.image = host::BridgeBlock::Faults::Image::kByteSwapped; }, -63150,
                  "programming failed", false, true},
        WaitFault{"truncated",
                  [](auto& f) { f.image = host::BridgeBlock::Faults::Image::kTruncated; }, -63150,
                  "timed out waiting for ProgrammingDone or ProgrammingFailed", false, true, true},
        WaitFault{"channelNeverStarts", [](auto& f) { f.channelNeverStarts = true; }, -63150,
                  nullptr, false, true},
        WaitFault{"channelFault", [](auto& f) { f.channelFault = true; }, -63150,
                  "timed out waiting for ProgrammingDone or ProgrammingFailed", false, true},
        WaitFault{"ioPort2Stuck", [](auto& f) { f.ioPort2Stuck = true; }, -52007, nullptr, false,
                  true},
        // The port did switch on; only the read-back never completed.
        WaitFault{"qrt5NeverDone", [](auto& f) { f.qrt5NeverDone = true; }, -63150,
                  "timed out configuring the QRT5", true, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Download, AnFpgaThatStaysProgrammedFailsTheUnprogramming) {
  // The FPGA must really hold an image first, so that the unprogramming has something to wait for.
  ASSERT_EQ(downloadOnce(smallImage(64)), 0);
  bridge().faults().stillProgrammed = true;
  tStatus status;
  download_->unprogramFpga(status);
  EXPECT_EQ(status.getCode(), -63150);
  EXPECT_EQ(host::takeDebuggerOutput(),
            (std::vector<std::string>{"vqy13k: Error -63150 (HardwareFault): timed out waiting "
                                      "for FPGA to not be programmed\n"}));
  // IOPort2 was switched off before and stays off.
  EXPECT_FALSE(bridge().ioPort2Enabled());
}

// A channel whose stop is not confirmed keeps its write list: the next
// download stops it first and refuses while it still will not stop.
TEST_F(Download, AChannelThatNeverStopsKeepsItsListUntilAStopIsConfirmed) {
  bridge().faults().channelNeverStops = true;
  const std::vector<uint8_t> image = smallImage(4100);
  // Programming was complete before the stop, so the download still succeeds; the failed stop
  // shows only in the held channel and the list that was not reset.
  EXPECT_EQ(downloadOnce(image), 0);   // the stop's error is not the download's
  EXPECT_TRUE(bridge().programmed());
  EXPECT_TRUE(download_->isChannelHeld());
  EXPECT_GT(download_->getWriteList().getFirstLinkSize(), 16u);   // not reset
  host::takeDebuggerOutput();

  // The retry first tries to stop the held channel. As that fails again, it gives up with -63150
  // before starting anything, which is why the start count stays at 1 and the list keeps its
  // contents.
  EXPECT_EQ(downloadOnce(image), -63150);
  EXPECT_EQ(bridge().channelStarts(0), 1u);
  EXPECT_TRUE(download_->isChannelHeld());
  EXPECT_GT(download_->getWriteList().getFirstLinkSize(), 16u);
  EXPECT_TRUE(host::takeViolations().empty());

  // Once stopping works, a single call does it all: it confirms the old stop, resets the list,
  // starts the channel a second time and releases it at the end.
  bridge().faults().channelNeverStops = false;
  EXPECT_EQ(downloadOnce(image), 0);
  EXPECT_EQ(bridge().channelStarts(0), 2u);
  EXPECT_EQ(bridge().received(), image);
  EXPECT_FALSE(download_->isChannelHeld());
  EXPECT_EQ(download_->getWriteList().getFirstLinkSize(), 16u);
  EXPECT_TRUE(host::takeViolations().empty());
}

// The download gives up while the channel still walks the list and the
// stop is not confirmed: the channel reads only live memory to the end,
// and the list is freed once the manager goes away.
TEST_F(Download, AChannelStillFetchingAfterAFailedStopReadsNoFreedMemory) {
  bridge().faults().channelNeverStops = true;
  bridge().latencies().bytesPerSecond = 20;   // about 100 s a link
  // At 20 bytes per second the 4100 bytes take minutes, so the wait for ProgrammingDone runs out
  // while links are still to be fetched.
  const std::vector<uint8_t> image = smallImage(4100);   // three links
  EXPECT_EQ(downloadOnce(image), -63150);
  EXPECT_EQ(host::takeDebuggerOutput(),
            (std::vector<std::string>{"vqy13k: Error -63150 (HardwareFault): timed out waiting "
                                      "for ProgrammingDone or ProgrammingFailed\n"}));
  EXPECT_TRUE(download_->isChannelHeld());
  EXPECT_LT(bridge().linksFetched(0), 3u);
  // 400 sleeps of one second give the channel more time than three links of about 100 s need, so
  // it walks the whole chain after the download has failed.
  for (int k = 0; k < 400; ++k) nVQKIX250_sleepTimeout(1000000);
  EXPECT_EQ(bridge().linksFetched(0), 3u);
  // The complete image arrives although the download reported an error, which shows that the held
  // list stayed intact to its end.
  EXPECT_EQ(bridge().received(), image);
  EXPECT_TRUE(host::takeViolations().empty());
  // The removal's stop is confirmed; the books balance at teardown.
  bridge().faults().channelNeverStops = false;
  // Deleting the manager here, not in teardown, lets the test look for violations right after the
  // removal. The pointer is then cleared so that nothing deletes it a second time.
  delete download_;
  download_ = nullptr;
  EXPECT_TRUE(host::takeViolations().empty());
}

TEST_F(Download, LegacyNamesReachTheirTargets) {
  using Legacy = dl::tFpgaDownloadManagerLegacySupport<
      dl::nGlemm::nPci::nQrt5::tFpgaDownloadManagerDma>;
  Legacy* legacy = download_->getLegacySupport();
  const std::vector<uint8_t> image = smallImage(16);
  bridge().expectImage(image);
  const uint8_t one = 1;
  uint8_t buffer[2] = {};
  uint64_t sizeOut = 0;
  // Names must match in full: one letter less or one more gives -63193, like any unknown name. For
  // autoLoad the arguments are checked before the refusal, so a size of 2 or missing data gives
  // -52005 and only a well-formed request gets -63193.
  struct Case {
    const char* name;
    int64_t code;
    std::function<void(tStatus&)> call;
  } cases[] = {
      {"fpga/bitfile", 0, [&](tStatus& s) { legacy->download("fpga/bitfile", image.data(), 16, s); }},
      {"flash/bitfile", -63193,
       [&](tStatus& s) { legacy->download("flash/bitfile", image.data(), 16, s); }},
      {"autoLoad size 1", -63193, [&](tStatus& s) { legacy->download("flash/autoLoad", &one, 1, s); }},
      {"autoLoad size 2", -52005, [&](tStatus& s) { legacy->download("flash/autoLoad", &one, 2, s); }},
      {"autoLoad no data", -52005,
       [&](tStatus& s) { legacy->download("flash/autoLoad", nullptr, 1, s); }},
      {"other name", -63193, [&](tStatus& s) { legacy->download("fpga/bitfil", &one, 1, s); }},
      {"longer name", -63193, [&](tStatus& s) { legacy->download("fpga/bitfile2", &one, 1, s); }},
      {"upload autoLoad", -63193,
       [&](tStatus& s) { legacy->upload("flash/autoLoad", buffer, 1, sizeOut, s); }},
      {"upload size 2", -52005,
       [&](tStatus& s) { legacy->upload("flash/autoLoad", buffer, 2, sizeOut, s); }},
      {"upload other", -63193, [&](tStatus& s) { legacy->upload("fpga/bitfile", buffer, 1, sizeOut, s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tStatus status;
    c.call(status);
    EXPECT_EQ(status.getCode(), c.code);
  }
  // Only the first case programs the FPGA, and none of the refused ones after it may take that
  // image away.
  EXPECT_TRUE(bridge().programmed());
  // No upload succeeds, so the size must keep its starting value.
  EXPECT_EQ(sizeOut, 0u);
  tStatus s;
  download_->setAutoLoad(1, s);
  EXPECT_EQ(s.getCode(), -63193);
  tStatus f;
  download_->clearFlash(f);
  EXPECT_EQ(f.getCode(), -63193);
}

// Every allocation or creation along the path failing at call k: its code,
// nothing leaked (the fixture's books), no hang.
struct CreationPoint {
  const char* name;
  // The string under which the host layer counts and fails calls; name is only for the test's
  // title.
  const char* point;
};

// Derives from the base fixture and not from Download, whose SetUp would create the manager before
// a fault could be armed.
class CreationFails : public BoardKitTest, public ::testing::WithParamInterface<CreationPoint> {};

TEST_P(CreationFails, AtEveryCallWithItsCodeAndNothingLeaked) {
  // 20000 bytes need several links, so link memory is also allocated in the middle of a download.
  const std::vector<uint8_t> image = smallImage(20000);
  bool succeeded = false;
  // Each pass lets one more call succeed before the failing one. If a point is reached three
  // times, k = 0, 1 and 2 fail and k = 3 runs through with code 0, which ends the loop. The bound
  // of 400 turns a path that never gets through into a failed expectation instead of a hang.
  for (uint64_t k = 0; k < 400 && !succeeded; ++k) {
    SCOPED_TRACE(k);
    makeBoard();
    bridge().expectImage(image);
    // Armed only after makeBoard, so the failure falls on the manager's creation or the download
    // and not on the simulated board.
    host::armFault(GetParam().point, k, 1);
    tStatus status;
    makeDownload(status);
    // After a failed creation there may be no manager to call, so the download is skipped and the
    // creation's own error is judged.
    if (status.isNotFatal()) download_->download(image.data(), image.size(), status);
    // Calls are numbered from 0, so call k took place only if more than k were counted.
    const bool hit = host::faultPointCalls(GetParam().point) > k;
    host::disarmFault(GetParam().point);
    if (!hit) {
      EXPECT_EQ(status.getCode(), 0);
      succeeded = true;
    } else {
      EXPECT_TRUE(status.isFatal());
      EXPECT_TRUE(status.getCode() == -52000 || status.getCode() == -52003) << status.getCode();
    }
    // Taken down in reverse order of creation, since each object uses the ones made before it. The
    // raw pointers are cleared so that neither the next pass nor the teardown deletes them again;
    // deleting a null one after a failed creation does nothing.
    delete download_;
    download_ = nullptr;
    delete manager_;
    manager_ = nullptr;
    device_.reset();
    board_.reset();
    host::takeViolations();   // a stopped channel's leftover reports are not the point here
    // Blocks and page lists must be back at the counts the fixture recorded at its start. Checking
    // in every pass ties a leak to the k shown by the trace.
    EXPECT_EQ(host::liveKernelBlocks(), blocks_);
    EXPECT_EQ(host::dma::livePageLists(), lists_);
    EXPECT_EQ(host::liveIoMappings(), 0u);
  }
  EXPECT_TRUE(succeeded);
}

// Each point gets its own test and its own loop over k. The point strings must match those the
// host layer counts, since a point without calls ends its loop at k = 0.
INSTANTIATE_TEST_SUITE_P(Points, CreationFails,
                         ::testing::Values(CreationPoint{"barMapping", "kix.mapPhysicalToKernel"},
                                           CreationPoint{"allocation", "kix.malloc"},
                                           CreationPoint{"mutex", "kix.createMutex"},
                                           CreationPoint{"linkMemory", "kix.tPageList_create"}),
                         [](const auto& param) { return std::string(param.param.name); });

// The register path's own waits failing.
TEST_F(Download, EachRegisterPathWaitFailingGivesItsCodeAndMessage) {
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
  // Four bytes go out as a word and the fifth alone, so the waits are met after both kinds of data
  // write.
  const std::vector<uint8_t> image = {0x01, 0x02, 0x80, 0xF0, 0x0F};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the previous case's fault would stay armed and could fail an earlier wait than
    // the one under test.
    bridge().faults() = host::BridgeBlock::Faults{};
    bridge().expectImage(image);
    c.arm(bridge().faults());
    // Old lines are dropped so that the comparison below sees only what this call prints.
    host::clearDebuggerOutput();
    tStatus status;
    dl::qrt5FpgaProgram(bridgeAccessor(), image.data(), image.size(), status);
    EXPECT_EQ(status.getCode(), -63150);
    EXPECT_EQ(host::takeDebuggerOutput(),
              std::vector<std::string>{std::string("vqy13k: Error -63150 (HardwareFault): ") +
                                       c.message + "\n"});
    EXPECT_FALSE(bridge().programmed());
  }
  // Leaves the bridge without faults for the teardown.
  bridge().faults() = host::BridgeBlock::Faults{};
}

// No flash on this board; no bitfile object without the child driver.
TEST_F(Download, FlashAndAutoLoadAreRefused) {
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
  // Recording covers all cases at once; a single bridge access by any of them would fail the check
  // at the end.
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
  // The variable is passed to getAutoLoad and downloadToFlash, and neither refused call may change
  // it.
  EXPECT_EQ(value, 0x5A);
  EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty()) << "nothing reached the bridge";
}

}  // namespace
}  // namespace vqtest
