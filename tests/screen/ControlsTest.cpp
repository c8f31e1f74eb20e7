/*
 * Drives the real screen through simulated pointer moves, a clock the tests advance by hand and
 * property changes, then reads colours back from the rendered canvas image. A test sets palette
 * and scale with show(), which also renders, and compares single pixels through check() or counts
 * a colour inside a rectangle. The image changes only with a render, so a pointer move, clock step
 * or parameter change is followed by renderNow() or show() before pixels are read. Positions come
 * from the control table. The last tests turn to the table and help texts themselves:
 * completeness, the defaults the hints promise, and word wrapping.
 */
#include "screen/ControlPoints.h"
#include "screen/Help.h"
#include "screen/ScreenFixture.h"
#include "screen/SettingsRows.h"

#include <set>

namespace
{
using Colour = juce::uint32;
using screen::Id;
using namespace controlPoints;

// Shared by the pixel tests: a probe gives its place in canvas pixels, and the helpers multiply by
// the current scale, so one list of probes serves both scales.
struct Page : ScreenFixture
{
    // Palette is an index from 0 to 3 into the names below, with no range check. Both settings go
    // into the UI tree as text, and the render at the end makes palette(), the canvas scale and
    // the image agree for the probes that follow.
    void show (int palette, int scale)
    {
        const char* names[] = { "LAB", "DARK", "PHOSPHOR", "AMBER" };
        processor.uiTree().setProperty ("pal", names[palette], nullptr);
        processor.uiTree().setProperty ("d", juce::String (scale), nullptr);
        screen.renderNow();
    }

    // Converts a canvas point to a device pixel by scaling and then dropping the fraction: x = 4.5
    // at scale 3 is 13.5, so column 13, while at scale 1 it is column 4. Fractions in the probes
    // therefore choose a device pixel within a canvas pixel at the larger scale. A point outside
    // the image reads as transparent black, which equals no opaque colour.
    Colour at (juce::Point<float> p) const
    {
        const int k = screen.getCanvas().getScale();
        return screen.getCanvas().getImage().getPixelAt ((int) (p.x * (float) k), (int) (p.y * (float) k)).getARGB();
    }

    // How many device pixels inside a canvas rectangle have exactly this colour.
    int count (juce::Rectangle<float> area, Colour colour) const
    {
        const int k = screen.getCanvas().getScale();
        const auto& image = screen.getCanvas().getImage();
        int n = 0;
        // The right and bottom edges are excluded. A 20 x 8 patch with whole-pixel corners covers
        // 160 device pixels at scale 1 and 1440 at scale 3, so tests ask whether a count is zero
        // rather than for an exact number.
        for (int y = (int) (area.getY() * (float) k); y < (int) (area.getBottom() * (float) k); ++y)
            for (int x = (int) (area.getX() * (float) k); x < (int) (area.getRight() * (float) k); ++x)
                n += image.getPixelAt (x, y).getARGB() == colour ? 1 : 0;
        return n;
    }

    // One expected pixel. The initialisers are positional, so a probe that uses a palette slot
    // still carries a 0 for the unused fixed colour in front of its label.
    struct Probe
    {
        juce::Point<float> where;
        // Slot 0 is a valid slot, which is why only a negative number selects the fixed colour.
        int slot;          // palette slot, or -1 for the fixed colour
        Colour fixed = 0;
        const char* what = "";
    };

    // Slots are looked up in the palette that is current at the call, so show() has to come first.
    // EXPECT rather than ASSERT lets one run report each probe that differs, with its label and
    // position.
    void check (std::initializer_list<Probe> probes)
    {
        const auto& P = screen.palette();
        for (const auto& p : probes)
            EXPECT_EQ (at (p.where), p.slot >= 0 ? P.c[p.slot] : p.fixed) << p.what << " at " << p.where.toString();
    }

};

// Indices into the names in show(): LAB and PHOSPHOR. With the two scales below, the nested loops
// render four combinations.
constexpr int palettes[] = { 0, 2 };
constexpr int scales[] = { 1, 3 };
} // namespace

