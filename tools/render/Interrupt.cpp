#include "render/Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <pthread.h>

namespace brask
{
namespace
{
std::atomic<int> caught { 0 };
static_assert (std::atomic<int>::is_always_lock_free);

extern "C" void onSignal (int signal)
{
    int none = 0;
    caught.compare_exchange_strong (none, signal);
}

constexpr int signals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };
} // namespace

void catchInterruptions()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    // No SA_RESTART: a write to a pipe or an open of a named pipe that waits for its reader
    // returns EINTR instead of waiting on.
    action.sa_flags = 0;
    for (int s : signals)
        sigaction (s, &action, nullptr);
}

SignalsHeld::SignalsHeld()
{
    sigset_t held;
    sigemptyset (&held);
    for (int s : signals)
        sigaddset (&held, s);
    pthread_sigmask (SIG_BLOCK, &held, &previous);
}

SignalsHeld::~SignalsHeld()
{
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

int interruption() noexcept
{
    return caught.load (std::memory_order_relaxed);
}

void checkInterruption()
{
    if (const int s = interruption(); s != 0)
        throw Interrupted { s };
}

void endByInterruption()
{
    const int s = interruption();
    std::signal (s, SIG_DFL);
    std::raise (s);
    std::_Exit (128 + s);
}
} // namespace brask
