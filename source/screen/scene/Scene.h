#pragma once

#include "screen/Frame.h"
#include "screen/Hit.h"
#include "screen/Palette.h"
#include "screen/scene/SceneValues.h"
#include "screen/scene/Sprite.h"

#include <optional>
#include <vector>

namespace px
{
class Canvas;
}

namespace screen
{
// The 3D head's newest image as the scene shows it: RGBA, rows bottom-up.
struct HeadImage
{
    const juce::uint8* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    juce::int64 version = 0;
};

// What one frame of the scene shows, gathered from the frame's parameters, the meters and the pointer.
struct SceneInput
{
    Look look;
    const Meters* meters = nullptr;
    float ceilingGain = 1.0f; // the ceiling as a gain, at least 0.01
    juce::String ceilingText; // the ceiling's value text
    bool panelHot = false;    // the scene panel is hovered
    bool pressHot = false;    // the press is hovered or dragged
    std::optional<juce::String> reactionText;
    double reactionAge = 0.0;
    double t = 0.0;
    // BLOBBY as the 3D head shows him; the pixel art while there is no image.
    std::optional<HeadImage> head;
};

// The scene in painter's order: its panel (Hit 9), the traces, BLOBBY, the press (Hit 10), the
// sleep letters, the readout, the reaction and the meter strip.
void drawScene (px::Canvas&, const Palette&, const SceneInput&, Sprite&, std::vector<Hit>&);

// The scene's input from the frame alone (the parameters, the time, the pointer), the meters
// as sampled for it and BLOBBY's blink; reactionSmile is set while a reaction shows. The
// reaction's text and the head's image are the screen's to add.
SceneInput sceneInput (const Frame&, const Meters&, bool blinking, std::optional<bool> reactionSmile);

// The ceiling in dB as the gain the traces are scaled to.
float ceilingGain (float ceilingDb);

juce::uint32 mix (juce::uint32 a, juce::uint32 b, double f);
} // namespace screen
