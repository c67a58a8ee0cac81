/*
 * Counts and logs the interrupt calls that reach the handlers. DMA handlers append text lines to
 * an event log that may be shared, whose mutex lets several threads add while a test takes the
 * entries.
 */
#include "driverDoubles/interruptDoubles.h"

#include <cstdio>

#include "vqkora/kix/nVQKIX_thread.h"

namespace vqtest {

bool ListHandlerDouble::isItMine() {
  ++asked;
  return mine.load();
}

void ListHandlerDouble::handleInterrupt() { ++handled; }

ListHandlerDouble::~ListHandlerDouble() {}

void EventLog::add(const std::string& entry) {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back(entry);
}

std::vector<std::string> EventLog::take() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  // Swapping under the lock hands over each entry exactly once.
  out.swap(entries_);
  return out;
}

void DmaHandlerDouble::serviceInterrupt() {
  ++services;
  serviceThread = nVQKIX100_getThreadHandle();
  if (log_ != nullptr) log_->add("service " + std::to_string(channel_));
  // Runs last, so the hook already sees the count, thread and log entry of this service. An empty
  // std::function would throw if called.
  if (onService) onService();
}

DmaHandlerDouble::~DmaHandlerDouble() {}

void DmaHandlerDouble::onInterruptWord(uint32_t word) {
  char text[40];
  // Channel 3 with word 0xBEEF gives "word 3 0000beef". The longest text has 24 characters and
  // fits.
  std::snprintf(text, sizeof text, "word %u %08x", channel_, word);
  if (log_ != nullptr) log_->add(text);
}

}  // namespace vqtest
