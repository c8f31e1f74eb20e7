/*
 * Tracks the largest absolute level of a signal after two interpolation stages, each doubling the
 * rate, so one sample becomes four.
 */
#include "render/TruePeak.h"

#include <cmath>

namespace brask
{
void TruePeak::push (float x) noexcept
{
    float a, b, u[4];
    first.interpolate (x, a, b);
    second.interpolate (a, u[0], u[1]);
    second.interpolate (b, u[2], u[3]);
    for (float v : u)
        maximum = std::max (maximum, std::abs (v));
}

void TruePeak::flush() noexcept
{
    for (int i = 0; i < kx::Halfband<127>::numTaps; ++i)
        push (0.0f);
}
} // namespace brask
