/*
 * Turns the command line into one shared set of options, and that set back into text that replays
 * it. Two tables tie option names to members, and both parseOptions and commandLine walk them, so
 * a new row is parsed and replayed without further changes. Parsing has to come before anything
 * reads options(), which returns the same object that mutableOptions() lets the parser fill.
 */
#include "stressOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vqstress {

namespace {

struct Flag {
  const char* name;
  bool StressOptions::*member;
};
// Each row accepts --name to set its member and --no-name to clear it.
const Flag kFlags[] = {
    {"suspend", &StressOptions::suspend},   {"sleep", &StressOptions::sleep},
    {"stop", &StressOptions::stop},         {"reset", &StressOptions::reset},
    {"fatal", &StressOptions::fatal},       {"fatal-open-gate", &StressOptions::fatalOpenGate},
    {"child", &StressOptions::child},
    {"reload", &StressOptions::reload},     {"schedule", &StressOptions::schedule},
    {"child-quiet-after-stop", &StressOptions::childQuietAfterStop},
    {"verbose", &StressOptions::verbose},
};

struct Count {
  const char* name;
  uint32_t StressOptions::*member;
};
const Count kCounts[] = {
    {"users", &StressOptions::users},           {"user-steps", &StressOptions::userSteps},
    {"pnp-steps", &StressOptions::pnpSteps},    {"child-steps", &StressOptions::childSteps},
    {"switch-per-mille", &StressOptions::switchPerMille},
};

// Base 0 accepts decimal, hex with 0x and octal with a leading 0, so 010 is 8. Empty text and
// trailing characters, as in 12x, are refused.
bool number(const char* text, uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 0);
  return end != text && *end == '\0';
}

}  // namespace

StressOptions& mutableOptions() {
  static StressOptions o;
  return o;
}
const StressOptions& options() { return mutableOptions(); }

// Writes the seed and whatever differs from the defaults. The model comes out in decimal, which
// number reads back: 0x3A05 becomes 14853.
std::string StressOptions::commandLine() const {
  const StressOptions defaults;
  std::string line = "--seed " + std::to_string(seed);
  if (model != 0) line += " --model " + std::to_string(model);
  for (const Count& c : kCounts) {
    if (this->*c.member != defaults.*c.member) {
      line += std::string(" --") + c.name + " " + std::to_string(this->*c.member);
    }
  }
  for (const Flag& f : kFlags) {
    if (this->*f.member != defaults.*f.member) {
      line += std::string(this->*f.member ? " --" : " --no-") + f.name;
    }
  }
  return line;
}

bool parseOptions(int& argc, char** argv, StressOptions& o) {
  // Read first, so that --seed on the command line overrides it.
  if (const char* env = std::getenv("VQ_STRESS_SEED")) {
    if (!number(env, o.seed)) {
      std::fprintf(stderr, "stress: VQ_STRESS_SEED is no number: %s\n", env);
      return false;
    }
  }
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--", 2) != 0 || std::strncmp(a, "--gtest", 7) == 0) {
      rest.push_back(argv[i]);
      continue;
    }
    const char* name = a + 2;
    bool known = false;
    for (const Flag& f : kFlags) {
      if (std::strcmp(name, f.name) == 0) {
        o.*f.member = true;
        known = true;
      } else if (std::strncmp(name, "no-", 3) == 0 && std::strcmp(name + 3, f.name) == 0) {
        o.*f.member = false;
        known = true;
      }
    }
    if (known) continue;
    uint64_t value = 0;
    // Reads the next argument and moves i past it, so the loop does not take the value for an
    // argument of its own; on failure i stays put.
    auto takeValue = [&]() {
      if (i + 1 >= argc || !number(argv[i + 1], value)) {
        std::fprintf(stderr, "stress: %s needs a number\n", a);
        return false;
      }
      ++i;
      return true;
    };
    if (std::strcmp(name, "seed") == 0) {
      if (!takeValue()) return false;
      o.seed = value;
      continue;
    }
    if (std::strcmp(name, "model") == 0) {
      if (!takeValue()) return false;
      o.model = static_cast<uint16_t>(value);
      continue;
    }
    for (const Count& c : kCounts) {
      if (std::strcmp(name, c.name) == 0) {
        if (!takeValue()) return false;
        o.*c.member = static_cast<uint32_t>(value);
        known = true;
      }
    }
    if (known) continue;
    std::fprintf(stderr, "stress: unknown option %s\n", a);
    return false;
  }
  // rest has at most argc entries, so it fits in argv. The caller is left with the arguments that
  // were not stress options, in their old order.
  for (size_t i = 0; i < rest.size(); ++i) argv[i] = rest[i];
  argc = static_cast<int>(rest.size());
  return true;
}

}  // namespace vqstress
