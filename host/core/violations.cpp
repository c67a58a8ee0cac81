/*
 * Prints each reported violation to stderr at once and also collects it, under a lock, until
 * takeViolations fetches the list.
 */
#include "host/violations.h"
#include "quiet.h"

#include <cstdio>
#include <mutex>

namespace host {
namespace {

// Built on first use, so a report made during static initialisation finds it ready.
host::detail::QuietMutex& violationMutex() {
  static host::detail::QuietMutex m;
  return m;
}

std::vector<std::string>& violationList() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

void reportViolation(const std::string& what) {
  std::fprintf(stderr, "host: kernel-rule violation: %s\n", what.c_str());
  std::lock_guard<host::detail::QuietMutex> lock(violationMutex());
  violationList().push_back(what);
}

std::vector<std::string> takeViolations() {
  std::lock_guard<host::detail::QuietMutex> lock(violationMutex());
  std::vector<std::string> out;
  // Swapping empties the list in the same locked step.
  out.swap(violationList());
  return out;
}

}  // namespace host
