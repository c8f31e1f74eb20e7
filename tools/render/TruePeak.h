#pragma once

#include "dsp/Halfband.h"

namespace brask
{
// The largest absolute value of a signal 4x oversampled, as loudness meters measure true peak.
class TruePeak
{
public:
    void push (float x) noexcept;
    // Pushes enough silence to bring out what is still inside the filters.
    void flush() noexcept;
    float peak() const noexcept { return maximum; }

private:
    kx::Halfband<127> first;
    kx::Halfband<31> second;
    float maximum = 0.0f;
};
} // namespace brask
