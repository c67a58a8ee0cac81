#include "wyn/poller.h"

namespace wyn {

PollTimeoutHandler::~PollTimeoutHandler() {}

}  // namespace wyn
