/*
 * Renders the plugin screen off-line and compares exact pixel colours, at canvas positions, with
 * palette slots or fixed ARGB values. A test changes state through the processor's UI tree or a
 * simulated pointer, draws a frame with renderNow, then reads the canvas image, so an assertion
 * made before a new frame would see the old picture. Help bubbles depend on a test clock that is
 * advanced by hand, so nothing waits in real time. The later tests leave pixels aside: they hold
 * the control table, the drawn regions, the help texts and the parameter defaults to one another,
 * and check word wrapping with a made-up font measure.
 */
#include "screen/Help.h"
#include "screen/ScreenFixture.h"
#include "screen/SettingsRows.h"

#include <set>

namespace
{
using Colour = juce::uint32;

// Positions here are in canvas units whatever the scale, so one table of probes can serve scale 1
// and scale 3. The helpers read the last frame drawn, and expected colours come from the palette
// current at the time of the check.
struct Page : ScreenFixture
{
    // Palette and scale go in through the same tree properties the settings page changes, and the
    // frame drawn at the end makes them visible to at and count. The palette argument indexes
    // names, so it must be 0 to 3.
    void show (int palette, int scale)
    {
        const char* names[] = { "LAB", "DARK", "PHOSPHOR", "AMBER" };
        processor.uiTree().setProperty ("pal", names[palette], nullptr);
        processor.uiTree().setProperty ("d", juce::String (scale), nullptr);
        screen.renderNow();
    }

    // Multiplies by the scale and cuts off the fraction, giving one device pixel. For example x =
    // 6.2 reads column 6 at scale 1 and column 18 (from 18.6) at scale 3, the first of the three
    // columns of canvas pixel 6; x = 56.5 reads column 169, the middle one of canvas pixel 56.
    Colour at (float x, float y) const
    {
        const int k = screen.getCanvas().getScale();
        return screen.getCanvas().getImage().getPixelAt ((int) (x * (float) k), (int) (y * (float) k)).getARGB();
    }

    // How many device pixels inside a canvas rectangle have exactly this colour.
    int count (juce::Rectangle<float> area, Colour colour) const
    {
        // The right and bottom edges are exclusive. { 62, 161, 20, 8 } at scale 3 covers columns
        // 186 to 245 and rows 483 to 506, so totals grow with the square of the scale; the tests
        // therefore compare with zero and not with a fixed number.
        const int k = screen.getCanvas().getScale();
        const auto& image = screen.getCanvas().getImage();
        int n = 0;
        for (int y = (int) (area.getY() * (float) k); y < (int) (area.getBottom() * (float) k); ++y)
            for (int x = (int) (area.getX() * (float) k); x < (int) (area.getRight() * (float) k); ++x)
                n += image.getPixelAt (x, y).getARGB() == colour ? 1 : 0;
        return n;
    }

    // One expected pixel. Slots from 0 up follow the palette, so the row holds in each palette
    // tested; colours that stay the same in all of those need slot -1 and the fixed value.
    struct Probe
    {
        float x, y;
        int slot;          // palette slot, or -1 for the fixed colour
        Colour fixed = 0;
        const char* what = "";
    };

    void check (std::initializer_list<Probe> probes)
    {
        // Fetched afresh on each call, because show may have switched the palette since the last
        // one. EXPECT_EQ lets the remaining probes run after a mismatch, and the text names the
        // part of the screen that differs.
        const auto& P = screen.palette();
        for (const auto& p : probes)
            EXPECT_EQ (at (p.x, p.y), p.slot >= 0 ? P.c[p.slot] : p.fixed) << p.what << " at " << p.x << "," << p.y;
    }

};

// Indices into the names array in show: 0 is LAB and 2 is PHOSPHOR.
constexpr int palettes[] = { 0, 2 };
constexpr int scales[] = { 1, 3 };
} // namespace

