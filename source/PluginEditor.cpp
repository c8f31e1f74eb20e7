/*
 * Holds the plugin window at 16:10 with the page inside it. The constrainer shapes sizes while an
 * edge is dragged; resized takes whatever size arrives, lays out the page, and posts a correction
 * when the size is more than a pixel off. That correction comes back through resized, so the last
 * size, the last wrong size and a count are kept between calls. Height follows from width, and
 * only the width is saved in the UI state.
 */
#include "PluginEditor.h"

#include <cmath>

namespace
{
// Halves go to the even number in the default rounding mode: width 580 gives 362.5, so height 362.
int roundEven (double v)
{
    return (int) std::nearbyint (v);
}
} // namespace

void BraskClipperEditor::StableConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                         const juce::Rectangle<int>& limits, bool top, bool left,
                                                         bool bottom, bool right)
{
    const double aspect = getFixedAspectRatio();
    if (aspect <= 0.0)
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
        return;
    }

    const int w = bounds.getWidth(), h = bounds.getHeight();
    const bool onlyHorizontalEdge = (top || bottom) && ! (left || right);
    const bool noFlags = ! (top || left || bottom || right);
    // Width leads, unless only the top or bottom edge moves or a resize without edges changes just
    // the height. Dragging the bottom of a 960 wide window to 500 gives 800 x 500.
    int width = w;
    if (onlyHorizontalEdge || (noFlags && w == previous.getWidth() && std::abs (h - previous.getHeight()) >= 2))
        width = roundEven (h * aspect);

    // The height needs no limit of its own: widths 576 and 1680 give exactly 360 and 1050.
    width = juce::jlimit (std::max (getMinimumWidth(), 1), std::max (getMaximumWidth(), getMinimumWidth()), width);
    const int height = roundEven (width / aspect);

    // The edge opposite the dragged one stays put: x 100 and width 500 widened to 576 gives x 24,
    // with the right edge still at 600.
    const int x = left ? bounds.getX() + w - width : bounds.getX();
    const int y = top ? bounds.getY() + h - height : bounds.getY();
    bounds = { x, y, width, height };
}

BraskClipperEditor::BraskClipperEditor (EditorFace face, screen::Options options)
    : juce::AudioProcessorEditor (face.processor), uiState (face.uiState), screen (face, std::move (options))
{
    const int w = juce::jlimit (minWidth, maxWidth, (int) uiState.getProperty ("w", 960));

    screen.setVisible (true);
    addAndMakeVisible (screen);

    constrainer.setFixedAspectRatio (ratio);
    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setConstrainer (&constrainer);
    setResizable (true, true);

    // This calls resized while initialising is still set, so opening the window does not write the
    // width back.
    setSize (w, roundEven (w / ratio));
    initialising = false;
}

BraskClipperEditor::~BraskClipperEditor() = default;

// 1000 x 500 gives a page of 800 x 500, limited by height; 800 x 600 gives 800 x 500, limited by
// width.
juce::Rectangle<int> BraskClipperEditor::pageArea (int width, int height)
{
    const int c = std::min (roundEven (ratio * height), width);
    return { 0, 0, c, roundEven (c / ratio) };
}

bool BraskClipperEditor::pageFills (int width, int height)
{
    // The page then has the height the editor asks for at this width: no correction follows.
    return width >= minWidth && width <= maxWidth && pageArea (width, height) == juce::Rectangle<int> (width, height);
}

void BraskClipperEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff00002a));
}

void BraskClipperEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    // When only the height changed, it leads: 960 x 600 made 960 x 700 asks for 1120 x 700.
    int target = (W == lastWidth && H != lastHeight) ? roundEven (ratio * H) : W;
    target = juce::jlimit (minWidth, maxWidth, target);
    wantedWidth = target;
    wantedHeight = roundEven (target / ratio);

    screen.setBounds (pageArea (W, H));

    if (W > 0 && H > 0 && (std::abs (W - wantedWidth) > 1 || std::abs (H - wantedHeight) > 1))
    {
        bool post = true;
        if (W == correctedWidth && H == correctedHeight)
        {
            // A new wrong size posts and sets the count to 1; repeats post while the count was 1
            // or 2. Repeats that arrive with a correction pending are counted too.
            const int before = correctionCount++;
            post = ! resizePending && before < 3;
        }
        else
        {
            correctedWidth = W;
            correctedHeight = H;
            correctionCount = 1;
            post = ! resizePending;
        }

        if (post)
        {
            // A host that keeps forcing the same wrong size gets three corrections, then peace.
            resizePending = true;
            // Posted so that setSize does not run inside resized. The pointer turns null if the
            // editor is deleted first, and the wanted size is read when the message runs, so the
            // latest one applies.
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BraskClipperEditor> (this)]
                                             {
                                                 if (safe == nullptr)
                                                     return;
                                                 safe->resizePending = false;
                                                 if (std::abs (safe->getWidth() - safe->wantedWidth) < 2
                                                     && std::abs (safe->getHeight() - safe->wantedHeight) < 2)
                                                     return;
                                                 safe->setSize (safe->wantedWidth, safe->wantedHeight);
                                             });
        }
    }

    lastWidth = W;
    lastHeight = H;

    // A width about to be corrected is not saved.
    if (! initialising && std::abs (W - wantedWidth) <= 1)
        uiState.setProperty ("w", W, nullptr);
}
