// Every test fails when the stand-in layers saw a kernel-rule violation
// during it.
#include <gtest/gtest.h>

#include "host/faults.h"
#include "host/trace.h"
#include "host/violations.h"

namespace {

class ViolationListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    // Discards reports left from before this test, so that they are not charged to it.
    host::takeViolations();
    host::disarmAllFaults();
    host::setTraceFilters({});
    host::setTraceCapacity(0);
  }
  void OnTestEnd(const testing::TestInfo&) override {
    host::disarmAllFaults();
    for (const std::string& v : host::takeViolations()) {
      ADD_FAILURE() << "kernel-rule violation: " << v;
    }
  }
};

struct Registrar {
  // Append hands the listener to gtest, which deletes it.
  Registrar() { testing::UnitTest::GetInstance()->listeners().Append(new ViolationListener); }
};
// Constructed during static initialisation, so the listener is registered before main starts the
// tests.
Registrar gRegistrar;

}  // namespace