// Relies on the parameters' starting values, since nothing is set first: on and limit are lit
// (slot 7), delta is not (slot 4), and drive at 0 dB leaves its track black. INPUT's marker is
// expected at x = 97, half-way along a track from 63 to 131.
TEST_F (Page, DefaultPagePanelsBarsAndNoUpdateMarker)
{
    for (int pal : palettes)
        for (int k : scales)
        {
            show (pal, k);
            // Adds palette and scale to a failure message; without it the four passes through the
            // same probes could not be told apart.
            SCOPED_TRACE (juce::String (screen.palette().name) + " x" + juce::String (k));
            check ({
                { 10, 150, 7, 0, "ON fill ('r': on)" },
                { 6.2f, 150, 8, 0, "ON border" },
                { 56.5f, 150, 9, 0, "ON shadow" },
                { 10, 162, 4, 0, "DELTA fill ('b': off)" },
                { 6.2f, 162, 5, 0, "DELTA border" },
                { 10, 176, 7, 0, "LIMIT fill (on)" },
                { 10, 189, 4, 0, "QUALITY fill" },
                { 236.5f, 7.5f, 7, 0, "A (active slot)" },
                { 250.5f, 7.5f, 4, 0, "B" },
                { 266.5f, 7.5f, 4, 0, "help off" },
                { 220.5f, 7.5f, 4, 0, "save" },
                { 160, 7.5f, 10, 0, "preset name box" },
                { 312, 7.5f, 7, 0, "no update marker over SETTINGS" },
                { 95, 147, 4, 0, "INPUT fill" },
                { 70, 153, -1, 0xFF000000, "INPUT track" },
                { 97, 153, -1, 0xFFFFFFFF, "INPUT marker in the middle" },
                { 180, 164, -1, 0xFF000000, "DRIVE track (0 dB)" },
                { 180, 189, 14, 0, "CLARITY full" },
                { 270, 159, 14, 0, "CEILING nearly full" },
                { 250, 187, -1, 0xFF000000, "OUTPUT track" },
                { 138.2f, 150, 5, 0, "DRIVE border" },
            });
        }
}

// The title and logo are probed at one scale each, with fixed colours. A title shadow is its
// letter's colour times 0.3 per channel: 0x8A is 138, which gives 41.4 and so 0x29, and 0x20 is
// 32, which gives 9.6 and so 0x0A.
TEST_F (Page, HeaderAndArrowsAtScaleOne)
{
    show (0, 1);
    check ({
        { 23, 10, -1, 0xFFFF2020, "first title letter" },
        { 26, 11, -1, 0xFF4C0A0A, "its shadow" },
        { 30, 11, -1, 0xFF4C2900, "second letter's shadow: FF8A00 x 0.3" },
        { 27, 10, -1, 0xFFFF8A00, "second letter" },
        { 144, 12, 15, 0, "preset arrow" },
        { 63, 145, 13, 0, "INPUT label" },
    });
    show (0, 3);
    // These positions are written as device pixels divided by 3, which at multiplies back. The
    // added half keeps rounding in that round trip from slipping to the neighbouring pixel: 42.5 /
    // 3 * 3 still cuts down to column 42.
    check ({
        { 42.5f / 3, 23.5f / 3, -1, 0xFF40D040, "logo face" },
        { 44.5f / 3, 28.5f / 3, -1, 0xFF14105A, "logo feature" },
        { 436.5f / 3, 37.5f / 3, 15, 0, "preset arrow, pixel symbol" },
    });

    // Scale 3 is still in force from the last show, so the same arrow pixel that was slot 15 can
    // be read again. Hover shows up in the frame drawn after the move.
    pointer.move ({ 145, 12 });
    screen.renderNow();
    EXPECT_EQ (at (436.5f / 3, 37.5f / 3), screen.palette().c[13]) << "hovered arrow";
}