// Changes nothing but palette and scale, so the lit buttons and the bar fills are those of the
// fixture's starting state. A changed parameter default would move a bar's fill and can fail the
// probes along its track.
TEST_F (Page, DefaultPagePanelsBarsAndNoUpdateMarker)
{
    for (int pal : palettes)
        for (int k : scales)
        {
            show (pal, k);
            SCOPED_TRACE (juce::String (screen.palette().name) + " x" + juce::String (k));
            // Fills 4 pixels in from a button's left edge, below its text; borders a fifth of a
            // pixel in; shadows half a pixel beyond the right edge.
            check ({
                { fromTopLeft (Id::on, 4, 8), 7, 0, "ON fill ('r': on)" },
                { fromTopLeft (Id::on, 0.2f, 8), 8, 0, "ON border" },
                { fromTopRight (Id::on, 0.5f, 8), 9, 0, "ON shadow" },
                { fromTopLeft (Id::delta, 4, 6.5f), 4, 0, "DELTA fill ('b': off)" },
                { fromTopLeft (Id::delta, 0.2f, 6.5f), 5, 0, "DELTA border" },
                { fromTopLeft (Id::limit, 4, 7), 7, 0, "LIMIT fill (on)" },
                { fromTopLeft (Id::quality, 4, 6.5f), 4, 0, "QUALITY fill" },
                { fromTopLeft (Id::slotA, 1.5f, 1.5f), 7, 0, "A (active slot)" },
                { fromTopLeft (Id::slotB, 1.5f, 1.5f), 4, 0, "B" },
                { fromTopLeft (Id::help, 1.5f, 1.5f), 4, 0, "help off" },
                { fromTopLeft (Id::save, 1.5f, 1.5f), 4, 0, "save" },
                { fromTopLeft (Id::presetName, 19, 1.5f), 10, 0, "preset name box" },
                { fromTopRight (Id::settings, -2, 1.5f), 7, 0, "no update marker over SETTINGS" },
                { fromTopLeft (Id::input, 36, 5), 4, 0, "INPUT fill, between its name and value" },
                { along (Id::input, 0.25f), -1, 0xFF000000, "INPUT track" },
                { along (Id::input, 0.5f), -1, 0xFFFFFFFF, "INPUT marker in the middle" },
                { along (Id::drive, 0.5f), -1, 0xFF000000, "DRIVE track (0 dB)" },
                { along (Id::clarity, 0.5f), 14, 0, "CLARITY full" },
                { along (Id::ceiling, 0.5f), 14, 0, "CEILING nearly full" },
                { along (Id::output, 0.25f), -1, 0xFF000000, "OUTPUT track" },
                { fromTopLeft (Id::drive, 0.2f, 8), 5, 0, "DRIVE border" },
            });
        }
}

// LIMIT shows three states from two switches: lit red while either is on, and TP, set by a host
// without the first, reads as TP.
TEST_F (Page, LimitShowsOffOnAndTruePeak)
{
    // Trimmed by 4 pixels at the sides and 2 at top and bottom, so the comparison covers the
    // button's text and fill rather than its outline.
    const auto label = area (Id::limit).reduced (4, 2);
    // Sets both switches, renders in LAB at scale 3 and returns the label's pixels row by row. Two
    // results are equal only if the label is drawn identically, which tells ON from TP although
    // both have the same fill.
    const auto picture = [&] (float hardLimit, float truePeak)
    {
        for (const auto& [id, v] : { std::pair { "hardLimit", hardLimit }, std::pair { "truePeak", truePeak } })
        {
            auto* param = processor.parameterTree().getParameter (id);
            // setValueNotifyingHost() takes the normalised value from 0 to 1, so the plain switch
            // value is converted first.
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        }
        show (0, 3);
        std::vector<Colour> pixels;
        const int k = screen.getCanvas().getScale();
        for (int y = (int) (label.getY() * (float) k); y < (int) (label.getBottom() * (float) k); ++y)
            for (int x = (int) (label.getX() * (float) k); x < (int) (label.getRight() * (float) k); ++x)
                pixels.push_back (screen.getCanvas().getImage().getPixelAt (x, y).getARGB());
        return pixels;
    };
    // Each call leaves its own state on the canvas, and the at() check after it reads that render.
    // Calling the three pictures first and probing afterwards would test TP three times.
    const auto off = picture (0, 0);
    EXPECT_EQ (at (fromTopLeft (Id::limit, 4, 7)), screen.palette().c[4]) << "OFF: not lit";
    const auto on = picture (1, 0);
    EXPECT_EQ (at (fromTopLeft (Id::limit, 4, 7)), screen.palette().c[7]) << "ON: lit";
    const auto tp = picture (1, 1);
    EXPECT_EQ (at (fromTopLeft (Id::limit, 4, 7)), screen.palette().c[7]) << "TP: lit";
    EXPECT_NE (off, on);
    EXPECT_NE (on, tp);
    EXPECT_NE (off, tp);
    // Comparing whole pictures proves that the first switch makes no visible difference once TP is
    // on; a check of the fill alone could not.
    EXPECT_EQ (picture (0, 1), tp) << "TP from a host, the first switch off";

    // Help mode says what TP adds.
    EXPECT_TRUE (screen::helpText ("limit")[1].contains ("TP")) << screen::helpText ("limit")[1];
}

