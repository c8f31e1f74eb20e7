/*
 * Plays pointer gestures at canvas positions and checks what they cause: parameter values, UI
 * settings, hover and drag ids, toasts, and the events a host would receive. Gestures mostly run
 * inside act, which draws a frame before and after, because a press is matched against the regions
 * of the last drawn frame. Several tests carry state from one step to the next, so the order of
 * their rows is part of what they check.
 */
#include "screen/ScreenFixture.h"

namespace
{
// What a host sees: gestures and value changes, in order, per parameter index.
struct HostView : juce::AudioProcessorListener
{
    // Entries are the kind of event and the parameter index, such as "begin 3". Values are left
    // out, so tests compare order and number, not amounts.
    juce::StringArray events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.add ("change " + juce::String (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + juce::String (index)); }
    // The listener interface requires this override; changes that are not about one parameter are
    // left out of the list.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Compares whole strings, so "change 1" does not also count "change 12".
    int countOf (const juce::String& e) const
    {
        int n = 0;
        for (const auto& s : events)
            n += s == e ? 1 : 0;
        return n;
    }
};

struct Pointing : ScreenFixture
{
    // The id must belong to an existing parameter, as the result of the lookup is used at once.
    // Tests ask for the index because that is how the listener callbacks identify a parameter.
    int indexOf (const char* id)
    {
        return processor.parameterTree().getParameter (id)->getParameterIndex();
    }

    // Each action follows a frame, as on screen, so it sees the Hits of the last frame drawn.
    template <typename Action>
    void act (Action a)
    {
        screen.renderNow();
        a();
        // A second frame, so that hover, page and regions read after act reflect what the gesture
        // did.
        screen.renderNow();
    }
};

using P = juce::Point<float>;
} // namespace

TEST_F (Pointing, BarsAndPressTable)
{
    struct Case
    {
        const char* what;
        const char* param;
        // Starting value in the parameter's own units, set before the gesture. It differs from the
        // expected result in most rows, so a gesture that does nothing is noticed.
        float before;
        std::function<void (brask::Pointer&)> gesture;
        float after;
    };
    // Tracks run from the bar's x + 4 to x + w - 4: INPUT 63..131, DRIVE 142..226, CEILING 237..310.
    const Case cases[] = {
        { "INPUT click a quarter along", "input", 0, [] (auto& p) { p.click (P (80, 150)); }, -12 },
        { "INPUT click near the middle snaps to 0 dB", "input", -12, [] (auto& p) { p.click (P (97.9f, 150)); }, 0 },
        { "SYMMETRY click near the middle snaps to 0", "symmetry", 40, [] (auto& p) { p.click (P (96.1f, 185)); }, 0 },
        { "OUTPUT off the middle does not snap", "output", 0, [] (auto& p) { p.click (P (280.8f, 180)); }, 4.8f },
        { "DRIVE click half-way", "drive", 0, [] (auto& p) { p.click (P (184, 160)); }, 12 },
        { "DRIVE dragged past the right end", "drive", 0, [] (auto& p) { p.drag (P (184, 160), P (318, 160)); }, 24 },
        { "DRIVE dragged past the left end", "drive", 12, [] (auto& p) { p.drag (P (184, 160), P (2, 150)); }, 0 },
        { "DRIVE dragged straight up keeps its value", "drive", 0, [] (auto& p) { p.drag (P (184, 160), P (184, 60)); }, 12 },
        { "CEILING double-click: -0.2 dB", "ceiling", -6, [] (auto& p) { p.doubleClick (P (250, 150)); }, -0.2f },
        { "INPUT double-click: 0 dB", "input", 7, [] (auto& p) { p.doubleClick (P (70, 150)); }, 0 },
        { "SHAPE double-click: soft", "shape", 70, [] (auto& p) { p.doubleClick (P (70, 170)); }, 0 },
        { "press pulled down 10 px: +3 dB", "drive", 6, [] (auto& p) { p.drag (P (160, 44), P (160, 54)); }, 9 },
        { "press moved sideways only", "drive", 6, [] (auto& p) { p.drag (P (160, 44), P (300, 44)); }, 6 },
        { "press pushed far up stops at 0 dB", "drive", 6, [] (auto& p) { p.drag (P (160, 44), P (160, -150)); }, 0 },
        { "press pulled far down stops at 24 dB", "drive", 6, [] (auto& p) { p.drag (P (160, 44), P (160, 199)); }, 24 },
        { "press double-click: 0 dB", "drive", 15, [] (auto& p) { p.doubleClick (P (160, 44)); }, 0 },
        { "press clicked without moving", "drive", 15, [] (auto& p) { p.click (P (160, 44)); }, 15 },
    };
    for (const auto& c : cases)
    {
        // A second's pause keeps the first click of this row from pairing with the last click of
        // the row before as a double-click.
        pointer.rest (1000);
        set (c.param, c.before);
        act ([&] { c.gesture (pointer); });
        EXPECT_NEAR (plain (c.param), c.after, 1.0e-4f) << c.what;
        // A drag id left over here would mean the release was not handled, and later moves would
        // go on changing the bar.
        EXPECT_EQ (screen.getDragId(), 0) << c.what;
    }
}

