#pragma once

#include "screen/Screen.h"
#include "screen/scene/Sprite.h"

#include <optional>
#include <vector>

namespace screen
{
// What one frame of the scene shows, gathered from the parameters, the meters and the pointer.
struct SceneInput
{
    Look look;
    const Meters* meters = nullptr;
    float ceilingGain = 1.0f;   // the ceiling as a gain, at least 0.01
    juce::String ceilingText;   // the ceiling's value text
    bool pressHot = false;      // the press is hovered or dragged
    std::optional<juce::String> reactionText;
    double reactionAge = 0.0;
    double t = 0.0;
};

// The scene inside its panel frame, in painter's order; appends the press's Hit (10).
void drawScene (px::Canvas&, const Screen::Palette&, const SceneInput&, Sprite&, std::vector<Screen::Hit>&);
// The same in two halves, for a BLOBBY drawn by someone else in between: the panel and the
// traces, then the press, the letters, the readout, the reaction and the meter strip.
void drawSceneBack (px::Canvas&, const Screen::Palette&, const SceneInput&);
void drawSceneFront (px::Canvas&, const Screen::Palette&, const SceneInput&, std::vector<Screen::Hit>&);

// The ceiling in dB as the gain the traces are scaled to.
float ceilingGain (std::optional<float> ceilingDb);

juce::uint32 mix (juce::uint32 a, juce::uint32 b, double f);
} // namespace screen
