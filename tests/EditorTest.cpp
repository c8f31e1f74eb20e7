#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "common/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
// Runs the size corrections the editor has posted.
void settle()
{
    ASSERT_TRUE (brask::runPostedCalls());
}

juce::Colour pixelAt (juce::Component& c, int x, int y)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
}
} // namespace

TEST (Editor, OpensAtTheStoredWidthClampedTo16By10Limits)
{
    const std::pair<juce::var, juce::Point<int>> cases[] = {
        { juce::var(), { 960, 600 } },
        { 2000, { 1680, 1050 } },
        { 100, { 576, 360 } },
        { 1200, { 1200, 750 } },
        { "wide", { 576, 360 } },
    };
    for (const auto& [stored, size] : cases)
    {
        BraskClipperProcessor p;
        if (! stored.isVoid())
            p.uiTree().setProperty ("w", stored, nullptr);
        BraskClipperEditor e (p.face());
        settle();
        EXPECT_EQ (e.getWidth(), size.x) << stored.toString();
        EXPECT_EQ (e.getHeight(), size.y) << stored.toString();
        EXPECT_EQ (e.getScreen().getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
    }
}

TEST (Editor, CorrectsSizesAHostForces)
{
    BraskClipperProcessor p;
    BraskClipperEditor e (p.face());

    // Too flat: the screen sits at the left, the strip beside it shows the fill colour, and the
    // width is stored at once because it is already the wanted one.
    e.setSize (1000, 500);
    EXPECT_EQ (e.getScreen().getBounds(), juce::Rectangle<int> (0, 0, 800, 500));
    EXPECT_EQ (pixelAt (e, 900, 250), juce::Colour (0xff00002a));
    EXPECT_EQ ((int) p.uiTree()["w"], 1000);
    settle();
    EXPECT_EQ (e.getBounds().getWidth(), 1000);
    EXPECT_EQ (e.getHeight(), 625);

    // Too large: corrected to the largest size, whose own layout then stores the width.
    e.setSize (2000, 1250);
    EXPECT_EQ ((int) p.uiTree()["w"], 1000);
    settle();
    EXPECT_EQ (e.getWidth(), 1680);
    EXPECT_EQ (e.getHeight(), 1050);
    EXPECT_EQ ((int) p.uiTree()["w"], 1680);

    // Only the height changed: the width follows it.
    e.setSize (1680, 700);
    settle();
    EXPECT_EQ (e.getWidth(), 1120);
    EXPECT_EQ (e.getHeight(), 700);
}

TEST (Editor, GivesUpOnAHostThatKeepsForcingTheSameWrongSize)
{
    BraskClipperProcessor p;
    BraskClipperEditor e (p.face());
    int corrections = 0;
    for (int i = 0; i < 8; ++i)
    {
        e.setSize (1000, 500);
        settle();
        if (e.getWidth() != 1000 || e.getHeight() != 500)
            ++corrections;
    }
    EXPECT_EQ (corrections, 3);

    // Another size is corrected again.
    e.setSize (900, 500);
    settle();
    EXPECT_EQ (e.getHeight(), 562); // 562.5 rounds to even
}

TEST (Editor, ConstrainerKeepsTheRatioAndTheFixedEdge)
{
    BraskClipperEditor::StableConstrainer c;
    c.setFixedAspectRatio (1.6);
    c.setSizeLimits (576, 360, 1680, 1050);
    const juce::Rectangle<int> previous (100, 100, 960, 600), limits (0, 0, 100, 100);
    struct Case
    {
        juce::Rectangle<int> proposed;
        bool top, left, bottom, right;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { { 100, 100, 960, 700 }, false, false, true, false, { 100, 100, 1120, 700 } },  // bottom edge drives the width
        { { 100, 0, 960, 700 }, true, false, false, false, { 100, 0, 1120, 700 } },      // top edge: the bottom stays
        { { 0, 100, 1060, 600 }, false, true, false, false, { 0, 100, 1060, 662 } },     // left edge: the right stays; 662.5 rounds to even
        { { -700, 100, 1760, 600 }, false, true, false, false, { -620, 100, 1680, 1050 } },
        { { 100, 100, 300, 600 }, false, false, false, true, { 100, 100, 576, 360 } },
        { { 100, 100, 960, 650 }, false, false, false, false, { 100, 100, 1040, 650 } }, // no flags, height moved
        { { 100, 100, 1000, 601 }, false, false, false, false, { 100, 100, 1000, 625 } },
    };
    for (const auto& k : cases)
    {
        auto b = k.proposed;
        c.checkBounds (b, previous, limits, k.top, k.left, k.bottom, k.right);
        EXPECT_EQ (b, k.expected) << k.proposed.toString();
    }
}