// Parameters are not reset between rows, so each expected text depends on the rows above. Quality,
// for one, steps from 4x to 8x, wraps to 2x and returns to 4x.
TEST_F (Pointing, ButtonsTable)
{
    struct Case
    {
        const char* what;
        std::function<void (brask::Pointer&)> gesture;
        const char* param;
        const char* text; // value text afterwards
    };
    const Case cases[] = {
        { "ON toggles off", [] (auto& p) { p.click (P (30, 148)); }, "on", "OFF" },
        { "and on again", [] (auto& p) { p.click (P (30, 148)); }, "on", "ON" },
        { "DELTA", [] (auto& p) { p.click (P (30, 160)); }, "delta", "ON" },
        { "LIMIT", [] (auto& p) { p.click (P (30, 175)); }, "hardLimit", "OFF" },
        { "QUALITY 4x -> 8x", [] (auto& p) { p.click (P (30, 188)); }, "quality", "8x" },
        { "8x -> 2x", [] (auto& p) { p.click (P (30, 188)); }, "quality", "2x" },
        { "2x -> 4x", [] (auto& p) { p.click (P (30, 188)); }, "quality", "4x" },
        { "a drag that ends over ON does not click it", [] (auto& p) { p.drag (P (184, 160), P (30, 148)); }, "on", "ON" },
        { "pressed on ON, moved to DELTA and released: no click", [] (auto& p) { p.drag (P (30, 148), P (30, 160)); }, "delta", "ON" },
        { "double-click on a button toggles twice", [] (auto& p) { p.doubleClick (P (30, 160)); }, "delta", "ON" },
        { "a slow click, held half a second, still toggles", [] (auto& p) {
             // Neither the half-second hold nor the half-pixel shift at release turns this into a
             // drag, so LIMIT goes back on.
             p.press (P (30, 175));
             p.rest (500);
             p.release (P (30.5f, 175));
         }, "hardLimit", "ON" },
        { "pressed, moved away and back before release: no click", [] (auto& p) {
             // Here the pointer ends where it began, but the 10 pixel excursion has already made
             // it a drag. LIMIT must keep the ON left by the row above.
             p.press (P (30, 175));
             p.move (P (40, 175));
             p.release (P (30, 175));
         }, "hardLimit", "ON" },
    };
    for (const auto& c : cases)
    {
        pointer.rest (1000);
        act ([&] { c.gesture (pointer); });
        EXPECT_EQ (processor.parameterTree().getParameter (c.param)->getCurrentValueAsText(), c.text) << c.what;
    }
    // The drag from the DRIVE bar to ON ran past the bar's left end, so it moved drive from 12 dB
    // at the press down to 0, and no later row may have touched it.
    EXPECT_NEAR (plain ("drive"), 0.0f, 1.0e-6f);
}

TEST_F (Pointing, ReleaseDecidesWhereAClickLands)
{
    // Pressed on the PIXELS row, released on its back arrow a hair to the right: no
    // significant move, so the arrow under the release acts (3 -> 2, not 3 -> 4).
    act ([&] { pointer.click (P (297, 12)); });
    ASSERT_TRUE (screen.isSettingsOpen());
    // Press and release share one act, so no frame comes between them and both are looked up in
    // the same regions, 0.6 of a pixel apart.
    act ([&] {
        pointer.press (P (211.8f, 49));
        pointer.release (P (212.4f, 49));
    });
    EXPECT_EQ (screen.setting ("d"), "2");
}

