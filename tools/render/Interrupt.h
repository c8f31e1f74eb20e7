#pragma once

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

// Ends the process by the signal caught, as it would have ended without a handler.
[[noreturn]] void endByInterruption();
} // namespace brask
