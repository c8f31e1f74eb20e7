#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Waiting on the message thread, for the tests, the benchmarks and the tools alike. Header-only:
// the host tests build the framework with settings of their own.
namespace brask
{
namespace detail
{
    inline bool pollUntil (const std::function<bool()>& done, double seconds, const std::function<void()>& pause)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        for (;;)
        {
            if (done())
                return true;
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;
            pause();
        }
    }
} // namespace detail

// Runs the message loop in short slices until `done` holds or `seconds` have passed. `done` is
// asked once per slice, so it may take something (an image) or build a frame. True when it held.
inline bool runUntil (const std::function<bool()>& done, double seconds = 30.0)
{
    return detail::pollUntil (done, seconds, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
}

// Waits, without running the message loop, until `done` holds or `seconds` have passed: for
// another thread's work, where the message loop must not move on meanwhile (a posted size
// correction would change the window a picture is taken of). True when it held.
inline bool waitUntil (const std::function<bool()>& done, double seconds = 30.0)
{
    return detail::pollUntil (done, seconds, [] { juce::Thread::sleep (5); });
}

// Runs the message loop until every call posted to it before this one has run; false if that
// took longer than `seconds`.
inline bool runPostedCalls (double seconds = 30.0)
{
    auto ran = std::make_shared<std::atomic<bool>> (false);
    if (! juce::MessageManager::callAsync ([ran] { ran->store (true); }))
        return false;
    return runUntil ([&] { return ran->load(); }, seconds);
}
} // namespace brask
