// The generation, waveform and synchronisation requests' work once the
// board device has opened its gate and fetched the engine host: what each
// request adds to the host's call (user copies with their bounds checked
// before anything is allocated, the settle wait of the starts, the
// running-engine check of the aborts, zeroed results on failure).
#pragma once
#include <stdint.h>

#include "source/hxfpga/ZorvikHXFpga.h"
#include "source/utilities/SettlingTimer.h"
#include "vqkora/memory/tUserBuffer.h"

namespace vqzorvikkbd {

// entryCount u32 words at tableAddress; above the longest table the engine
// takes: -52005, nothing allocated; a failed copy: its code, engine not called.
void deployNcoBufferRequest(const nVQKORA000::tEventDescriptor* ed, ZorvikHXFpga& host,
                            uint32_t channel, uint64_t tableAddress, uint64_t entryCount,
                            nVQKORAS100::tStatus& status);

// entryCount 64-byte entries, each preset to the defaults before the copy;
// a channel without a list first (0xbffa40bc), then a count outside 1 to
// 1024: -52005, nothing allocated.
void deployFrequencyListDataRequest(const nVQKORA000::tEventDescriptor* ed, ZorvikHXFpga& host,
                                    uint32_t channel, uint64_t entriesAddress, uint64_t entryCount,
                                    uint32_t listControl, nVQKORAS100::tStatus& status);

// Types 0 to 3: waits for the settle deadline, then starts for the session.
void initiateEngineRequest(SettlingTimer& timer, ZorvikHXFpga& host, uint32_t type,
                           uint64_t session, uint32_t channel, nVQKORAS100::tStatus& status);

// Stops only what this session runs of this type on the channel.
void abortEngineRequest(ZorvikHXFpga& host, uint32_t type, uint64_t session, uint32_t channel,
                        nVQKORAS100::tStatus& status);

// Triggers 0 to 4; above: -52005.
void sendSoftwareTriggerRequest(ZorvikHXFpga& host, uint32_t channel, uint32_t trigger,
                                nVQKORAS100::tStatus& status);

// The waveform commit, then (only after it succeeded) the channel's
// calculation.
void wgenCommitRequest(ZorvikHXFpga& host, uint32_t channel, bool force,
                       nVQKORAS100::tStatus& status);

// configurationLow becomes bits 0-31, configurationHigh bits 32-63.
void configureBrevRequest(ZorvikHXFpga& host, uint32_t index, uint32_t configurationLow,
                          uint32_t configurationHigh, nVQKORAS100::tStatus& status);

// The three results, all zero unless the fetch succeeded.
void fetchSyncMeasurementRequest(ZorvikHXFpga& host, uint32_t index, int32_t timeoutMs,
                                 ::vqzorvikkbdtypes::tFixedPointValue* first,
                                 ::vqzorvikkbdtypes::tFixedPointValue* second, uint64_t* third,
                                 nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
