// Sessions and the clock, PFI and auxiliary-power reservations, through
// the requests that take and give them back.
#include "boardDeviceFixture.h"

namespace vqtest {
namespace {

// These bytes are compared, not interpreted, by the tests here: what counts is that the two
// settings differ.
const uint8_t kClockA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kClockB[8] = {9, 9, 9, 9, 9, 9, 9, 9};
// The code has its top bit set, so as a signed 32-bit status it is negative, an error.
constexpr int32_t kClockConflict = static_cast<int32_t>(0xbffa40bau);
constexpr int32_t kAuxIoConflict = static_cast<int32_t>(0xbffa40bbu);

class Sessions : public BoundBoardTest {};

TEST_F(Sessions, EqualClockSettingsShareTheClockAndDifferentOnesAreRefused) {
  void* a = openSession();
  void* b = openSession();
  void* c = openSession();
  EXPECT_EQ(deployClocking(a, kClockA), 0);
  EXPECT_EQ(deployClocking(b, kClockA), 0);
  // The device counts holders, not clocks: two sessions sharing one setting make 2, and each
  // release takes off one.
  EXPECT_EQ(board()->deviceClockCount(), 2u);
  EXPECT_EQ(deployClocking(c, kClockB), kClockConflict);
  EXPECT_EQ(board()->deviceClockCount(), 2u);
  // A refused request must leave nothing behind in its own session, or closing c would give back a
  // clock it never held.
  EXPECT_EQ(sessionOf(c)->clockHandler.count, 0u);
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), 0);
  EXPECT_EQ(board()->deviceClockCount(), 1u);
  // Held by b still: other settings are still refused.
  EXPECT_EQ(deployClocking(c, kClockB), kClockConflict);
  close(a);
  close(b);
  close(c);
  EXPECT_EQ(board()->deviceClockCount(), 0u);
}

// Both sessions use kClockA, so the clock can be shared and the differing auxiliary-power
// settings, 1 and 2, are what causes the refusal.
TEST_F(Sessions, AuxiliaryPowerHeldByOthersRefusesOtherSettings) {
  void* a = openSession();
  void* b = openSession();
  EXPECT_EQ(deployCommon(a, kClockA, 1, 0), 0);
  EXPECT_EQ(deployCommon(b, kClockA, 2, 0), kAuxIoConflict);
  // The refused call drops what it took.
  EXPECT_EQ(sessionOf(b)->clockHandler.count, 0u);
  EXPECT_EQ(sessionOf(b)->pfiHandler.count, 0u);
  // The remaining counts of 1 belong to a: b's failure must not release what another session
  // holds.
  EXPECT_EQ(board()->deviceClockCount(), 1u);
  EXPECT_EQ(board()->deviceAuxIoCount(), 1u);
  close(a);
  close(b);
}

TEST_F(Sessions, DeployingCommonSettingsTwiceLosesEveryReservation) {
  void* a = openSession();
  EXPECT_EQ(deployCommon(a, kClockA, 1, 1), 0);
  // The settings are the same as before, but a session can't reserve twice. The cleanup drops the
  // first call's reservations along with the second's, so the caller is left with none and has to
  // deploy again.
  EXPECT_EQ(deployCommon(a, kClockA, 1, 1), -52005);
  EXPECT_EQ(sessionOf(a)->clockHandler.count, 0u);
  EXPECT_EQ(sessionOf(a)->pfiHandler.count, 0u);
  EXPECT_EQ(sessionOf(a)->auxIoHandler.count, 0u);
  EXPECT_EQ(board()->deviceClockCount(), 0u);
  EXPECT_EQ(board()->devicePfiCount(), 0u);
  EXPECT_EQ(board()->deviceAuxIoCount(), 0u);
  // Clocking settings refused the same way drop the clock too.
  EXPECT_EQ(deployClocking(a, kClockA), 0);
  EXPECT_EQ(deployClocking(a, kClockA), -52005);
  EXPECT_EQ(board()->deviceClockCount(), 0u);
  close(a);
}

