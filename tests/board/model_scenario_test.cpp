// Each model end to end on its simulated board: identity from the bridge,
// bridge bring-up, the full-size image downloaded by DMA and rebuilt by
// the programmer, un-programming; and an unknown model.
#include <gtest/gtest.h>

#include <cstring>

#include "boardKitFixture.h"
#include "host/fpgaImageRule.h"
#include "source/FpgaImages.h"
#include "source/utilities/DeviceCapabilityKeyAccessor.h"
#include "source/utilities/ZorvikStaticDeviceCapabilities.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {
namespace {

using vqzorvikkbd::DeviceSpecificCapabilityAccessor;
using vqzorvikkbd::ZorvikStaticDeviceCapabilities;

// One row of expected values per model. Several models share an image, so imageIndex picks the
// entry in kImageBytes and the generated image to compare with, while the other fields belong to
// the model alone.
struct Model {
  uint16_t id;
  const char* modelName;
  const char* targetClass;
  size_t imageIndex;        // of the generated images
  uint64_t channels;
  uint64_t sizeValue;
  uint64_t fixed1;
  uint32_t valueA;
  uint8_t flagA;
};

// From the model, image and capability tables of the device's description.
const Model kModels[] = {
    {0x3A05, "VQ PXIe-Y11 (1CH)", "PXIe-Y11", 0, 1, 0x8000000, 200000000, 17000, 0},
    {0x3A06, "VQ PXIe-Y11 (2CH)", "PXIe-Y11", 0, 2, 0x10000000, 200000000, 17000, 0},
    {0x3A07, "VQ PXIe-Y12 (1CH)", "PXIe-Y11", 0, 1, 0x8000000, 200000000, 8000, 1},
    {0x3A08, "VQ PXIe-Y12 (2CH)", "PXIe-Y11", 0, 2, 0x10000000, 200000000, 8000, 1},
    {0x3A09, "VQ PXIe-Y13 (1CH)", "PXIe-Y13 (1CH)", 1, 1, 0x20000000, 250000000, 3750, 1},
    {0x3A0A, "VQ PXIe-Y13 (2CH)", "PXIe-Y13 (2CH)", 2, 2, 0x40000000, 250000000, 3750, 1},
};
const size_t kImageBytes[] = {5884348, 9560444, 9716716};

class ModelScenario : public BoardKitTest, public ::testing::WithParamInterface<Model> {};

// One board goes through all stages in order, each building on the one before: identity, bring-up,
// download, un-programming. The ASSERT checks stop the test where the following stage would have
// nothing valid to work on.
TEST_P(ModelScenario, IdentityStartDownloadAndUnprogram) {
  const Model& m = GetParam();
  host::SimulatedBoard& board = makeBoard(m.id);
  // The serial number and slot address expected below come from the board's preset, not from the
  // table.
  const host::BoardPreset preset = host::boardPreset(m.id);
  tStatus status;
  vqzorvikkbd::BoardManager& manager = *makeManager(status);
  ASSERT_EQ(status.getCode(), 0);

  // Identity.
  vqzorvikkbd::tDeviceSpecific block;
  vqzorvikkbd::readDeviceSpecificBlock(device_->device, block, status);
  DeviceSpecificCapabilityAccessor identity(manager.getBridgeAccessor(status), &block, m.id,
                                            status);
  ASSERT_EQ(status.getCode(), 0);
  char serial[24];
  // Pads to at least 8 digits, which equals the accessor's text as long as the preset's serial
  // number fits in 32 bits.
  std::snprintf(serial, sizeof serial, "%08llX",
                static_cast<unsigned long long>(preset.serialNumber));
  EXPECT_STREQ(identity.getSerialNumberText(), serial);
  EXPECT_EQ(identity.getGeographicAddress(), preset.geographicAddress);
  EXPECT_STREQ(identity.getModelName(), m.modelName);
  EXPECT_STREQ(identity.getTargetClassName(), m.targetClass);
  EXPECT_EQ(identity.getHardwareRevision(), 27);
  char idText[8];
  std::snprintf(idText, sizeof idText, "0x%04X", m.id);
  EXPECT_STREQ(identity.getSubsystemIdText(), idText);
  const char* names[] = {"serialNumber", "pxiGeographicAddress", "manufacturerName", "modelName",
                         "hardwareRevision"};
  // The type tells how to read the value: 85 goes with an address of text, as in entry 2, and 51
  // with the number itself, as in entry 4.
  const uint64_t types[] = {85, 51, 85, 85, 51};
  auto* const* props = identity.getProperties();
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(props[i], nullptr);
    EXPECT_STREQ(props[i]->name, names[i]);
    EXPECT_EQ(props[i]->type, types[i]);
  }
  // A null pointer ends the array, so a reader can walk it without a count.
  EXPECT_EQ(props[5], nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(props[2]->value), "Vantrel");
  EXPECT_EQ(props[4]->value, 27u);
  vqzorvikkbd::checkDriverVersionCompatibility(identity, status);
  EXPECT_EQ(status.getCode(), 0);

