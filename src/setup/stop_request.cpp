// stop_request.cpp -- noting stop requests: the handler runs where only a
// flag may be set (a signal handler, Windows' console thread).
#include "setup/stop_request.h"

#include <atomic>

#include "platform/platform.h"

namespace bootnest::setup {

namespace {

// The request's number plus one; 0 while none came. Lock-free, so that a
// signal handler may set it.
std::atomic<long> requested{0};
static_assert(std::atomic<long>::is_always_lock_free, "a signal handler sets the flag");

void OnStop(int number) {
    long expected = 0;
    requested.compare_exchange_strong(expected, static_cast<long>(number) + 1);
}

}  // namespace

void CatchStopRequests() {
    requested.store(0);
    platform::CatchStopRequests(OnStop);
}

void ReleaseStopRequests() { platform::ReleaseStopRequests(); }

std::string StopRequested() {
    long number = requested.load();
    return number ? platform::StopRequestName(static_cast<int>(number - 1)) : std::string();
}

}  // namespace bootnest::setup
