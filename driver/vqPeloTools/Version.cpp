/*
 * Turns version text into a packed word plus an overflow word for large builds, and back into
 * text. parse picks the dotted or compact form, reads the numbers into 64-bit values, checks their
 * ranges and leaves the packing to the constructor. Phase letters go through one pair of functions
 * in both directions, so those two must stay each other's inverse.
 */
#include "vqPeloTools/Version.h"

#include "vqkora/cppRuntime/formatString.h"

namespace vqpelotools {
namespace {

// Constant-initialised: valid before the entry runs and needs no exit step.
constinit const Version gZeroVersion;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One or more digits; saturates far above any valid component so that an
// over-long number is reported as out of range, not wrapped.
bool readNumber(const char*& p, uint64_t& value) {
  if (!isDigit(*p)) return false;
  value = 0;
  while (isDigit(*p)) {
    // Stopping at 2^32 or above keeps the product within 64 bits, while the remaining digits are
    // still consumed so the caller finds the phase letter.
    if (value < 0x100000000ull) value = value * 10 + static_cast<uint64_t>(*p - '0');
    ++p;
  }
  return true;
}

void malformed(nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusVersionMalformed);
}

}  // namespace

const Version& Version::zero() { return gZeroVersion; }

Version::Version(uint32_t major, uint32_t minor, uint32_t update, uint32_t phase,
                 uint32_t build, nVQKORAS100::tStatus& status)
    : mPacked(0), mLongBuild(0) {
  if (status.isFatal()) return;
  if (major > 255 || minor > 15 || update > 15 || phase > 3) {
    VQ_SET_CODE(status, kStatusVersionOutOfRange);
    return;
  }
  mPacked = (major << 24) | (minor << 20) | (update << 16) | (phase << 14);
  // The low 14 bits hold builds up to 16383, so 21.8.0f113 packs to 0x1580C071. A larger build
  // leaves those bits 0 and goes whole into mLongBuild, which getBuild prefers when it is
  // non-zero.
  if (build < kLongBuildThreshold) {
    mPacked |= build;
  } else {
    mLongBuild = build;
  }
}

void Version::parse(Version& out, const char* text, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  out = Version();
  if (text == nullptr || text[0] == '\0') return;

  bool dotted = text[0] == '.';
  uint64_t length = 0;
  for (const char* p = text; *p != '\0'; ++p, ++length) {
    if (*p == '.') dotted = true;
  }

  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t update = 0;
  const char* p = text;
  if (!dotted) {
    // The shortest compact text is three digits, a letter and one build digit; "100d5" gives 1, 0,
    // 0, so each component is limited to 0 to 9.
    if (length < 5 || !isDigit(text[0]) || !isDigit(text[1]) || !isDigit(text[2])) {
      malformed(status);
      return;
    }
    major = static_cast<uint64_t>(text[0] - '0');
    minor = static_cast<uint64_t>(text[1] - '0');
    update = static_cast<uint64_t>(text[2] - '0');
    p = text + 3;
  } else {
    // Short-circuiting ends the chain at the first mismatch, so nothing is read beyond the
    // terminator.
    if (!readNumber(p, major) || *p++ != '.' || !readNumber(p, minor) || *p++ != '.' ||
        !readNumber(p, update)) {
      malformed(status);
      return;
    }
  }

  nVQKORAS100::tStatus phaseStatus;
  // Text that ends here yields the terminator, which is no phase letter, so the increment below
  // cannot step past the end.
  const uint32_t phase = phaseFromLetter(*p, phaseStatus);
  if (phaseStatus.isFatal()) {
    malformed(status);
    return;
  }
  ++p;
  uint64_t build = 0;
  if (!readNumber(p, build) || *p != '\0') {
    malformed(status);
    return;
  }
  // Must precede the narrowing casts: a build of 4294967296 would otherwise become 0 and be
  // accepted.
  if (major > 255 || minor > 15 || update > 15 || build > 0xFFFFFFFFull) {
    VQ_SET_CODE(status, kStatusVersionOutOfRange);
    return;
  }
  out = Version(static_cast<uint32_t>(major), static_cast<uint32_t>(minor),
                static_cast<uint32_t>(update), phase, static_cast<uint32_t>(build), status);
}

void Version::toString(char* buffer, nVQKORAS100::tStatus& status) const {
  if (status.isFatal() || buffer == nullptr) return;
  // getPhase yields only 0 to 3, so this local status never receives an error.
  nVQKORAS100::tStatus letterStatus;
  const char letter = letterFromPhase(getPhase(), letterStatus);
  vqzorvikkbd::nVQKORA000::formatStringBounded(buffer, kTextSize, "%u.%u.%u%c%u", getMajor(),
                                               getMinor(), getUpdate(), letter, getBuild());
}

uint32_t phaseFromLetter(char letter, nVQKORAS100::tStatus& status) {
  switch (letter) {
    case 'd': return kPhaseDevelopment;
    case 'a': return kPhaseAlpha;
    case 'b': return kPhaseBeta;
    case 'f': return kPhaseFinal;
    default:
      VQ_SET_CODE(status, kStatusVersionMalformed);
      return 0;
  }
}

char letterFromPhase(uint32_t phase, nVQKORAS100::tStatus& status) {
  static constexpr char kLetters[4] = {'d', 'a', 'b', 'f'};
  if (phase > 3) {
    VQ_SET_CODE(status, kStatusVersionMalformed);
    return 0;
  }
  return kLetters[phase];
}

}  // namespace vqpelotools
