#pragma once

#include <csignal>

namespace brask
{
// SIGINT, SIGTERM, SIGHUP and SIGPIPE only raise a flag: the render loops check it and unwind,
// which removes their temporary files; the program then ends by the same signal.
struct Interrupted
{
    int signal;
};

// Installs the handlers (once, in the program; tests that run the renderer in their own process
// do without).
void catchInterruptions();

// The signal caught, or 0.
int interruption() noexcept;

// Throws Interrupted once a signal has been caught.
void checkInterruption();

// While alive, holds the interruption signals back from the calling thread; a thread started
// meanwhile inherits that, so that the signals go to the threads that check for them (where a
// blocking call they interrupt returns).
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld (const SignalsHeld&) = delete;
    SignalsHeld& operator= (const SignalsHeld&) = delete;

private:
    sigset_t previous;
};

// Ends the process by the signal caught, as it would have ended without a handler.
[[noreturn]] void endByInterruption();
} // namespace brask