  ZorvikStaticDeviceCapabilities caps(m.id);
  EXPECT_EQ(caps.numChannels(), m.channels);
  EXPECT_EQ(caps.sizeValue(), m.sizeValue);
  EXPECT_EQ(caps.fixed(1).getRaw(), m.fixed1);
  EXPECT_EQ(caps.valueA(), m.valueA);
  EXPECT_EQ(caps.flagA(), m.flagA);
  // All formats are unsigned and 64 bits wide. Only number 2 has a fraction, 64 - 40 = 24 bits;
  // the rest are whole numbers.
  for (uint32_t i = 0; i < ZorvikStaticDeviceCapabilities::kFixedCount; ++i) {
    const auto& f = caps.fixed(i).getFormat();
    EXPECT_EQ(f.isSigned, 0);
    EXPECT_EQ(f.wordLength, 64);
    EXPECT_EQ(f.integerWordLength, i == 2 ? 40 : 64);
  }

  // Bring-up.
  host::startTrace();
  manager.start(status);
  ASSERT_EQ(status.getCode(), 0);
  // Compared as a whole, so an extra, missing or reordered access during start fails the test.
  std::vector<std::string> expected = {"r 0xa4", "w 0xa4=0x8000c000", "r 0xc", "r 0x1c", "r 0xc"};
  for (uint32_t ch = 0; ch < 8; ++ch) {
    // Channel registers lie 0x100 apart from 0x1000. Channel 2 therefore expects 0x1254=1,
    // 0x1258=2, 0x1200=0 and 0x1208=0, in that order.
    const uint32_t w = 0x1000 + 0x100 * ch;
    char a[4][32];
    std::snprintf(a[0], 32, "w 0x%x=0x1", w + 0x54);
    std::snprintf(a[1], 32, "w 0x%x=0x2", w + 0x58);
    std::snprintf(a[2], 32, "w 0x%x=0x0", w);
    std::snprintf(a[3], 32, "w 0x%x=0x0", w + 8);
    for (auto& s : a) expected.push_back(s);
  }
  expected.push_back("r 0x510");
  expected.push_back("r 0x468");   // not programmed: IOPort2 untouched
  EXPECT_EQ(cpuAccesses(host::takeTrace()), expected);

