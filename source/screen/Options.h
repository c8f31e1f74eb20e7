#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace screen
{
// What a screen may be handed instead of its own sources: a clock, the seed of the dice that
// time BLOBBY's blinks and pick his reactions, and the 3D head's fragment shader. Tests and
// benchmarks pass their own, so the page changes only when they say.
struct Options
{
    // Seconds; the framework's high-resolution clock when empty.
    std::function<double()> clock;
    // A random seed when empty.
    std::optional<juce::int64> seed;
    // The shader source of the head's look; the built-in one when empty.
    juce::String headShader;
};
} // namespace screen