// The title letters are probed at scale 1 and the logo at scale 3, each at fixed places. A shadow
// is its letter's colour at 0.3: for the second letter, green 8A is 138, and 138 x 0.3 is about
// 41, or 29 in hex.
TEST_F (Page, HeaderAndArrowsAtScaleOne)
{
    show (0, 1);
    // The title and the logo are no controls: their places are the header's own.
    check ({
        { { 23, 10 }, -1, 0xFFFF2020, "first title letter" },
        { { 26, 11 }, -1, 0xFF4C0A0A, "its shadow" },
        { { 30, 11 }, -1, 0xFF4C2900, "second letter's shadow: FF8A00 x 0.3" },
        { { 27, 10 }, -1, 0xFFFF8A00, "second letter" },
        { fromTopLeft (Id::presetBack, 3, 6), 15, 0, "preset arrow" },
        { fromTopLeft (Id::input, 4, 3), 13, 0, "INPUT label" },
    });
    show (0, 3);
    // Half a canvas pixel further in than a whole position: 4.5 and 6.5 become 13.5 and 19.5
    // device pixels from the button's corner at scale 3, inside the symbol.
    const auto arrow = fromTopLeft (Id::presetBack, 4.5f, 6.5f);
    // Dividing by 3 states the logo's places in device pixels: 42.5 / 3 times the scale of 3 gives
    // 42.5 again, so column 42. The extra half keeps float rounding from slipping into the
    // neighbouring column.
    check ({
        { { 42.5f / 3, 23.5f / 3 }, -1, 0xFF40D040, "logo face" },
        { { 44.5f / 3, 28.5f / 3 }, -1, 0xFF14105A, "logo feature" },
        { arrow, 15, 0, "preset arrow, pixel symbol" },
    });

    // The hover colour appears only in the next render, so the same arrow pixel can be read before
    // and after: slot 15 at rest, slot 13 when hovered.
    pointer.move (middle (Id::presetBack));
    screen.renderNow();
    EXPECT_EQ (at (arrow), screen.palette().c[13]) << "hovered arrow";
}

TEST_F (Page, HoveredBarHasAWhiteBorderAndHotLabel)
{
    for (int pal : palettes)
        for (int k : scales)
        {
            show (pal, k);
            const auto& P = screen.palette();
            SCOPED_TRACE (juce::String (P.name) + " x" + juce::String (k));
            // Covers the bar's name. Its colour is checked in both directions, slot 13 present and
            // 14 absent at rest and the reverse when hovered, so a label drawn partly in each
            // colour fails.
            const auto label = patch (Id::drive, 2, 1, 20, 8);
            EXPECT_GT (count (label, P.c[13]), 0);
            EXPECT_EQ (count (label, P.c[14]), 0);

            pointer.move (middle (Id::drive));
            screen.renderNow();
            EXPECT_EQ (screen.getHoverId(), Id::drive);
            check ({ { fromTopLeft (Id::drive, 0.2f, 8), -1, 0xFFFFFFFF, "DRIVE border" }, { fromTopLeft (Id::on, 4, 8), 7, 0, "ON untouched" } });
            EXPECT_GT (count (label, P.c[14]), 0);
            EXPECT_EQ (count (label, P.c[13]), 0);
            // The hover would otherwise last into the next combination, whose first two counts
            // expect the label at rest.
            pointer.leave();
        }
}