// Compares the label before and after the pointer arrives. Counting both colours in its box proves
// a full swap from slot 13 to slot 14, which a single pixel could not.
TEST_F (Page, HoveredBarHasAWhiteBorderAndHotLabel)
{
    for (int pal : palettes)
        for (int k : scales)
        {
            show (pal, k);
            const auto& P = screen.palette();
            SCOPED_TRACE (juce::String (P.name) + " x" + juce::String (k));
            const juce::Rectangle<float> label { 140, 143, 20, 8 };
            EXPECT_GT (count (label, P.c[13]), 0);
            EXPECT_EQ (count (label, P.c[14]), 0);

            pointer.move ({ 184, 165 });
            screen.renderNow();
            EXPECT_EQ (screen.getHoverId(), 18);
            // The second probe makes sure the highlight stays with the hovered bar and does not
            // spread to a neighbour.
            check ({ { 138.2f, 150, -1, 0xFFFFFFFF, "DRIVE border" }, { 10, 150, 7, 0, "ON untouched" } });
            EXPECT_GT (count (label, P.c[14]), 0);
            EXPECT_EQ (count (label, P.c[13]), 0);
            // Clears the hover for the next pass, whose first checks need the plain label colour.
            pointer.leave();
        }
}

// Shape at 25 puts the two labels at different mixes, so swapped weights would show.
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
    for (const auto& c : cases)
        for (int k : scales)
        {
            show (c.pal, k);
            // The pointer is put in place for both kinds of row, so the table can be reordered
            // without a hover left over from an earlier row.
            if (c.hot)
                pointer.move ({ 100, 170 });
            else
                pointer.leave();
            screen.renderNow();
            SCOPED_TRACE (juce::String (c.pal) + (c.hot ? " hot x" : " x") + juce::String (k));
            EXPECT_GT (count ({ 62, 161, 20, 8 }, c.soft), 0);
            EXPECT_GT (count ({ 110, 161, 23, 8 }, c.hard), 0);
            EXPECT_EQ (count ({ 62, 161, 20, 8 }, c.hard), 0);
            if (k == 1)
                check ({ { 64, 163, -1, c.soft, "S" }, { 116, 163, -1, c.hard, "H" } });
        }
}

TEST_F (Page, SettingsPageRowsSwatchesAndVersion)
{
    // Opens the settings page with a click on its header button. The ASSERT stops the test there,
    // as none of the probes below would mean anything on the main page.
    pointer.click ({ 297, 12 });
    ASSERT_TRUE (screen.isSettingsOpen());
    for (int pal : palettes)
        for (int k : scales)
        {
            show (pal, k);
            SCOPED_TRACE (juce::String (screen.palette().name) + " x" + juce::String (k));
            check ({
                { 150, 110, 4, 0, "panel" },
                { 150, 28, 7, 0, "title strip" },
                { 150, 24.1f, 5, 0, "border" },
                { 293.5f, 100, 6, 0, "shadow" },
                { 117.5f, 37.5f, -1, 0xFF001400, "PHOSPHOR swatch" },
                { 120, 40, -1, 0xFF1F8F2A, "its inner colour" },
                { 89.5f, 37.5f, -1, 0xFF00002A, "LAB swatch" },
                { 238, 131, 4, 0, "no update badge" },
                { 10, 150, 7, 0, "main page still drawn beneath" },
            });
            // The current palette's swatch is underlined.
            const float swatch = pal == 0 ? 92 : 120;
            EXPECT_EQ (at (swatch, 45.2f), screen.palette().c[14]);
            EXPECT_EQ (at (pal == 0 ? 120 : 92, 45.2f), screen.palette().c[4]);
        }

    // A row highlight under the pointer; the hovered arrow turns white.
    show (0, 1);
    // Lands on the back arrow of the scale row, which has its own id, 201, yet the highlight is
    // expected along the whole row, from x = 34 on.
    pointer.move ({ 216, 49 });
    screen.renderNow();
    EXPECT_EQ (screen.getHoverId(), 201);
    check ({ { 100, 47, 10, 0, "row highlight" }, { 150, 58, 4, 0, "next row plain" } });
    EXPECT_EQ (at (34, 50), screen.palette().c[14]);
    EXPECT_GT (count ({ 214, 48, 5, 6 }, 0xFFFFFFFF), 0);
}

