#include "screen/Screen.h"

bool Screen::head3D (const HeadParams& params, bool pixel)
{
    const int s = canvas.getScale();
    const int m = std::min (s, 2);
    const int width = pixel ? 150 : 300 * m;
    const int height = pixel ? 56 : 112 * m;
    if (blobby3d.differs (params, width, height))
        blobby3d.publish (params, width, height);

    const bool taken = blobby3d.takeImage (headPixels, headWidth, headHeight, headVersion);
    if (headWidth == 0 && ! taken)
        return false;

    // Nearest neighbour onto the BLOBBY area; unchanged tiles keep their signatures.
    const juce::Rectangle<int> dest (juce::roundToInt (10.0 * s), juce::roundToInt (21.0 * s), 300 * s, 112 * s);
    canvas.blit ((juce::uint64) headVersion, headPixels.data(), headPixels.size(), headWidth, headHeight, dest);
    return true;
}

void Screen::sceneHead()
{
    // Stands in for the main scene: BLOBBY at rest, in 3D where the renderer is attached.
    const auto mode = (setting ("eco") == "ON" || blobby3d.failed()) ? juce::String ("2D") : setting ("head");
    if (mode == "2D" || ! blobby3d.attached() || blobby3d.failed() || val ("delta") > 0.5f)
        return;

    const bool on = val ("on") > 0.5f;
    HeadParams p;
    p.H = 42.0f / 20.0f;
    p.W = 24.0f / 20.0f;
    p.mo = 0.0f;
    p.blink = 0.0f;
    p.happy = on ? 1.0f : 0.0f;
    p.strain = 0.0f;
    p.sleep = on ? 0.0f : 1.0f;
    p.ya = 0.0f;
    p.pb = 0.1f;
    p.gaze = 0.0f;
    head3D (p.quantised(), mode == "PIXEL");
}