// At shape 25, HARD has the opposite weights, A*0.25 + D*0.75. The greens of the first case fit A
// = 224 and D = 176: SOFT is 168 + 44 = 212 (D4) and HARD is 56 + 132 = 188 (BC).
TEST_F (Page, SoftHardLabelsBlendWithTheShape)
{
    set ("shape", 25);
    struct Case
    {
        int pal;
        bool hot;
        Colour soft, hard;
    };
    // A = value colour (main text when hot), D = secondary text; SOFT = A*0.75 + D*0.25.
    const Case cases[] = {
        { 0, false, 0xFFE9D440, 0xFFBEBCBF },
        { 2, false, 0xFFCEF382, 0xFF8CDC88 },
        { 0, true, 0xFFE9EBFF, 0xFFBEC4FF },
    };
    // The ends' names lie 4 pixels in from either end of the bar.
    const auto soft = patch (Id::shape, 3, 1, 20, 8);
    // Measured from the right edge: starts 25 pixels before it and, being 23 wide, ends 2 pixels
    // short of it, which leaves the border out.
    const auto hard = patch (Id::shape, area (Id::shape).getWidth() - 25, 1, 23, 8);
    for (const auto& c : cases)
        for (int k : scales)
        {
            show (c.pal, k);
            if (c.hot)
                pointer.move (middle (Id::shape));
            else
                pointer.leave();
            // show() has already rendered, but with the pointer where the previous round left it.
            // This second render applies the hover just chosen.
            screen.renderNow();
            SCOPED_TRACE (juce::String (c.pal) + (c.hot ? " hot x" : " x") + juce::String (k));
            EXPECT_GT (count (soft, c.soft), 0);
            EXPECT_GT (count (hard, c.hard), 0);
            // Guards against the two names being swapped or drawn in one colour, which the two
            // counts above would not fully rule out.
            EXPECT_EQ (count (soft, c.hard), 0);
            // These offsets hit strokes of the letters S and H as drawn at scale 1; at scale 3 the
            // counts alone decide.
            if (k == 1)
                check ({ { soft.getPosition() + juce::Point<float> (2, 2), -1, c.soft, "S" },
                         { hard.getPosition() + juce::Point<float> (6, 2), -1, c.hard, "H" } });
        }
}

TEST_F (Page, SettingsPageRowsSwatchesAndVersion)
{
    // The page stays open through the palette and scale changes below, so one click serves all
    // four combinations.
    pointer.click (middle (Id::settings));
    ASSERT_TRUE (screen.isSettingsOpen());
    const auto& panel = area (Id::settingsPanel);
    // Swatch ids run on from Id::swatch in palette order, so the offsets 0 and 2 match the indices
    // in palettes.
    const int lab = Id::swatch + 0, phosphor = Id::swatch + 2;
    for (int pal : palettes)
        for (int k : scales)
        {
            show (pal, k);
            SCOPED_TRACE (juce::String (screen.palette().name) + " x" + juce::String (k));
            check ({
                { { panel.getCentreX() - 10, panel.getBottom() - 32 }, 4, 0, "panel" },
                { { panel.getCentreX() - 10, panel.getY() + 4 }, 7, 0, "title strip" },
                { { panel.getCentreX() - 10, panel.getY() + 0.1f }, 5, 0, "border" },
                { fromTopRight (Id::settingsPanel, 0.5f, 76), 6, 0, "shadow" },
                { fromTopLeft (phosphor, 0.5f, 1.5f), -1, 0xFF001400, "PHOSPHOR swatch" },
                { fromTopLeft (phosphor, 3, 4), -1, 0xFF1F8F2A, "its inner colour" },
                { fromTopLeft (lab, 0.5f, 1.5f), -1, 0xFF00002A, "LAB swatch" },
                { fromTopLeft (Id::version, 207, 2), 4, 0, "no update badge" },
                { fromTopLeft (Id::on, 4, 8), 7, 0, "main page still drawn beneath" },
            });
            // The current palette's swatch is underlined.
            const int current = pal == 0 ? lab : phosphor, other = pal == 0 ? phosphor : lab;
            // 9.2 pixels down lies just under the swatch: slot 14 where the underline is drawn,
            // slot 4, the panel's own fill, where it is not.
            EXPECT_EQ (at (fromTopLeft (current, 3, 9.2f)), screen.palette().c[14]);
            EXPECT_EQ (at (fromTopLeft (other, 3, 9.2f)), screen.palette().c[4]);
        }

    // A row highlight under the pointer; the hovered arrow turns white.
    show (0, 1);
    // Rows work the same way: a row's line and its back arrow have the same offset from different
    // base ids, and line + 1 below is the next row's line.
    const int line = Id::row + screen::rowOf::d, back = Id::rowBack + screen::rowOf::d;
    pointer.move (middle (back));
    screen.renderNow();
    EXPECT_EQ (screen.getHoverId(), back);
    check ({ { fromTopLeft (line, 69, 0), 10, 0, "row highlight" }, { fromTopLeft (line + 1, 119, 0), 4, 0, "next row plain" } });
    EXPECT_EQ (at (fromTopLeft (line, 3, 3)), screen.palette().c[14]) << "the row's own arrow";
    // Counts white in a patch over the arrow, so the test does not depend on which exact pixels
    // form its symbol.
    EXPECT_GT (count (patch (back, 2, 1, 5, 6), 0xFFFFFFFF), 0);
}

