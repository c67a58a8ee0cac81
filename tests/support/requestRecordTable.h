// Every I/O-control request's code, record sizes and where each record
// keeps its status, from the user-mode header: what programs that send any
// request with exact or wrong sizes look up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vqy13k/zorvikIoctl.h"

namespace vqtest {

struct RequestRecord {
  const char* name;
  uint32_t code;
  uint32_t inSize, outSize, inStatus, outStatus;
};

inline const std::vector<RequestRecord>& requestRecords() {
  static const std::vector<RequestRecord> all = {
#define VQ_REQUEST_RECORD(name, code, gate)                                      \
  {#name, code, sizeof(vqy13k_##name##_in), sizeof(vqy13k_##name##_out),        \
   offsetof(vqy13k_##name##_in, status), offsetof(vqy13k_##name##_out, status)},
      VQY13K_REQUESTS(VQ_REQUEST_RECORD)
#undef VQ_REQUEST_RECORD
  };
  return all;
}

}  // namespace vqtest
