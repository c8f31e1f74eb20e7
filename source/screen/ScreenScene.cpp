#include "screen/Screen.h"

using screen::Id;

void Screen::scene (const screen::Frame& f)
{
    const double t = f.t;
    const bool on = val ("on") > 0.5f;
    const bool delta = val ("delta") > 0.5f;
    meters.sample (t, face.telemetry, juce::Time::getMillisecondCounter(), on, f.settings.eco);
    const bool blinking = blinks.step (t, rng);

    screen::SceneInput in;
    in.look = screen::look (meters, t, on, delta, f.pointer.position.x, blinking,
                            reaction.has_value() ? std::optional<bool> (reaction->smile) : std::nullopt);
    in.meters = &meters;
    in.t = t;
    std::optional<float> ceilingDb;
    if (auto* raw = face.parameters.getRawParameterValue ("ceiling"))
        ceilingDb = raw->load();
    in.ceilingGain = screen::ceilingGain (ceilingDb);
    if (auto* param = face.parameters.getParameter ("ceiling"))
        in.ceilingText = param->getCurrentValueAsText();
    in.panelHot = f.hot (static_cast<int> (Id::scene));
    in.pressHot = f.hot (static_cast<int> (Id::press));
    if (reaction.has_value())
    {
        in.reactionText = reaction->text;
        in.reactionAge = t - reaction->start;
    }

    // BLOBBY in 3D when the renderer is attached and has an image; the pixel art otherwise, and
    // always in delta mode, where he is drawn see-through.
    if (f.head != screen::Head::flat && blobby3d.attached() && ! delta)
        in.head = head3D (screen::headParams (in.look).quantised(), f.head == screen::Head::pixel);

    screen::drawScene (canvas, P, in, sprite, hits);
}

std::optional<screen::HeadImage> Screen::head3D (const HeadParams& params, bool pixel)
{
    const int m = std::min (canvas.getScale(), 2);
    const int width = pixel ? 150 : 300 * m;
    const int height = pixel ? 56 : 112 * m;
    if (blobby3d.differs (params, width, height))
        blobby3d.publish (params, width, height);

    const bool taken = blobby3d.takeImage (headPixels, headWidth, headHeight, headVersion);
    if (headWidth == 0 && ! taken)
        return std::nullopt;
    return screen::HeadImage { headPixels.data(), headPixels.size(), headWidth, headHeight, headVersion };
}