TEST_F (Page, HelpBubbleAfterOneSecondBesideTheControl)
{
    show (0, 1);
    pointer.click (middle (Id::help));
    EXPECT_EQ (screen.getToast(), "REST THE MOUSE 1 S ON ANYTHING");
    // INPUT's bubble, 104 pixels wide, stands 3 pixels right of the bar, level with its top.
    const auto origin = fromTopRight (Id::input, 3, 0);
    const auto in = [&] (float dx, float dy) { return origin + juce::Point<float> (dx, dy); };
    // A point in the bubble's yellow title strip, clear of the title's text. Whether it is yellow
    // stands for whether the bubble is showing.
    const auto strip = in (62, 8);
    pointer.move (middle (Id::input));
    screen.renderNow();
    EXPECT_NE (at (strip), 0xFFFFE000u) << "no bubble before a second";
    clock.advance (0.5);
    screen.renderNow();
    EXPECT_NE (at (strip), 0xFFFFE000u) << "nor after half a second";

    // The two half seconds add up to exactly 1.0, so the bubble must appear at one second and not
    // just after it. This is an ASSERT because the probes below mean nothing without a bubble.
    clock.advance (0.5);
    screen.renderNow();
    ASSERT_EQ (at (strip), 0xFFFFE000u);
    for (int pal : palettes)
        for (int k : scales)
        {
            // The clock stands still here, so the bubble has to survive a change of palette and
            // scale without a new wait.
            show (pal, k);
            SCOPED_TRACE (juce::String (screen.palette().name) + " x" + juce::String (k));
            check ({
                { strip, -1, 0xFFFFE000, "title strip" },
                { in (102, 28), 10, 0, "bubble fill" },
                { in (0.2f, 28), 11, 0, "bubble border" },
                { in (104.5f, 28), 12, 0, "inner shadow" },
                { in (105.2f, 28), -1, 0xFF000010, "outer shadow" },
            });
            EXPECT_GT (count ({ in (2, 2).x, in (2, 2).y, 30, 8 }, 0xFF000030), 0) << "title";
            EXPECT_GT (count ({ in (2, 28).x, in (2, 28).y, 96, 7 }, screen.palette().c[15]), 0) << "hint line";
        }
    // The loop ended in PHOSPHOR at scale 3; the next probes hit single strokes of the text at
    // LAB, scale 1.
    show (0, 1);
    check ({ { in (4, 15), 13, 0, "first text line" }, { in (4, 29), 15, 0, "hint line below" } });

    // Hidden while a button is held.
    pointer.press (middle (Id::input));
    screen.renderNow();
    EXPECT_NE (at (strip), 0xFFFFE000u);
    pointer.release (middle (Id::input));
}