TEST_F(Sessions, PfiSettingsAccumulateAndARefusedDeployGivesBackEveryCount) {
  void* a = openSession();
  primitiveSetDoubleConfig().stagedPfi = 0;
  EXPECT_EQ(deployCommon(a, kClockA, 1, 0x01), 0);
  // Gives back the clock alone, so the next deploy gets past the clock and fails at the auxiliary
  // power instead.
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), 0);
  EXPECT_EQ(deployCommon(a, kClockA, 1, 0x02), -52005);   // AuxIo held by a already
  // The session had taken PFI in the first deploy and again in the refused one. Both counts must
  // go; removing just the latest would leave 1.
  EXPECT_EQ(board()->devicePfiCount(), 0u);
  EXPECT_EQ(deployCommon(a, kClockA, 1, 0x04), 0);
  EXPECT_EQ(board()->devicePfiCount(), 1u);
  close(a);
  EXPECT_EQ(board()->devicePfiCount(), 0u) << "the device's PFI stays held after close";
  EXPECT_EQ(board()->deviceClockCount(), 0u);
  EXPECT_EQ(board()->deviceAuxIoCount(), 0u);
}

TEST_F(Sessions, ASecondSessionsPfiBitsAreMergedWithTheStagedOnes) {
  void* a = openSession();
  void* b = openSession();
  EXPECT_EQ(deployCommon(a, kClockA, 1, 0x01), 0);
  EXPECT_EQ(deployCommon(b, kClockA, 1, 0x02), 0);
  auto* set = static_cast<PrimitiveSetDouble*>(board()->getPrimitiveSet());
  // The bits are merged, 0x01 | 0x02 = 0x03, so b's deploy does not wipe out what a staged.
  EXPECT_EQ(set->staged.pfi.value, 0x03);
  EXPECT_EQ(board()->devicePfiCount(), 2u);
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveCommonResources), 0);
  // a gives back one of each kind; the counts of 1 that remain are b's.
  EXPECT_EQ(board()->devicePfiCount(), 1u);
  EXPECT_EQ(board()->deviceClockCount(), 1u);
  EXPECT_EQ(board()->deviceAuxIoCount(), 1u);
  close(a);
  close(b);
}

TEST_F(Sessions, ADeployThePrimitivesRefuseReleasesAuxIoPfiAndClock) {
  void* a = openSession();
  primitiveSetDoubleConfig().deployCode = -52006;
  EXPECT_EQ(deployCommon(a, kClockA, 1, 1), -52006);
  // The counts are unsigned, so one sum of 0 shows that the three reservations are gone.
  EXPECT_EQ(board()->deviceClockCount() + board()->devicePfiCount() + board()->deviceAuxIoCount(),
            0u);
  close(a);
}

TEST_F(Sessions, ClosingFreesTheSingleHolderReservations) {
  // Puts the nodes straight into the session's lists instead of going through the requests, so the
  // test covers just what closing does with them.
  void* a = openSession();
  sessionOf(a)->waveformWriteList.append(board()->waveformWriteItem().node);
  sessionOf(a)->fpgaDownloadList.append(board()->fpgaDownloadItem().node);
  sessionOf(a)->channelList.append(board()->channelNodes().nodes[0]->node);
  EXPECT_FALSE(board()->waveformWriteItem().isFree());
  close(a);
  EXPECT_TRUE(board()->waveformWriteItem().isFree());
  EXPECT_TRUE(board()->fpgaDownloadItem().isFree());
  EXPECT_TRUE(board()->channelNodes().nodes[0]->isFree());
}

TEST_F(Sessions, OnlyTheBoardsNotifierTypeIsSupported) {
  void* a = openSession();
  EXPECT_EQ(createNotifier(a, 7, 1, 1), vqzorvikkbd::nVQKORA000::toKixStatus(-52002));
  EXPECT_EQ(createNotifier(a, 7, 1, 0x80000000u), 0);
  EXPECT_TRUE(sessionOf(a)->notifier.isConnected());
  // Destroying a type the session does not have answers 0 but leaves the notifier connected; the
  // type has to match for it to go.
  EXPECT_EQ(destroyNotifier(a, 1), 0);
  EXPECT_TRUE(sessionOf(a)->notifier.isConnected());
  EXPECT_EQ(destroyNotifier(a, 0x80000000u), 0);
  EXPECT_FALSE(sessionOf(a)->notifier.isConnected());
  close(a);
}

}  // namespace
}  // namespace vqtest
