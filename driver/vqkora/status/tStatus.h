// The status record every fallible operation reports through.
#pragma once
#include <stdint.h>

namespace nVQKORAS100 {

class tStatus {
 public:
  static constexpr uint64_t kShortSize = 16;
  static constexpr uint64_t kFullSize = 216;
  static constexpr uint64_t kComponentSize = 10;
  static constexpr uint64_t kFileSize = 101;
  static constexpr uint64_t kStackDepth = 10;

  // Short form by default: carries the code only.
  explicit tStatus(uint64_t size = kShortSize);

  bool setCode(int64_t newCode, const char* component, const char* file, uint64_t line);
  bool merge(const tStatus& other);
  // Text form; characters written, or -1 when the buffer is too small.
  int64_t print(char* buffer, uint64_t bufferSize) const;

  bool isFatal() const { return code < 0; }
  bool isNotFatal() const { return code >= 0; }
  bool isWarning() const { return code > 0; }
  bool isFull() const { return structSize >= kFullSize; }
  int64_t getCode() const { return code; }

  uint64_t structSize;
  int64_t code;
  // The fields below exist only in the full form; a short record's owner
  // provides 16 bytes, so they must not be touched then.
  char component[kComponentSize];
  char file[kFileSize];
  uint64_t line;
  uint64_t stack[kStackDepth];
};

static_assert(sizeof(tStatus) == tStatus::kFullSize, "full status record is 216 bytes");

// A full record with its origin fields.
class tFullStatus : public tStatus {
 public:
  tFullStatus() : tStatus(kFullSize) {}
};

}  // namespace nVQKORAS100

// Every component of this system reports as "vqy13k".
#define VQ_COMPONENT "vqy13k"
#define VQ_SET_CODE(status, newCode) \
  (status).setCode((newCode), VQ_COMPONENT, __FILE__, __LINE__)