// Follows one bubble from rest to press. The yellow FFE000 at (200, 150) stands for "bubble is
// open", since the title strip passes there.
TEST_F (Page, HelpBubbleAfterOneSecondBesideTheControl)
{
    show (0, 1);
    pointer.click ({ 271, 12 });
    EXPECT_EQ (screen.getToast(), "REST THE MOUSE 1 S ON ANYTHING");
    // The move followed by a frame starts the wait; the two half-second steps then add up to
    // exactly 1.0, so this also fixes that a full second is enough and not just more than one.
    pointer.move ({ 90, 150 });
    screen.renderNow();
    EXPECT_NE (at (200, 150), 0xFFFFE000u) << "no bubble before a second";
    clock.advance (0.5);
    screen.renderNow();
    EXPECT_NE (at (200, 150), 0xFFFFE000u) << "nor after half a second";

    clock.advance (0.5);
    screen.renderNow();
    // An ASSERT, because the loop below looks at parts of this same bubble. Changing palette or
    // scale with the pointer and clock at rest must leave it open.
    ASSERT_EQ (at (200, 150), 0xFFFFE000u);
    for (int pal : palettes)
        for (int k : scales)
        {
            show (pal, k);
            SCOPED_TRACE (juce::String (screen.palette().name) + " x" + juce::String (k));
            check ({
                { 200, 150, -1, 0xFFFFE000, "title strip" },
                { 240, 170, 10, 0, "bubble fill" },
                { 138.2f, 170, 11, 0, "bubble border" },
                { 242.5f, 170, 12, 0, "inner shadow" },
                { 243.2f, 170, -1, 0xFF000010, "outer shadow" },
            });
            EXPECT_GT (count ({ 140, 144, 30, 8 }, 0xFF000030), 0) << "title";
            EXPECT_GT (count ({ 140, 170, 96, 7 }, screen.palette().c[15]), 0) << "hint line";
        }
    show (0, 1);
    check ({ { 142, 157, 13, 0, "first text line" }, { 142, 171, 15, 0, "hint line below" } });

    // Hidden while a button is held.
    pointer.press ({ 90, 150 });
    screen.renderNow();
    EXPECT_NE (at (200, 150), 0xFFFFE000u);
    pointer.release ({ 90, 150 });
}

// Three controls that need different placements. Help mode stays on from the one click, and the
// cases run in sequence in the same screen.
TEST_F (Page, HelpBubblePlacement)
{
    show (0, 1);
    pointer.click ({ 271, 12 });
    struct Case
    {
        juce::Point<float> hover;
        juce::Point<float> strip; // a pixel of the yellow title strip, off its text, yellow only there
        const char* what;
    };
    const Case cases[] = {
        { { 300, 150 }, { 128, 144 }, "CEILING opens to its left" },
        { { 300, 12 }, { 250, 8 }, "SETTINGS: left of it, at the top" },
        { { 100, 100 }, { 130, 102 }, "BLOBBY follows the pointer" },
    };
    for (const auto& c : cases)
    {
        // Moving on closes the bubble of the previous case and starts a new wait. The check before
        // the clock advances proves that the yellow found afterwards belongs to this case.
        pointer.move (c.hover);
        screen.renderNow();
        EXPECT_NE (at (c.strip.x, c.strip.y), 0xFFFFE000u) << c.what << ": no bubble yet";
        clock.advance (1.0);
        screen.renderNow();
        EXPECT_EQ (at (c.strip.x, c.strip.y), 0xFFFFE000u) << c.what;
    }
}

