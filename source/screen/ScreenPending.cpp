// Calls whose real bodies arrive with the main scene, the presets, the update check and the
// 3D head; until then they keep the page usable and do nothing visible.
#include "screen/Screen.h"

void Screen::scene (double t)
{
    pan (6, 21, 308, 118, 'k', 9);
    canvas.rect (6.5f, 21.5f, 307, 117, P.c[0]);
    const float px = 1.0f / (float) canvas.getScale();
    for (int x = 11; x <= 311; x += 10)
        canvas.rect ((float) x, 22, px, 116, P.c[1]);
    for (int y = 26; y <= 136; y += 10)
        canvas.rect (7, (float) y, 306, px, P.c[1]);

    // BLOBBY at rest: the top of his head is at y 47, the press just above it.
    constexpr float top = 47.0f, pressY = top - 1.5f;
    if (reaction.has_value())
    {
        const auto age = (float) (t - reaction->start);
        canvas.text (reaction->text, 160 - (float) canvas.tw (reaction->text) / 2, top - 16 - 6 * age / 1.3f, 0xFFFFFFFF);
    }
    hits.push_back ({ 10, 6, pressY - 6, 308, 10 });
}

void Screen::switchAB (bool) {}

void Screen::savePreset() {}

juce::StringArray Screen::presetNames() const
{
    return {};
}

void Screen::loadPreset (int) {}

std::pair<juce::String, juce::String> Screen::available() const
{
    return {};
}

bool Screen::headFailed() const
{
    return false;
}