// The open page has to block the controls beneath it while its own rows and the header buttons
// keep working.
TEST_F (Pointing, SettingsPageTakesThePointer)
{
    act ([&] { pointer.click (P (297, 12)); });
    ASSERT_TRUE (screen.isSettingsOpen());

    // Main-page controls outside the panel are gone; inside, the panel's own regions answer.
    act ([&] { pointer.move (P (184, 160)); });
    EXPECT_EQ (screen.getHoverId(), 0);
    act ([&] { pointer.move (P (160, 44)); });
    // The same spot drags the press on the main page; with settings open it answers with a
    // settings id.
    EXPECT_EQ (screen.getHoverId(), 100);
    act ([&] { pointer.move (P (160, 120)); });
    EXPECT_EQ (screen.getHoverId(), 24);
    act ([&] { pointer.drag (P (184, 160), P (300, 160)); });
    act ([&] { pointer.click (P (30, 148)); });
    act ([&] { pointer.drag (P (160, 130), P (160, 190)); });
    // Drive and on still have their starting values after two drags and a click at places that
    // would change them on the main page.
    EXPECT_EQ (plain ("drive"), 0.0f);
    EXPECT_EQ (plain ("on"), 1.0f);

    struct Case
    {
        P where;
        const char* key;
        const char* value;
    };
    // Steps build on one another. The scale runs 3, 4, then wraps to 1; the back arrow wraps it to
    // 4 again, and a click in the middle of the row acts like the forward arrow and gives 1. The
    // last step clicks elsewhere on the panel and must leave the palette alone.
    const Case steps[] = {
        { { 280, 49 }, "d", "4" }, { { 280, 49 }, "d", "1" }, { { 216, 49 }, "d", "4" }, { { 150, 49 }, "d", "1" },
        { { 216, 60 }, "crt", "STRONG" }, { { 216, 60 }, "crt", "OFF" }, { { 280, 71 }, "head", "PIXEL" },
        { { 280, 82 }, "fps", "60" }, { { 280, 93 }, "eco", "ON" }, { { 120, 40 }, "pal", "PHOSPHOR" },
        { { 90, 40 }, "pal", "LAB" }, { { 160, 133 }, "pal", "LAB" },
    };
    for (const auto& s : steps)
    {
        act ([&] { pointer.click (s.where); });
        EXPECT_EQ (screen.setting (s.key), s.value) << s.where.toString();
    }
    // 60 frames a second is 16.67 ms, cut to 16. Eco is ON by this point as well, and the interval
    // still follows the chosen rate.
    EXPECT_EQ (screen.getTimerInterval(), 16);

    act ([&] { pointer.click (P (271, 12)); });
    EXPECT_TRUE ((bool) processor.uiTree()["help"]);
    act ([&] { pointer.click (P (297, 12)); });
    EXPECT_FALSE (screen.isSettingsOpen());
    act ([&] { pointer.move (P (184, 160)); });
    EXPECT_EQ (screen.getHoverId(), 18);
}

TEST_F (Pointing, HelpToastOnlyWhenTurnedOn)
{
    act ([&] { pointer.click (P (271, 12)); });
    EXPECT_TRUE ((bool) processor.uiTree()["help"]);
    EXPECT_EQ (screen.getToast(), "REST THE MOUSE 1 S ON ANYTHING");
    // A marker text: if turning help off announced anything, it would replace OTHER.
    screen.say ("OTHER");
    act ([&] { pointer.move (P (100, 100)); pointer.click (P (271, 12)); });
    EXPECT_FALSE ((bool) processor.uiTree()["help"]);
    EXPECT_EQ (screen.getToast(), "OTHER");
}

// Sixty clicks give all five reactions room to turn up, while each one is compared with the
// reaction before it.
TEST_F (Pointing, BlobbyNeverReactsTheSameTwiceInARow)
{
    juce::String previous;
    juce::StringArray seen;
    for (int i = 0; i < 60; ++i)
    {
        act ([&] { pointer.click (P (100, 100)); });
        const auto r = screen.getReaction();
        ASSERT_TRUE (juce::StringArray ({ "SQUISH!", "HOP!", "!?", "BLUB", "0 DB!" }).contains (r)) << r;
        EXPECT_NE (r, previous);
        previous = r;
        seen.addIfNotAlreadyThere (r);
    }
    EXPECT_EQ (seen.size(), 5);
}