TEST_F (Page, HelpBubblePlacement)
{
    show (0, 1);
    pointer.click (middle (Id::help));
    struct Case
    {
        juce::Point<float> hover;
        // Since nothing else is yellow at this point, the check before the wait cannot fail
        // because of the page beneath.
        juce::Point<float> strip; // a pixel of the yellow title strip, off its text, yellow only there
        const char* what;
    };
    // A bubble 104 pixels wide, 3 pixels from its control's edge, with its title strip across the top.
    const juce::Point<float> blobby (100, 100);
    // The sums build up from the control's corner: 3 pixels of gap and 104 of width lead left to
    // the bubble's edge, then 2 or 77 lead back into its strip. For BLOBBY the strip is probed 8 +
    // 22 = 30 right of the pointer and 2 below it, at (130, 102).
    const Case cases[] = {
        { middle (Id::ceiling), fromTopLeft (Id::ceiling, -3 - 104 + 2, 2), "CEILING opens to its left" },
        { middle (Id::settings), fromTopLeft (Id::settings, -3 - 104 + 77, 2), "SETTINGS: left of it, at the top" },
        { blobby, blobby + juce::Point<float> (8 + 22, 2), "BLOBBY follows the pointer" },
    };
    for (const auto& c : cases)
    {
        // The pointer goes straight from one place to the next, so the check before the clock
        // moves also shows that time spent on the last control does not count for the new one.
        pointer.move (c.hover);
        screen.renderNow();
        EXPECT_NE (at (c.strip), 0xFFFFE000u) << c.what << ": no bubble yet";
        clock.advance (1.0);
        screen.renderNow();
        EXPECT_EQ (at (c.strip), 0xFFFFE000u) << c.what;
    }
}

TEST_F (Page, SettingsRowsShowEcoAndDisplayForms)
{
    pointer.click (middle (Id::settings));
    show (0, 1);
    // A row's value stands between its arrows, its text 3 pixels down the line.
    const auto value = [] (int r) {
        const auto& back = area (Id::rowBack + r);
        // Five pixels high, from 3 to 8 below the arrow's top, and inset from both arrows so that
        // their pixels are not taken for value text.
        return juce::Rectangle<float>::leftTopRightBottom (back.getRight() + 1, back.getY() + 3, area (Id::rowNext + r).getX() - 2, back.getY() + 8);
    };
    EXPECT_GT (count (value (screen::rowOf::d), screen.palette().c[14]), 0); // X3
    const auto rowText = [&] (int r) {
        // The value column as a string of lit pixels, to compare before and after.
        juce::String s;
        // Steps one canvas pixel at a time, which reads each device pixel once because the test
        // renders at scale 1.
        const auto v = value (r);
        for (float y = v.getY(); y < v.getBottom(); ++y)
            for (float x = v.getX(); x < v.getRight(); ++x)
                s << (at ({ x, y }) == screen.palette().c[14] ? "#" : ".");
        return s;
    };
    // Taken before eco is switched on; the rows are then read again after a new render.
    const auto crt = rowText (2), head = rowText (3), fps = rowText (4);
    processor.uiTree().setProperty ("eco", "ON", nullptr);
    show (0, 1);
    EXPECT_NE (rowText (2), crt);
    EXPECT_NE (rowText (3), head);
    EXPECT_NE (rowText (4), fps);
    // The pixel comparison shows only that a row changed. These checks name the values that eco
    // puts in force.
    EXPECT_EQ (screen.setting ("crt"), "LIGHT");
    EXPECT_EQ (screen.setting ("head"), "HD");
}

// Every region either page draws stands for a control of the table, and every control but the
// settings page's panel opens a bubble with a title and a text in help mode.
TEST_F (Page, EveryDrawnControlHasAHelpText)
{
    // Collects the ids from both pages. A control drawn on both is kept once, so the later count
    // is 1 for drawn and 0 for missing.
    std::set<int> drawn;
    const auto note = [&] {
        screen.renderNow();
        for (const auto& h : screen.getHits())
            drawn.insert (h.id);
    };
    note();
    pointer.click (middle (Id::settings));
    ASSERT_TRUE (screen.isSettingsOpen());
    note();

    for (int id : drawn)
    {
        const auto* c = screen::find (id);
        ASSERT_NE (c, nullptr) << id;
        // The panel is the one kind without a help key, so it leaves the loop before the checks
        // that need one.
        if (c->kind == screen::Kind::panel)
        {
            EXPECT_EQ (c->help, nullptr) << id;
            continue;
        }
        ASSERT_NE (c->help, nullptr) << id;
        const auto entry = screen::helpText (c->help);
        // The three entries are title, text and hint. The size is asserted before they are
        // indexed, and the hint is allowed to be empty.
        ASSERT_EQ (entry.size(), 3) << id << " " << c->help;
        EXPECT_TRUE (entry[0].isNotEmpty()) << id;
        EXPECT_TRUE (entry[1].isNotEmpty()) << id;
    }
    // The opposite direction: the loop above finds drawn ids that lack a control, this one finds
    // controls that neither page draws.
    for (const auto& c : screen::controls())
        EXPECT_EQ (drawn.count (static_cast<int> (c.id)), 1u) << static_cast<int> (c.id) << " is never drawn";

    // A setting's bubble is titled like its line on the page.
    for (int r = 0; r < screen::numRows; ++r)
        EXPECT_EQ (screen::helpText (screen::row (r).key)[0], screen::row (r).label) << r;

    // Ids without a control, and unknown or wrongly cased keys, show nothing.
    for (int id : { 0, 22, 25, 54, 106, 206, 306, 400 })
        EXPECT_EQ (screen::find (id), nullptr) << id;
    EXPECT_TRUE (screen::helpText ("").isEmpty());
    EXPECT_TRUE (screen::helpText ("SET").isEmpty());
}

