#include "host/violations.h"

#include <cstdio>
#include <mutex>

namespace host {
namespace {

std::mutex& violationMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& violationList() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

void reportViolation(const std::string& what) {
  std::fprintf(stderr, "host: kernel-rule violation: %s\n", what.c_str());
  std::lock_guard<std::mutex> lock(violationMutex());
  violationList().push_back(what);
}

std::vector<std::string> takeViolations() {
  std::lock_guard<std::mutex> lock(violationMutex());
  std::vector<std::string> out;
  out.swap(violationList());
  return out;
}

}  // namespace host