TEST_F (Pointing, HostSeesOneGesturePerDragAndPerClick)
{
    HostView host;
    // The processor keeps a pointer to this local object, so it has to be removed again before the
    // test ends.
    processor.addListener (&host);
    const auto drive = juce::String (indexOf ("drive"));

    act ([&] { pointer.drag (P (150, 160), P (220, 160)); });
    // Begin, at least one change, and end. The ASSERT also protects the indexed reads that follow.
    ASSERT_GE (host.events.size(), 3);
    EXPECT_EQ (host.events[0], "begin " + drive);
    EXPECT_EQ (host.events[host.events.size() - 1], "end " + drive);
    EXPECT_EQ (host.countOf ("begin " + drive), 1);
    EXPECT_EQ (host.countOf ("end " + drive), 1);
    // The press at x = 150 sets about 2.3 dB and the move to 220 about 22.3, two different values
    // and so at least two changes.
    EXPECT_GE (host.countOf ("change " + drive), 2);

    // The press drags the same parameter in one gesture too.
    host.events.clear();
    // Needs the roughly 22.3 dB left by the bar drag: pushing up 24 pixels takes off 7.2 dB. From
    // 0 dB the press could not go lower and no change would be sent.
    act ([&] { pointer.drag (P (160, 44), P (160, 20)); });
    EXPECT_EQ (host.events[0], "begin " + drive);
    EXPECT_EQ (host.events[host.events.size() - 1], "end " + drive);
    EXPECT_EQ (host.countOf ("begin " + drive), 1);
    EXPECT_GE (host.countOf ("change " + drive), 1);

    host.events.clear();
    act ([&] { pointer.click (P (30, 148)); });
    const auto on = juce::String (indexOf ("on"));
    const juce::StringArray click { "begin " + on, "change " + on, "end " + on };
    EXPECT_EQ (host.events, click);

    // Setting a value it already has sends nothing.
    host.events.clear();
    // The click above left on at 0, which makes this a repeat of the current value. An id that
    // matches no parameter must be ignored just as quietly.
    screen.setParam ("on", 0.0f);
    screen.setParam ("nope", 1.0f);
    EXPECT_TRUE (host.events.isEmpty());

    processor.removeListener (&host);
}

TEST_F (Pointing, ClosingTheEditorDuringADragEndsTheGesture)
{
    HostView host;
    processor.addListener (&host);
    // There is no release, so the gesture is still open when the editor goes away.
    act ([&] { pointer.press (P (150, 185)); pointer.move (P (200, 185)); });
    EXPECT_EQ (screen.getDragId(), 19);
    // Destroying the editor must send the missing end event, or the host would be left with a
    // gesture that never finishes. From here on the test reads just the recorded events.
    editor.reset();
    // The CLARITY bar, control 19, drives the parameter whose id is "detail".
    const auto clarity = juce::String (indexOf ("detail"));
    EXPECT_EQ (host.countOf ("begin " + clarity), 1);
    EXPECT_EQ (host.countOf ("end " + clarity), 1);
    EXPECT_EQ (host.events[host.events.size() - 1], "end " + clarity);
    processor.removeListener (&host);
}

// Hover and drag are tracked separately: leaving drops the first, while the held bar keeps
// following the pointer when it returns. Moving to x = 226, the right end of the track, then gives
// the full 24 dB.
TEST_F (Pointing, LeavingKeepsTheDragButClearsTheHover)
{
    act ([&] { pointer.press (P (184, 160)); pointer.leave(); });
    EXPECT_EQ (screen.getHoverId(), 0);
    EXPECT_EQ (screen.getDragId(), 18);
    act ([&] { pointer.move (P (226, 160)); pointer.release (P (226, 160)); });
    EXPECT_EQ (screen.getDragId(), 0);
    EXPECT_NEAR (plain ("drive"), 24.0f, 1.0e-4f);
}
