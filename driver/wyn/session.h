// Session validity: a session checks before each use whether it still
// belongs to the device's current incarnation.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace wyn {

class InvalidatableSession {
 public:
  explicit InvalidatableSession(int32_t code) : invalidCode(code) {}
  virtual ~InvalidatableSession();
  virtual bool isValid() const = 0;

  // True when valid; otherwise stores the invalid code.
  bool check(nVQKORAS100::tStatus& status) const;

  int32_t invalidCode;
};

// Valid while the device's reset counter still holds the value it had at
// construction or at the last revalidation.
class ResetCountedSession : public InvalidatableSession {
 public:
  ResetCountedSession(const uint32_t* counter, int32_t invalidCode);
  ~ResetCountedSession() override;
  bool isValid() const override;
  virtual void revalidate();

  const uint32_t* counter;
  uint32_t snapshot;

 private:
  uint32_t readCounter() const;
};

}  // namespace wyn
