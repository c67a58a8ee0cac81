// A request's in- and out-records as the decoder hands them over: byte
// arrays of the record's size, copied field-exact into and out of their
// record types.
#pragma once
#include <stdint.h>
#include <string.h>

namespace vqzorvikkbd {

template <class Record>
Record recordAt(const uint8_t* bytes) {
  Record r;
  memcpy(&r, bytes, sizeof r);
  return r;
}

template <class Record>
void storeRecord(uint8_t* bytes, const Record& r) {
  memcpy(bytes, &r, sizeof r);
}

}  // namespace vqzorvikkbd
