/*
 * Translates result codes between the kernel layer and the status record through one pair table,
 * searched in either direction. Zero passes straight through, and a code without a pair becomes a
 * general failure. setKixStatus feeds the translated code to a record, which decides whether to
 * keep it.
 */
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

struct tKixPair {
  int32_t kix;
  int64_t platform;
};

constexpr tKixPair kKixPairs[] = {
    {-51000, -52013}, {-51009, -52005}, {-51101, -52006}, {-51104, -52010},
    {-51106, -52031}, {-51150, -52003}, {-51152, -52018}, {-51202, -52008},
    {-51256, -52002}, {-51300, -52020}, {-51352, -52000}, {-51353, -52001},
    {-51400, -52007}, {-51401, -52024}, {-51405, -52023}, {-51409, -52019},
};

constexpr int32_t kKixUnknown = -51001;
// Time-outs go back to the kernel layer as its own time-out result.
constexpr int32_t kKixTimedOut = -51550;

}  // namespace

int64_t translateKixStatus(int32_t kixResult) {
  if (kixResult == 0) return 0;
  for (const tKixPair& pair : kKixPairs) {
    if (pair.kix == kixResult) return pair.platform;
  }
  return kStatusOSFailure;
}

int32_t toKixStatus(int64_t code) {
  if (code == 0) return 0;
  // Must precede the search: the table pairs -52007 with -51400, so a time-out would otherwise
  // leave as -51400 instead of -51550.
  if (code == kStatusTimedOut) return kKixTimedOut;
  for (const tKixPair& pair : kKixPairs) {
    if (pair.platform == code) return pair.kix;
  }
  return kKixUnknown;
}

bool setKixStatus(int32_t kixResult, nVQKORAS100::tStatus& status, const char* file,
                  uint64_t line) {
  return status.setCode(translateKixStatus(kixResult), VQ_COMPONENT, file, line);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
