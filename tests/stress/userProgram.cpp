/*
 * Plays one client as a sequence of weighted random steps, drawn from a generator that depends
 * only on the run's seed and the user's index. Each step picks one of the client's open sessions,
 * builds a record, sends it through the shared StressRun and checks the call's result and the
 * status inside the out-record. User-memory buffers that a record points to live until the end of
 * the step, while sessions and the route ids learned on them carry over to later steps. When the
 * steps are used up, the client closes its sessions and counts itself as done.
 */
#include "userProgram.h"

#include <cstring>
#include <map>
#include <vector>

#include "host/userMemory.h"
#include "requestRecordTable.h"
#include "stressRun.h"
#include "vqy13k/zorvikIoctl.h"

namespace vqstress {

namespace {

using Request = vqtest::RequestRecord;

const std::vector<Request>& requests() { return vqtest::requestRecords(); }

// Returns null for a code the table lacks. The callers use the result unchecked, so a code named
// in this file must have an entry in the request table.
const Request* find(uint32_t code) {
  for (const Request& r : requests()) {
    if (r.code == code) return &r;
  }
  return nullptr;
}

// Requests a client makes with a channel (or nothing) in its record:
// reservations, engine starts and aborts, reads.
const uint32_t kDirected[] = {
    VQY13K_IOCTL_unreserveClock,        VQY13K_IOCTL_unreserveCommonResources,
    VQY13K_IOCTL_reserveChannelForSession, VQY13K_IOCTL_reserveFpgaDownload,
    VQY13K_IOCTL_unreserveFpgaDownload, VQY13K_IOCTL_reserveWgenWrite,
    VQY13K_IOCTL_unreserveWgenWrite,    VQY13K_IOCTL_reserveGeneration,
    VQY13K_IOCTL_unreserveGeneration,   VQY13K_IOCTL_tieEngineToSession,
    VQY13K_IOCTL_initiateNco,           VQY13K_IOCTL_abortNco,
    VQY13K_IOCTL_initiateFixedDAC,      VQY13K_IOCTL_abortFixedDAC,
    VQY13K_IOCTL_wgen_initiate,         VQY13K_IOCTL_wgen_abort,
    VQY13K_IOCTL_initiateFrequencyList, VQY13K_IOCTL_abortFrequencyList,
    VQY13K_IOCTL_reserveCalibration,    VQY13K_IOCTL_unreserveCalibration,
    VQY13K_IOCTL_commit,                VQY13K_IOCTL_checkHardwareStatus,
    VQY13K_IOCTL_getDeviceCapabilities, VQY13K_IOCTL_readSensorInMilliunits,
    VQY13K_IOCTL_getHardwareState,      VQY13K_IOCTL_wgen_isGenerationDone,
    VQY13K_IOCTL_getDeviceRevisions,    VQY13K_IOCTL_readClockingSettings,
};

// Values at and around powers of two, up to the signed and unsigned 32-bit limits, where size and
// index checks tend to change their answer.
const uint32_t kEdges[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 63, 64, 255, 256, 4095, 4096, 65536,
                           0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

// Seeds and targets of routes the board's topography has.
struct RouteEnds {
  // Sent as a single byte by routing(), so it must stay below 256.
  uint64_t seed;
  uint32_t target;
};
// The draws in routing() use the literal 3, so a further route is picked only when those bounds
// grow too.
const RouteEnds kRoutes[] = {{42, 230}, {88, 198}, {179, 198}};

constexpr uint32_t kNotifierType = 0x80000000u;

template <class T>
std::vector<uint8_t> bytesOf(const T& value) {
  std::vector<uint8_t> v(sizeof(T));
  std::memcpy(v.data(), &value, sizeof(T));
  return v;
}

// An answer too short for T yields a zeroed T, which for a calculated route means status 0 with no
// possibilities, so nothing is read from it.
template <class T>
T outAs(const IoctlAnswer& a) {
  T out{};
  if (a.out.size() >= sizeof(T)) std::memcpy(&out, a.out.data(), sizeof(T));
  return out;
}

class User {
 public:
  // Seed and index together fix the generator's starting state, so each user has a sequence of its
  // own that does not depend on how the threads interleave.
  User(StressRun& run, uint32_t index)
      : run_(run), rng_(run.options.seed * 0x100000001B3ull + index), index_(index) {
    name_ = "user " + std::to_string(index);
  }

  void run() {
    for (uint32_t i = 0; i < run_.options.userSteps; ++i) step();
    while (!sessions_.empty()) closeOne(sessions_.size() - 1);
    for (uint64_t b : buffers_) host::userFree(b);
    buffers_.clear();
    // Counted last, after the sessions are closed, so a user seen as done has no more calls to
    // make.
    run_.usersDone.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  struct Session {
    void* file;
    std::vector<uint32_t> routes;
    // Unique to the session across users: the index is in the high half and a running count in the
    // low half, so the first session of user 2 has 0x200000001.
    uint64_t key;
  };

  void step() {
    // The bands are 0-7 open, 8-12 close, 13-49 directed, 50-61 valid generic, 62-71 invalid
    // generic, 72-85 routing, 86-93 notifier, 94-96 settings and 97-99 reset.
    const uint32_t pick = rng_.below(100);
    if (run_.deviceDown.load(std::memory_order_relaxed)) {
      // A stopped device admits no request: the sessions go.
      while (!sessions_.empty()) closeOne(sessions_.size() - 1);
      // Idle steps still count, so the step chosen for the fatal word can be reached while the
      // device is down.
      run_.step(name_.c_str(), "idle (the device is down)");
      return;
    }
    // Without a session the step opens one whatever was drawn, so the branches below can rely on a
    // non-empty list. With three sessions held, a draw below 8 falls through to the close branch.
    if (sessions_.empty() || (pick < 8 && sessions_.size() < 3)) {
      run_.step(name_.c_str(), "open");
      openOne();
    } else if (pick < 13) {
      run_.step(name_.c_str(), "close");
      closeOne(rng_.below(static_cast<uint32_t>(sessions_.size())));
    } else if (pick < 50) {
      directed(pickSession());
    } else if (pick < 62) {
      generic(pickSession(), true);
    } else if (pick < 72) {
      generic(pickSession(), false);
    } else if (pick < 86) {
      routing(pickSession());
    } else if (pick < 94) {
      notifier(pickSession());
    } else if (pick < 97) {
      settings(pickSession());
    } else if (run_.options.reset) {
      reset(pickSession());
    }
    // The calls of this step have returned, so the buffers their records pointed to can go.
    for (uint64_t b : buffers_) host::userFree(b);
    buffers_.clear();
  }

  Session& pickSession() { return sessions_[rng_.below(static_cast<uint32_t>(sessions_.size()))]; }

  void openOne() {
    void* file = nullptr;
    const int32_t result = run_.open(file);
    run_.expectDefined(result, name_ + ": open");
    // A refused open is no failure as long as its code is defined; the user tries again at a later
    // step.
    if (result == 0 && file != nullptr) {
      sessions_.push_back(Session{file, {}, (uint64_t{index_} << 32) | ++opened_});
    }
  }

  void closeOne(size_t i) {
    run_.close(sessions_[i].file);
    sessions_.erase(sessions_.begin() + static_cast<long>(i));
  }

  // A request with exact sizes; the call must succeed (the decoder
  // refuses only sizes, addresses and unknown codes) and its status be
  // defined.
  IoctlAnswer exact(Session& s, uint32_t code, std::vector<uint8_t> in, const char* what) {
    const Request* r = find(code);
    run_.step(name_.c_str(), what);
    // Pads with zeros or cuts to the table's size, so a caller may pass an empty vector for an
    // all-zero record.
    in.resize(r->inSize);
    const IoctlAnswer a = run_.request(s.file, code, in, r->inSize, r->outSize);
    run_.expectDefined(a.result, name_ + ": the call of " + what);
    if (a.result != 0) {
      run_.fail(name_ + ": " + what + " with exact records failed: " + std::to_string(a.result));
    }
    run_.expectDefined(statusOf(a, *r), name_ + ": " + what);
    return a;
  }
  static int32_t statusOf(const IoctlAnswer& a, const Request& r) {
    int32_t status = 0;
    // An out-record too short to hold the status reads as 0, which passes as success.
    if (a.out.size() >= r.outStatus + 4) std::memcpy(&status, a.out.data() + r.outStatus, 4);
    return status;
  }

  void directed(Session& s) {
    const uint32_t code = kDirected[rng_.below(sizeof kDirected / sizeof kDirected[0])];
    const Request* r = find(code);
    std::vector<uint8_t> in(r->inSize, 0);
    if (r->inSize >= 8) {
      // A channel the board has, mostly; now and then one it has not.
      const uint32_t channel = rng_.chance(90) ? rng_.below(2) : rng_.below(16);
      std::memcpy(in.data(), &channel, 4);
    }
    exact(s, code, in, r->name);
  }

  void settings(Session& s) {
    uint8_t clocking[8];
    // All eight clocking bytes get the same value from 1 to 4. The common record carries them at
    // bytes 4 to 11, the clocking record at its start.
    const uint8_t value = static_cast<uint8_t>(1 + rng_.below(4));
    std::memset(clocking, value, sizeof clocking);
    if (rng_.chance(50)) {
      vqy13k_deployCommonSettings_in in{};
      std::memcpy(in.settings + 4, clocking, 8);
      in.settings[14] = static_cast<uint8_t>(rng_.below(2));
      in.settings[15] = static_cast<uint8_t>(rng_.below(4));
      exact(s, VQY13K_IOCTL_deployCommonSettings, bytesOf(in), "deployCommonSettings");
    } else {
      vqy13k_deployClockingSettings_in in{};
      std::memcpy(in.settings, clocking, 8);
      exact(s, VQY13K_IOCTL_deployClockingSettings, bytesOf(in), "deployClockingSettings");
    }
  }

  uint64_t userBuffer(uint64_t size) {
    const uint64_t address = host::userAlloc(size);
    // The buffer belongs to the current step, which frees it at its end; callers must not free it
    // themselves.
    buffers_.push_back(address);
    return address;
  }

  // Any request of the table: with exact sizes and words of small or edge
  // values (buffers where an address may stand), or refused by the
  // decoder: a size off, an unreadable in-record, an unwritable
  // out-record, an unknown code; or run with a seeded error, which must
  // come back as it was.
  void generic(Session& s, bool valid) {
    const std::vector<Request>& table = requests();
    const Request& r = table[rng_.below(static_cast<uint32_t>(table.size()))];
    std::vector<uint8_t> in(r.inSize, 0);
    for (uint32_t at = 0; at + 4 <= r.inSize; at += 4) {
      uint32_t word = 0;
      // Two cases in six give a word from 0 to 2, one an edge value, one a buffer address, and the
      // rest leave 0.
      switch (rng_.below(6)) {
        case 0: case 1: word = rng_.below(3); break;
        case 2: word = kEdges[rng_.below(sizeof kEdges / sizeof kEdges[0])]; break;
        case 3:
          // An address needs an aligned 8-byte slot; elsewhere the word stays 0.
          if (at % 8 == 0 && at + 8 <= r.inSize) {
            const uint64_t address = userBuffer(4096);
            std::memcpy(in.data() + at, &address, 8);
            // Together with the loop's own increment this skips the upper half of the address: one
            // written at 8 fills bytes 8 to 15 and the loop goes on at 16.
            at += 4;
            continue;
          }
          break;
        default: break;
      }
      std::memcpy(in.data() + at, &word, 4);
    }
    int32_t seeded = 0;
    if (!valid && rng_.chance(40)) seeded = -52007;
    // Written after the random words, so that no drawn value stands as an incoming error; the
    // status is 0 unless an error is seeded.
    if (r.inStatus + 4 <= r.inSize) std::memcpy(in.data() + r.inStatus, &seeded, 4);
    clampTimeout(r.code, in);
    uint32_t code = r.code;
    uint32_t inSize = r.inSize, outSize = r.outSize;
    bool badIn = false, badOut = false;
    // A seeded error travels in an otherwise exact record, since a refused call would give no
    // status to compare. The other invalid requests get one defect each.
    if (!valid && seeded == 0) {
      switch (rng_.below(5)) {
        case 0: inSize += 1 + rng_.below(8); break;
        // Small records grow instead of shrinking, so the size neither reaches 0 nor wraps below
        // it.
        case 1: outSize = outSize > 4 ? outSize - 4 : outSize + 4; break;
        case 2: badIn = true; break;
        case 3: badOut = true; break;
        default: code ^= 0x3Fu << 24; break;   // no request has this code
      }
    }
    run_.step(name_.c_str(), r.name);
    // request() allocates by the vector's length, so the bytes of an enlarged inSize must exist
    // here.
    in.resize(inSize, 0);
    const IoctlAnswer a = run_.request(s.file, code, in, inSize, outSize, badIn, badOut);
    run_.expectDefined(a.result, name_ + ": the call of " + r.name);
    const bool refused = code != r.code || inSize != r.inSize || outSize != r.outSize || badIn;
    // For these the call itself must fail; the out-record is not looked at.
    if (refused || badOut) {
      if (a.result == 0) run_.fail(name_ + ": a refused request succeeded: " + r.name);
      return;
    }
    if (a.result != 0) {
      run_.fail(name_ + ": " + r.name + " with exact records failed: " + std::to_string(a.result));
      return;
    }
    const int32_t status = statusOf(a, r);
    if (seeded < 0 && status != seeded) {
      run_.fail(name_ + ": a seeded error came back as " + std::to_string(status) + ": " + r.name);
    }
    run_.expectDefined(status, name_ + ": " + r.name);
  }

  // A time-out in milliseconds waits by reading the hardware back to
  // back: up to 100 ms covers every path.
  static void clampTimeout(uint32_t code, std::vector<uint8_t>& in) {
    uint32_t at;
    if (code == VQY13K_IOCTL_brevsync_fetchSyncMeasurement) {
      at = offsetof(vqy13k_brevsync_fetchSyncMeasurement_in, timeout);
    } else if (code == VQY13K_IOCTL_brevsync_writeBrevTimebasePeriodAdjustment) {
      at = offsetof(vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_in, timeout);
    } else {
      return;
    }
    int32_t ms;
    std::memcpy(&ms, in.data() + at, 4);
    // The unsigned remainder lies in 0 to 100 even for negative input: 4096 becomes 56 and
    // 0x80000000 becomes 34. A value of -1 passes this line and is set to 10 by the next.
    if (ms > 100 || ms < -1) ms = static_cast<int32_t>(static_cast<uint32_t>(ms) % 101);
    if (ms == -1) ms = 10;
    std::memcpy(in.data() + at, &ms, 4);
  }

  uint32_t ownRoute(Session& s) {
    // One time in ten, or when no route is known yet, an id from 0 to 7 is tried whether or not
    // this session has such a route. Ids stay in the list after a destroy, so later steps also
    // name routes that are gone.
    if (s.routes.empty() || rng_.chance(10)) return rng_.below(8);
    return s.routes[rng_.below(static_cast<uint32_t>(s.routes.size()))];
  }

  void routing(Session& s) {
    switch (rng_.below(9)) {
      case 0: case 1: {
        const RouteEnds& ends = kRoutes[rng_.below(3)];
        // A capacity of 0 asks for the calculation with no room for results; the loop below then
        // reads nothing.
        const uint32_t capacity = rng_.chance(90) ? 4 : 0;
        vqy13k_routing_calculateRoute_in in{};
        in.key = s.key;
        const uint8_t seed[12] = {static_cast<uint8_t>(ends.seed)};
        in.seedsAddress = userBuffer(sizeof seed);
        host::userWrite(in.seedsAddress, seed, sizeof seed);
        in.numSeeds = 1;
        in.terminalsAddress = userBuffer(4);
        host::userWrite(in.terminalsAddress, &ends.target, 4);
        in.numTerminals = 1;
        // Room for four entries of 20 bytes, with one entry to spare.
        in.possibilitiesAddress = userBuffer(20 * 4 + 20);
        in.capacity = capacity;
        const IoctlAnswer a =
            exact(s, VQY13K_IOCTL_routing_calculateRoute, bytesOf(in), "routing_calculateRoute");
        const auto out = outAs<vqy13k_routing_calculateRoute_out>(a);
        // The reported count may exceed the capacity, so both bound the loop. Each entry's first
        // word is kept as the route id; entry 2 starts at byte 40.
        for (uint32_t i = 0; out.status == 0 && i < out.possibilityCount && i < capacity; ++i) {
          s.routes.push_back(host::userReadAs<uint32_t>(in.possibilitiesAddress + 20 * i));
        }
        break;
      }
      case 2: {
        vqy13k_routing_reserveRoute_in in{};
        in.routeId = ownRoute(s);
        in.conflictsAddress = userBuffer(16 * 4);
        in.conflictCapacity = 4;
        exact(s, VQY13K_IOCTL_routing_reserveRoute, bytesOf(in), "routing_reserveRoute");
        break;
      }
      case 3: case 4: {
        static const uint32_t kById[] = {
            VQY13K_IOCTL_routing_programRoute, VQY13K_IOCTL_routing_unprogramRoute,
            VQY13K_IOCTL_routing_unreserveRoute, VQY13K_IOCTL_routing_destroyRoute};
        const uint32_t code = kById[rng_.below(4)];
        // One record type serves all four requests, which relies on each taking the route id at
        // the same place; exact() fits the length to the code.
        vqy13k_routing_programRoute_in in{};
        in.routeId = ownRoute(s);
        exact(s, code, bytesOf(in), find(code)->name);
        break;
      }
      case 5: {
        vqy13k_routing_getRouteTerminalPath_in in{};
        in.routeId = ownRoute(s);
        in.pathAddress = userBuffer(4 * 16);
        in.pathCapacity = 16;
        exact(s, VQY13K_IOCTL_routing_getRouteTerminalPath, bytesOf(in),
              "routing_getRouteTerminalPath");
        break;
      }
      case 6: {
        vqy13k_routing_resetTerminal_in in{};
        in.terminal = kRoutes[rng_.below(3)].target;
        exact(s, VQY13K_IOCTL_routing_resetTerminal, bytesOf(in), "routing_resetTerminal");
        break;
      }
      case 7: {
        vqy13k_routing_getTopographyName_in in{};
        in.nameAddress = userBuffer(64);
        in.nameCapacity = 64;
        exact(s, VQY13K_IOCTL_routing_getTopographyName, bytesOf(in), "routing_getTopographyName");
        break;
      }
      default:
        exact(s, VQY13K_IOCTL_routing_queryVersion, {}, "routing_queryVersion");
        break;
    }
  }

  void notifier(Session& s) {
    if (rng_.chance(55)) {
      run_.step(name_.c_str(), "create notifier");
      // Now and then a different type is sent; the answer may then be an error, but a defined one.
      const uint32_t type = rng_.chance(90) ? kNotifierType : 1;
      const int32_t result = run_.createNotifier(s.file, s.key, 40 + index_, type);
      run_.expectDefined(result, name_ + ": create notifier");
    } else {
      run_.step(name_.c_str(), "destroy notifier");
      // The program does not track whether the session has a notifier, so destroying must answer 0
      // even when there is none.
      const int32_t result = run_.destroyNotifier(s.file, kNotifierType);
      if (result != 0) run_.fail(name_ + ": destroy notifier answered " + std::to_string(result));
    }
  }

  // The reset needs the FPGA-download reservation.
  void reset(Session& s) {
    // The status of the reservation is only checked for being defined, so the reset is sent even
    // when another session holds it. The two requests count as two steps.
    exact(s, VQY13K_IOCTL_reserveFpgaDownload, {}, "reserveFpgaDownload");
    exact(s, VQY13K_IOCTL_reset, {}, "reset");
  }

  StressRun& run_;
  Rng rng_;
  uint32_t index_;
  std::string name_;
  std::vector<Session> sessions_;
  std::vector<uint64_t> buffers_;
  uint32_t opened_ = 0;
};

}  // namespace

// Runs the whole program on the calling thread and returns once its sessions are closed; run must
// outlive the call.
void runUserProgram(StressRun& run, uint32_t index) { User(run, index).run(); }

}  // namespace vqstress