  // The download of the model's image by DMA.
  vqzorvikkbd::DownloadManager& download = *makeDownload(status);
  ASSERT_EQ(status.getCode(), 0);
  const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(m.id, status);
  ASSERT_EQ(status.getCode(), 0);
  // Checked before the download, since the size is also the value expected in register 0x458
  // below.
  ASSERT_EQ(image.size, kImageBytes[m.imageIndex]);
  bridge().setTraceChannelWrites(false);
  // Discards what was recorded up to here, so the milestones can only be met by accesses of the
  // download.
  host::takeTrace();
  download.download(image.data, image.size, status);
  EXPECT_EQ(status.getCode(), 0);
  // Exactly one prepare and one finish, in that order.
  EXPECT_EQ(device_->calls, (std::vector<std::string>{"prepare 0", "finish 0"}));
  EXPECT_TRUE(bridge().programmed());
  EXPECT_TRUE(bridge().ioPort2Enabled());
  EXPECT_EQ(bridge().received(), host::fpgaImage(m.imageIndex));
  const auto accesses = folded(cpuAccesses(host::takeTrace()));
  // Un-program first, then size, start command, the wait for
  // ReadyToProgram, the channel's start, the wait for done, its stop, and
  // IOPort2 on with one FPGA read between the two timing writes.
  const std::vector<std::string> milestones = {
      "w 0x440=0x1", "w 0x458=0x" + [&] {
        char t[16];
        // Lower-case hex without padding, as the trace prints it: 5884348 bytes become 59c9bc.
        std::snprintf(t, sizeof t, "%zx", image.size);
        return std::string(t);
      }(),
      "w 0x440=0x1", "r 0x448", "w 0x1058=0x1", "r 0x1060", "r 0x448", "w 0x1058=0x2",
      "r 0x1058", "w 0x68c=0x6", "w 0x688=0x201", "w 0x680=0x100200", "r 0x80000", "w 0x680=0x300200"};
  // Looks for the milestones as an ordered subsequence. The index moves on only when the next
  // expected access turns up, and whatever lies between is skipped. The second "w 0x440=0x1" thus
  // counts only after the size has been written.
  size_t at = 0;
  for (const std::string& a : accesses) {
    if (at < milestones.size() && a == milestones[at]) ++at;
  }
  // On failure the message names the first milestone that was not reached.
  EXPECT_EQ(at, milestones.size()) << "missing from the trace: " << milestones[std::min(at, milestones.size() - 1)];
  // The ordered search would accept further reads, so the single FPGA read is counted separately.
  EXPECT_EQ(countOf(accesses, "r 0x80000"), 1u);
  EXPECT_FALSE(bridge().channelRunning(0));
  EXPECT_EQ(bridge().channelStarts(0), 1u);
  // Channel 0 is free again and the list holds no link memory beyond one
  // block.
  EXPECT_EQ(download.getWriteList().getFirstLinkSize(), 16u);

  // Un-programming.
  download.unprogramFpga(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(bridge().programmed());
  (void)board;
}

// Test names may hold only letters, digits and underscores. The model names have spaces and
// brackets, so the number is used instead: id3A05.
INSTANTIATE_TEST_SUITE_P(SixModels, ModelScenario, ::testing::ValuesIn(kModels),
                         [](const auto& param) {
                           char name[16];
                           std::snprintf(name, sizeof name, "id%04X", param.param.id);
                           return std::string(name);
                         });

// 0x3A0B is the first number past the table. Each lookup must refuse it in its own way: the
// identity and the image report -52005, with empty strings rather than null names and a null image
// pointer.
TEST_F(BoardKitTest, AnUnknownModelHasNoNamesNoImageAndNoCapabilities) {
  makeBoard(0x3A0B);
  tStatus status;
  vqzorvikkbd::BoardManager& manager = *makeManager(status);
  DeviceSpecificCapabilityAccessor identity(manager.getBridgeAccessor(status), nullptr, 0x3A0B,
                                            status);
  EXPECT_EQ(status.getCode(), -52005);
  EXPECT_STREQ(identity.getModelName(), "");
  EXPECT_STREQ(identity.getTargetClassName(), "");
  // The first status already holds the identity's error and could not show that the image lookup
  // sets its own.
  tStatus imageStatus;
  const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(0x3A0B, imageStatus);
  EXPECT_EQ(imageStatus.getCode(), -52005);
  EXPECT_EQ(image.data, nullptr);
  // The constructor takes no status, so an unknown model shows only in the values: no channels,
  // and formats one bit wide where a known model has 64.
  ZorvikStaticDeviceCapabilities caps(0x3A0B);
  EXPECT_EQ(caps.numChannels(), 0u);
  EXPECT_EQ(caps.fixed(0).getFormat().wordLength, 1);
  EXPECT_EQ(caps.fixed(0).getFormat().integerWordLength, 1);
}

}  // namespace
}  // namespace vqtest
