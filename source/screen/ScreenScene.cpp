#include "screen/Screen.h"

void Screen::scene (const screen::Frame& f)
{
    const bool blinking = blinks.step (f.t, rng);
    auto in = screen::sceneInput (f, meters, blinking, reaction.has_value() ? std::optional<bool> (reaction->smile) : std::nullopt);
    if (reaction.has_value())
    {
        in.reactionText = reaction->text;
        in.reactionAge = f.t - reaction->start;
    }

    // BLOBBY in 3D when the renderer is attached and has an image; the pixel art otherwise, and
    // always in delta mode, where he is drawn see-through.
    if (f.head != screen::Head::flat && blobby3d.attached() && ! in.look.delta)
        in.head = head3D (screen::headParams (in.look).quantised(), f.head == screen::Head::pixel);

    screen::drawScene (canvas, P, in, sprite, hits);
}

std::optional<screen::HeadImage> Screen::head3D (const HeadParams& params, bool pixel)
{
    // Scales 3 and 4 share the 600 x 224 size of scale 2; the pixel head is 150 x 56 at every
    // scale.
    const int m = std::min (canvas.getScale(), 2);
    const int width = pixel ? 150 : 300 * m;
    const int height = pixel ? 56 : 112 * m;
    if (blobby3d.differs (params, width, height))
        blobby3d.publish (params, width, height);

    const bool taken = blobby3d.takeImage (headPixels, headWidth, headHeight, headVersion);
    // A width of 0 with nothing taken means no image has come yet. Otherwise the buffer's image is
    // used, and the result points into headPixels, so it holds only until that buffer changes.
    if (headWidth == 0 && ! taken)
        return std::nullopt;
    return screen::HeadImage { headPixels.data(), headPixels.size(), headWidth, headHeight, headVersion };
}
