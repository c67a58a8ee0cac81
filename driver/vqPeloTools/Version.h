// Version numbers of register maps: packed form, text forms, ordering.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqpelotools {

enum : int64_t {
  kStatusVersionIncompatible = -240000,   // older than the oldest compatible version
  kStatusVersionMalformed = -240008,
  kStatusVersionNotSupported = -240022,   // a version asked of an unversioned map
  kStatusVersionRequired = -240023,       // a versioned map asked for without one
  kStatusVersionOutOfRange = -240026,
  kStatusVersionNewer = 240000,           // warning: newer than the map; still served
};

enum : uint32_t {
  kPhaseDevelopment = 0,
  kPhaseAlpha = 1,
  kPhaseBeta = 2,
  kPhaseFinal = 3,
};

class Version {
 public:
  static constexpr uint32_t kLongBuildThreshold = 0x4000;
  static constexpr uint64_t kTextSize = 32;

  // The zero version: no version given.
  constexpr Version() : mPacked(0), mLongBuild(0) {}
  // -240026 and nothing stored when a component is out of range.
  Version(uint32_t major, uint32_t minor, uint32_t update, uint32_t phase, uint32_t build,
          nVQKORAS100::tStatus& status);
  ~Version() = default;

  // Dotted ("21.8.0f113") or compact ("100d5") text; null or empty is the
  // zero version. Errors leave the zero version.
  static void parse(Version& out, const char* text, nVQKORAS100::tStatus& status);
  // "%u.%u.%u%c%u", cut to the 32-byte buffer.
  void toString(char* buffer, nVQKORAS100::tStatus& status) const;

  bool operator==(const Version& other) const {
    return mPacked == other.mPacked && mLongBuild == other.mLongBuild;
  }
  bool operator!=(const Version& other) const { return !(*this == other); }
  // Packed words first, so a build of 16384 or more orders below the same
  // version with any smaller non-zero build.
  bool operator<(const Version& other) const {
    return mPacked != other.mPacked ? mPacked < other.mPacked : mLongBuild < other.mLongBuild;
  }
  bool operator>(const Version& other) const { return other < *this; }

  uint32_t getMajor() const { return mPacked >> 24; }
  uint32_t getMinor() const { return (mPacked >> 20) & 0xF; }
  uint32_t getUpdate() const { return (mPacked >> 16) & 0xF; }
  uint32_t getPhase() const { return (mPacked >> 14) & 0x3; }
  uint32_t getBuild() const { return mLongBuild != 0 ? mLongBuild : (mPacked & 0x3FFF); }
  uint32_t getPacked() const { return mPacked; }
  uint32_t getLongBuild() const { return mLongBuild; }
  bool isZero() const { return mPacked == 0 && mLongBuild == 0; }

  // The one zero version the comparisons use.
  static const Version& zero();

 private:
  uint32_t mPacked;
  uint32_t mLongBuild;
};

// 'd' 0, 'a' 1, 'b' 2, 'f' 3; anything else -240008 and 0.
uint32_t phaseFromLetter(char letter, nVQKORAS100::tStatus& status);
char letterFromPhase(uint32_t phase, nVQKORAS100::tStatus& status);

}  // namespace vqpelotools
