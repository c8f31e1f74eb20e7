#pragma once

#include "EditorFace.h"
#include "screen/Screen.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plugin window: one pixel screen kept at 16:10 between 576 x 360 and 1680 x 1050.
class BraskClipperEditor : public juce::AudioProcessorEditor
{
public:
    // Keeps the 16:10 ratio whichever edge is dragged, without the screen-area limits.
    class StableConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        ~StableConstrainer() override = default;
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
    };

    // Tests and benchmarks may hand the screen a clock, a seed and a shader of their own.
    explicit BraskClipperEditor (EditorFace, screen::Options = {});

    // The sizes the editor keeps: 16:10, from the smallest to the largest.
    static constexpr double ratio = 1.6;
    static constexpr int minWidth = 576, maxWidth = 1680, minHeight = 360, maxHeight = 1050;
    // Where the page stands in an editor of this size: the widest 16:10 rectangle at the top
    // left that the height allows, no wider than the editor.
    static juce::Rectangle<int> pageArea (int width, int height);
    // Whether the editor keeps this size with the page filling it, corrected by nothing.
    static bool pageFills (int width, int height);
    ~BraskClipperEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    Screen& getScreen() noexcept { return screen; }

private:
    StableConstrainer constrainer;
    juce::ValueTree uiState;
    Screen screen;
    bool initialising = true;
    int lastWidth = 0, lastHeight = 0;
    bool resizePending = false;
    int wantedWidth = 0, wantedHeight = 0;
    int correctedWidth = 0, correctedHeight = 0;
    int correctionCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraskClipperEditor)
};
