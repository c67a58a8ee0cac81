/*
 * Keeps the first, most severe result of a chain of operations, with its origin when the record is
 * full. Codes enter through setCode, directly or by way of merge, which adds the other record's
 * stack trace. The size given at construction decides whether anything past the code may be
 * touched, so each method tests it before using those fields. print turns the result into text.
 */
#include "vqkora/status/tStatus.h"

#include "vqkora/cppRuntime/formatString.h"

namespace nVQKORAS100 {
namespace {

// Copies at most `size` bytes of `text`, zero-fills the rest of the field.
void copyField(char* field, uint64_t size, const char* text) {
  uint64_t i = 0;
  if (text != nullptr) {
    for (; i < size && text[i] != '\0'; ++i) field[i] = text[i];
  }
  // No terminator is written when the text fills the field, so callers set the last byte
  // themselves.
  for (; i < size; ++i) field[i] = '\0';
}

uint64_t textLength(const char* text) {
  uint64_t n = 0;
  if (text != nullptr) {
    while (text[n] != '\0') ++n;
  }
  return n;
}

}  // namespace

tStatus::tStatus(uint64_t size) : structSize(size), code(0) {
  if (size >= kFullSize) {
    component[0] = '\0';
    file[0] = '\0';
    line = 0;
    stack[0] = 0;
  }
}

bool tStatus::setCode(int64_t newCode, const char* newComponent, const char* newFile,
                      uint64_t newLine) {
  // Severity only rises: success gives way to a warning or an error, a warning only to an error,
  // and an error to nothing. With -52007 stored, a later -52000 is refused and the origin fields
  // stay as they were.
  if (code == 0) {
    if (newCode == 0) return false;
  } else if (code > 0) {
    if (newCode >= 0) return false;
  } else {
    return false;
  }
  code = newCode;
  if (structSize < kFullSize) return true;

  copyField(component, kComponentSize, newComponent);
  component[kComponentSize - 1] = '\0';

  const uint64_t length = textLength(newFile);
  // A path of 100 characters still fits whole. One of 120 keeps characters 0 to 48 and 71 to 119,
  // which with the two dots makes 100 plus the terminator.
  if (length > kFileSize - 1) {
    // Keep both ends of an over-long path: 49 + ".." + 49 characters.
    constexpr uint64_t kHalf = 49;
    for (uint64_t i = 0; i < kHalf; ++i) file[i] = newFile[i];
    file[kHalf] = '.';
    file[kHalf + 1] = '.';
    for (uint64_t i = 0; i < kHalf; ++i) file[kHalf + 2 + i] = newFile[length - kHalf + i];
    file[kFileSize - 1] = '\0';
  } else {
    copyField(file, kFileSize, newFile);
    file[kFileSize - 1] = '\0';
  }
  line = newLine;
  stack[0] = 0;
  return true;
}

bool tStatus::merge(const tStatus& other) {
  const bool otherFull = other.isFull();
  const bool stored = setCode(other.code, otherFull ? other.component : "",
                              otherFull ? other.file : "", otherFull ? other.line : 0);
  // Copy the trace only after setCode accepted the code, because setCode empties the stack. The
  // zero that ends a trace is copied too; a trace of ten entries has none and ends at the array
  // bound.
  if (stored && otherFull && isFull()) {
    for (uint64_t i = 0; i < kStackDepth; ++i) {
      stack[i] = other.stack[i];
      if (other.stack[i] == 0) break;
    }
  }
  return stored;
}

int64_t tStatus::print(char* buffer, uint64_t bufferSize) const {
  using vqzorvikkbd::nVQKORA000::formatStringBounded;
  int64_t count = formatStringBounded(buffer, bufferSize, "\ntStatus contents:\n\tcode = %ld\n",
                                      static_cast<long>(code));
  if (!isFull() || code == 0) {
    return (count >= 0 && static_cast<uint64_t>(count) < bufferSize) ? count : -1;
  }
  if (count <= 0 || static_cast<uint64_t>(count) >= bufferSize) return -1;
  count += formatStringBounded(
      buffer + count, bufferSize - static_cast<uint64_t>(count),
      "\tcomponent name = %s\n\tfile name: %s\n\tline number = %lu\n\tstack trace:\n",
      component, file, static_cast<unsigned long>(line));
  for (uint64_t i = 0; i < kStackDepth; ++i) {
    // Check before subtracting: the remaining size is unsigned and would wrap to a huge value once
    // count passed bufferSize.
    if (count <= 0 || static_cast<uint64_t>(count) >= bufferSize) return -1;
    count += formatStringBounded(buffer + count, bufferSize - static_cast<uint64_t>(count),
                                 "\t\t0x%016lx\n", static_cast<unsigned long>(stack[i]));
    if (stack[i] == 0) break;
  }
  return (count >= 0 && static_cast<uint64_t>(count) < bufferSize) ? count : -1;
}

}  // namespace nVQKORAS100