// A hint "Double-click: X." names what a double-click really gives: the parameter's default,
// as a number with the unit its value text shows, as the bar's named end, or as the middle of a
// bar that grows from it.
TEST_F (Page, DoubleClickHintsNameTheDefaults)
{
    int hints = 0;
    for (const auto& c : screen::controls())
    {
        if (! c.draggable())
            continue;
        const auto hint = screen::helpText (c.help)[2];
        if (! hint.startsWith ("Double-click: "))
            continue;
        ++hints;
        SCOPED_TRACE (hint);
        auto* param = processor.parameterTree().getParameter (c.paramId);
        ASSERT_NE (param, nullptr);
        const float normalised = param->getDefaultValue();
        // Cuts at the last full stop, so a decimal point survives: "Double-click: -0.2 dB." gives
        // "-0.2 dB".
        const auto named = hint.fromFirstOccurrenceOf (": ", false, false).upToLastOccurrenceOf (".", false, false);

        // Named ends and "even" are tried before the number, because getFloatValue() turns a word
        // into 0 and would compare that with the default.
        if (c.lowEnd != nullptr && named.equalsIgnoreCase (c.lowEnd))
            EXPECT_EQ (normalised, 0.0f);
        else if (c.highEnd != nullptr && named.equalsIgnoreCase (c.highEnd))
            EXPECT_EQ (normalised, 1.0f);
        else if (named == "even")
        {
            EXPECT_TRUE (c.centred);
            EXPECT_EQ (normalised, 0.5f);
        }
        else
        {
            // "-0.2 dB", "100 %": the number and the unit of the default's own value text.
            const auto text = param->getText (normalised, 0);
            // Compared in the parameter's plain units, with a small tolerance for the rounding of
            // the conversion from the normalised default.
            EXPECT_NEAR (named.getFloatValue(), param->convertFrom0to1 (normalised), 1e-4f) << text;
            EXPECT_TRUE (text.endsWith (" " + named.fromLastOccurrenceOf (" ", false, false))) << text;
        }
    }
    // Without this count the test would pass unnoticed if hints lost their "Double-click: "
    // wording and the loop skipped them.
    EXPECT_EQ (hints, 6);
}

// The cases also fix the edges: empty text gives no lines, runs of spaces shrink to one, and a
// word too wide for the line stays whole on a line of its own. The 30-character word measures 119
// against a width of 96.
TEST (Help, WrapWordsKeepsLinesWithinTheWidth)
{
    // Each character 4 wide, as the pixel font measures.
    const auto measure = [] (const juce::String& s) { return 4.0f * (float) s.length() - 1; };
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "", {} },
        { "ONE", { "ONE" } },
        { "LEVEL GOING INTO THE CLIPPER.", { "LEVEL GOING INTO THE", "CLIPPER." } },
        { "A  B   C", { "A B C" } },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 X", { "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "X" } },
        { "X ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 Y", { "X", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "Y" } },
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ (screen::wrapWords (text, 96, measure), lines) << text;
    // 24 characters measure 95 and fit; 25 measure 99 and do not.
    EXPECT_EQ (screen::wrapWords ("AAAAAAAAAAA BBBBBBBBBBBB", 96, measure).size(), 1);
    EXPECT_EQ (screen::wrapWords ("AAAAAAAAAAAA BBBBBBBBBBBB", 96, measure).size(), 2);
}
