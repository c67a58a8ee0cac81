#include "source/tamsel/ZorvikTamselErrorTranslation.h"

#include "tamselddk/tamselCodes.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

namespace {

struct Translation {
  int64_t kit;
  int64_t driver;
};

constexpr Translation kTranslations[] = {
    {tamselddk::kStatusNoDirectory, nVQKORA000::driverCode(0xbffa9023u)},
    {tamselddk::kStatusRecordNotFound, nVQKORA000::driverCode(0xbffa9025u)},
    {tamselddk::kStatusBadMagic, nVQKORA000::kStatusNotFound},
};

}  // namespace

int64_t translateTamselCode(int64_t kitCode) {
  for (const Translation& t : kTranslations) {
    if (t.kit == kitCode) return t.driver;
  }
  return nVQKORA000::kStatusInvalidForDevice;
}

nVQKORAS100::tStatus seedTamselStatus(const nVQKORAS100::tStatus& caller) {
  nVQKORAS100::tStatus kit;
  kit.merge(caller);
  return kit;
}

void applyTamselStatus(const nVQKORAS100::tStatus& kit, nVQKORAS100::tStatus& caller) {
  // A caller's warning comes back as an error too: the kit's record took it
  // over, and every non-zero code is translated.
  if (caller.isFatal() || kit.code == 0) return;
  VQ_SET_CODE(caller, translateTamselCode(kit.code));
}

}  // namespace vqzorvikkbd