// With eco on, the display, head and frame-rate rows must look different while the stored choices
// still read LIGHT and HD: eco changes what is shown and does not overwrite the settings.
TEST_F (Page, SettingsRowsShowEcoAndDisplayForms)
{
    pointer.click ({ 297, 12 });
    show (0, 1);
    EXPECT_GT (count ({ 230, 49, 36, 6 }, screen.palette().c[14]), 0); // X3
    // Settings rows are 11 canvas pixels apart, starting at y = 38. Row 2 is read from y = 61 to
    // 65 and x = 224 to 271, giving 240 characters.
    const auto rowText = [&] (int r) {
        // The value column as a string of lit pixels, to compare before and after.
        juce::String s;
        for (int y = 38 + 11 * r + 1; y < 38 + 11 * r + 6; ++y)
            for (int x = 224; x < 272; ++x)
                s << (at ((float) x, (float) y) == screen.palette().c[14] ? "#" : ".");
        return s;
    };
    const auto crt = rowText (2), head = rowText (3), fps = rowText (4);
    processor.uiTree().setProperty ("eco", "ON", nullptr);
    show (0, 1);
    EXPECT_NE (rowText (2), crt);
    EXPECT_NE (rowText (3), head);
    EXPECT_NE (rowText (4), fps);
    EXPECT_EQ (screen.setting ("crt"), "LIGHT");
    EXPECT_EQ (screen.setting ("head"), "HD");
}

// Every region either page draws stands for a control of the table, and every control but the
// settings page's panel opens a bubble with a title and a text in help mode.
TEST_F (Page, EveryDrawnControlHasAHelpText)
{
    // A set, because a region may appear on both pages or be recorded more than once; what matters
    // is whether an id was drawn at all.
    std::set<int> drawn;
    // Draws first, since getHits describes the last frame. It is called once per page, with the
    // click that opens settings between the calls.
    const auto note = [&] {
        screen.renderNow();
        for (const auto& h : screen.getHits())
            drawn.insert (h.id);
    };
    note();
    pointer.click ({ 297, 12 });
    ASSERT_TRUE (screen.isSettingsOpen());
    note();

    for (int id : drawn)
    {
        // Both directions are checked: here each drawn id must be in the table, and further down
        // each control of the table must have been drawn.
        const auto* c = screen::find (id);
        ASSERT_NE (c, nullptr) << id;
        if (c->kind == screen::Kind::panel)
        {
            EXPECT_EQ (c->help, nullptr) << id;
            continue;
        }
        ASSERT_NE (c->help, nullptr) << id;
        const auto entry = screen::helpText (c->help);
        // Title, text and hint, in that order. The hint may be empty, so just the first two are
        // required to have content.
        ASSERT_EQ (entry.size(), 3) << id << " " << c->help;
        EXPECT_TRUE (entry[0].isNotEmpty()) << id;
        EXPECT_TRUE (entry[1].isNotEmpty()) << id;
    }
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
    // Counts the hints that were really tested. Without the total at the end, a change of wording
    // that made the loop skip them would pass unnoticed.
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
        // Cuts at the last full stop, not the first, because the value may hold a decimal point:
        // "Double-click: -0.2 dB." becomes "-0.2 dB".
        const auto named = hint.fromFirstOccurrenceOf (": ", false, false).upToLastOccurrenceOf (".", false, false);

        // Named ends are compared on the normalised scale, where the left end is 0 and the right
        // end 1 whatever the parameter's own range.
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
            // getFloatValue reads the leading number and ignores the unit, which the next line
            // checks apart. The default is normalised, so it has to be converted to the
            // parameter's own range first.
            EXPECT_NEAR (named.getFloatValue(), param->convertFrom0to1 (normalised), 1e-4f) << text;
            EXPECT_TRUE (text.endsWith (" " + named.fromLastOccurrenceOf (" ", false, false))) << text;
        }
    }
    EXPECT_EQ (hints, 6);
}

// Covers the wrapping rules through a measure passed in by the test, so no real font is needed.
// Runs of spaces shrink to one, and a word wider than the line is kept whole on a line of its own.
TEST (Help, WrapWordsKeepsLinesWithinTheWidth)
{
    // Each character 4 wide, as the pixel font measures.
    const auto measure = [] (const juce::String& s) { return 4.0f * (float) s.length() - 1; };
    // At width 96, "LEVEL GOING INTO THE" is 20 characters and measures 79; adding " CLIPPER."
    // makes 29 and 115, so the last word moves down. The 30-character word measures 119 and
    // overflows unbroken.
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
