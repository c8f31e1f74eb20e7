/*
 * Plays mouse gestures on the editor's screen and checks what they leave behind: parameter values,
 * settings, hover and drag ids, toasts, and the events a host receives. Points come from the
 * controlPoints helpers, and act() wraps a gesture in two frames, so hit regions are current
 * before it and redrawn after it. The table tests share one processor across their rows, so the
 * button and settings rows depend on their order, while the bar rows set their own starting value.
 * Host-facing tests attach a HostView to the processor and must detach it before it goes out of
 * scope.
 */
#include "screen/ControlPoints.h"
#include "screen/ScreenFixture.h"
#include "screen/SettingsRows.h"

namespace
{
// What a host sees: gestures and value changes, in order, per parameter index.
struct HostView : juce::AudioProcessorListener
{
    // Entries look like "begin 3" or "change 3". Tests clear the list between gestures, so the
    // first and last entries belong to a single gesture.
    juce::StringArray events;

    // The value is dropped on purpose: tests compare order and counts, which stay the same
    // whatever number is sent.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.add ("change " + juce::String (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + juce::String (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Compares whole strings, so "change 1" does not count "change 12".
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
    // The id has to exist, since the looked-up parameter is used unchecked.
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
        // The second frame matters when a gesture opens or closes the settings page, because the
        // regions differ afterwards.
        screen.renderNow();
    }
};

using P = juce::Point<float>;
using screen::Id;
using namespace controlPoints;
} // namespace

TEST_F (Pointing, BarsAndPressTable)
{
    struct Case
    {
        const char* what;
        const char* param;
        float before;
        std::function<void (brask::Pointer&)> gesture;
        float after;
    };
    // A bar's value runs along its track; within 1.5 % of the middle a centred bar snaps to it.
    // The press adds 0.3 dB of drive per canvas pixel pulled down.
    const P drive = along (Id::drive, 0.5f), onPress = press();
    // INPUT and OUTPUT span -24 to 24 dB: a quarter along is 0.25 * 48 - 24 = -12, and 0.6 along
    // is 4.8. At 0.513 INPUT would read 0.624 dB, but 1.3 % off the middle is inside the snap.
    // DRIVE spans 0 to 24, and pressing it already sets the value, so the straight-up drag ends at
    // 12 rather than at the earlier 0. On the press, 10 pixels down turn 6 dB into 6 + 10 * 0.3 =
    // 9.
    const Case cases[] = {
        { "INPUT click a quarter along", "input", 0, [] (auto& p) { p.click (along (Id::input, 0.25f)); }, -12 },
        { "INPUT click near the middle snaps to 0 dB", "input", -12, [] (auto& p) { p.click (along (Id::input, 0.513f)); }, 0 },
        { "SYMMETRY click near the middle snaps to 0", "symmetry", 40, [] (auto& p) { p.click (along (Id::symmetry, 0.487f)); }, 0 },
        { "OUTPUT off the middle does not snap", "output", 0, [] (auto& p) { p.click (along (Id::output, 0.6f)); }, 4.8f },
        { "DRIVE click half-way", "drive", 0, [&] (auto& p) { p.click (drive); }, 12 },
        { "DRIVE dragged past the right end", "drive", 0, [&] (auto& p) { p.drag (drive, P (318, drive.y)); }, 24 },
        { "DRIVE dragged past the left end", "drive", 12, [&] (auto& p) { p.drag (drive, P (2, 150)); }, 0 },
        { "DRIVE dragged straight up keeps its value", "drive", 0, [&] (auto& p) { p.drag (drive, drive - P (0, 100)); }, 12 },
        { "CEILING double-click: -0.2 dB", "ceiling", -6, [] (auto& p) { p.doubleClick (middle (Id::ceiling)); }, -0.2f },
        { "INPUT double-click: 0 dB", "input", 7, [] (auto& p) { p.doubleClick (middle (Id::input)); }, 0 },
        { "SHAPE double-click: soft", "shape", 70, [] (auto& p) { p.doubleClick (middle (Id::shape)); }, 0 },
        { "press pulled down 10 px: +3 dB", "drive", 6, [&] (auto& p) { p.drag (onPress, onPress + P (0, 10)); }, 9 },
        { "press moved sideways only", "drive", 6, [&] (auto& p) { p.drag (onPress, onPress + P (140, 0)); }, 6 },
        { "press pushed far up stops at 0 dB", "drive", 6, [&] (auto& p) { p.drag (onPress, P (onPress.x, -150)); }, 0 },
        { "press pulled far down stops at 24 dB", "drive", 6, [&] (auto& p) { p.drag (onPress, P (onPress.x, 199)); }, 24 },
        { "press double-click: 0 dB", "drive", 15, [&] (auto& p) { p.doubleClick (onPress); }, 0 },
        { "press clicked without moving", "drive", 15, [&] (auto& p) { p.click (onPress); }, 15 },
    };
    for (const auto& c : cases)
    {
        // A second passes between rows, so a click at the same spot is not paired with the
        // previous row's into a double-click.
        pointer.rest (1000);
        set (c.param, c.before);
        act ([&] { c.gesture (pointer); });
        EXPECT_NEAR (plain (c.param), c.after, 1.0e-4f) << c.what;
        // Id 0 means no control is held; a drag left open here would carry over into the next row.
        EXPECT_EQ (screen.getDragId(), 0) << c.what;
    }
}

TEST_F (Pointing, ButtonsTable)
{
    struct Case
    {
        const char* what;
        std::function<void (brask::Pointer&)> gesture;
        const char* param;
        const char* text; // value text afterwards
    };
    const P on = middle (Id::on), delta = middle (Id::delta), limit = middle (Id::limit), quality = middle (Id::quality);
    // Each row starts from the state the one before it left. LIMIT cycles ON, TP, OFF over two
    // parameters, which is why the row with an empty gesture only reads the second one after the
    // click that turned both off. DELTA stays ON from its first click, so the later rows expect ON
    // both when nothing is clicked and when a double-click toggles it twice.
    const Case cases[] = {
        { "ON toggles off", [&] (auto& p) { p.click (on); }, "on", "OFF" },
        { "and on again", [&] (auto& p) { p.click (on); }, "on", "ON" },
        { "DELTA", [&] (auto& p) { p.click (delta); }, "delta", "ON" },
        { "LIMIT ON -> TP", [&] (auto& p) { p.click (limit); }, "truePeak", "TP" },
        { "TP -> OFF: both off", [&] (auto& p) { p.click (limit); }, "hardLimit", "OFF" },
        { "and TP with it", [] (auto&) {}, "truePeak", "OFF" },
        { "OFF -> ON", [&] (auto& p) { p.click (limit); }, "hardLimit", "ON" },
        { "QUALITY 4x -> 8x", [&] (auto& p) { p.click (quality); }, "quality", "8x" },
        { "8x -> 2x", [&] (auto& p) { p.click (quality); }, "quality", "2x" },
        { "2x -> 4x", [&] (auto& p) { p.click (quality); }, "quality", "4x" },
        { "a drag that ends over ON does not click it", [&] (auto& p) { p.drag (along (Id::drive, 0.5f), on); }, "on", "ON" },
        { "pressed on ON, moved to DELTA and released: no click", [&] (auto& p) { p.drag (on, delta); }, "delta", "ON" },
        { "double-click on a button toggles twice", [&] (auto& p) { p.doubleClick (delta); }, "delta", "ON" },
        { "a slow click, held half a second, still steps", [&] (auto& p) {
             // Half a pixel of travel still counts as a click, however long the button is held.
             p.press (limit);
             p.rest (500);
             p.release (limit + P (0.5f, 0));
         }, "truePeak", "TP" },
        { "pressed, moved away and back before release: no click", [&] (auto& p) {
             // Ten pixels of travel cancel the click for good, even though the release is back on
             // the starting point. TP is left over from the row before.
             p.press (limit);
             p.move (limit + P (10, 0));
             p.release (limit);
         }, "truePeak", "TP" },
    };
    for (const auto& c : cases)
    {
        pointer.rest (1000);
        act ([&] { c.gesture (pointer); });
        EXPECT_EQ (processor.parameterTree().getParameter (c.param)->getCurrentValueAsText(), c.text) << c.what;
    }
    // The row that drags from DRIVE to ON pressed half-way, at 12 dB, and ended at the bar's low
    // end, so the drag kept hold of DRIVE instead of passing to the button.
    EXPECT_NEAR (plain ("drive"), 0.0f, 1.0e-6f);
}

TEST_F (Pointing, ReleaseDecidesWhereAClickLands)
{
    // Pressed on the PIXELS row, released on its back arrow a hair to the right: no
    // significant move, so the arrow under the release acts (3 -> 2, not 3 -> 4).
    act ([&] { pointer.click (middle (Id::settings)); });
    ASSERT_TRUE (screen.isSettingsOpen());
    // Region ids of a settings row are a base plus the row's offset, here the back arrow of row d.
    const int back = Id::rowBack + screen::rowOf::d;
    act ([&] {
        // The press is 0.2 pixels left of the arrow and the release 0.4 inside it, a move of only
        // 0.6.
        pointer.press (fromTopLeft (back, -0.2f, 2));
        pointer.release (fromTopLeft (back, 0.4f, 2));
    });
    EXPECT_EQ (screen.setting ("d"), "2");
}

TEST_F (Pointing, SettingsPageTakesThePointer)
{
    act ([&] { pointer.click (middle (Id::settings)); });
    ASSERT_TRUE (screen.isSettingsOpen());

    // Main-page controls outside the panel are gone; inside, the panel's own regions answer,
    // and the panel itself between the last row and the version row.
    using screen::rowOf::crt, screen::rowOf::d, screen::rowOf::eco, screen::rowOf::fps, screen::rowOf::head;
    const P drive = along (Id::drive, 0.5f);
    // Halfway between the bottom of the last row and the top of the version row, where only the
    // panel itself can answer.
    const P panelOnly (middle (Id::settingsPanel).x, (area (Id::row + eco).getBottom() + area (Id::version).getY()) / 2);
    act ([&] { pointer.move (drive); });
    EXPECT_EQ (screen.getHoverId(), 0);
    act ([&] { pointer.move (middle (Id::row + 0)); });
    EXPECT_EQ (screen.getHoverId(), Id::row + 0);
    act ([&] { pointer.move (panelOnly); });
    EXPECT_EQ (screen.getHoverId(), Id::settingsPanel);
    // With the page closed this drag would change DRIVE and the next click would toggle ON; both
    // must keep their starting values, 0 and 1.
    act ([&] { pointer.drag (drive, drive + P (116, 0)); });
    act ([&] { pointer.click (middle (Id::on)); });
    act ([&] { pointer.drag (middle (Id::version), middle (Id::version) + P (0, 60)); });
    EXPECT_EQ (plain ("drive"), 0.0f);
    EXPECT_EQ (plain ("on"), 1.0f);

    struct Case
    {
        P where;
        const char* key;
        const char* value;
    };
    const auto next = [] (int row) { return middle (Id::rowNext + row); };
    const auto back = [] (int row) { return middle (Id::rowBack + row); };
    // Rows run in sequence and wrap: d goes 3, 4, 1, back to 4, then to 1 by a click on the row
    // itself, which steps forward like its next arrow. A swatch picks its palette directly. The
    // version row changes no palette, so LAB stays.
    const Case steps[] = {
        { next (d), "d", "4" }, { next (d), "d", "1" }, { back (d), "d", "4" }, { middle (Id::row + d), "d", "1" },
        { back (crt), "crt", "STRONG" }, { back (crt), "crt", "OFF" }, { next (head), "head", "PIXEL" },
        { next (fps), "fps", "60" }, { next (eco), "eco", "ON" }, { middle (Id::swatch + 2), "pal", "PHOSPHOR" },
        { middle (Id::swatch + 0), "pal", "LAB" }, { middle (Id::version), "pal", "LAB" },
    };
    for (const auto& s : steps)
    {
        act ([&] { pointer.click (s.where); });
        EXPECT_EQ (screen.setting (s.key), s.value) << s.where.toString();
    }
    // The fps row was set to 60 above: 1000 / 60 in whole milliseconds is 16.
    EXPECT_EQ (screen.getTimerInterval(), 16);

    act ([&] { pointer.click (middle (Id::help)); });
    EXPECT_TRUE ((bool) processor.uiTree()["help"]);
    act ([&] { pointer.click (middle (Id::settings)); });
    EXPECT_FALSE (screen.isSettingsOpen());
    // Closing the page gives the main controls their regions back.
    act ([&] { pointer.move (drive); });
    EXPECT_EQ (screen.getHoverId(), Id::drive);
}

TEST_F (Pointing, HelpToastOnlyWhenTurnedOn)
{
    act ([&] { pointer.click (middle (Id::help)); });
    EXPECT_TRUE ((bool) processor.uiTree()["help"]);
    EXPECT_EQ (screen.getToast(), "REST THE MOUSE 1 S ON ANYTHING");
    // A marker text: if switching help off said anything, it would be overwritten.
    screen.say ("OTHER");
    act ([&] { pointer.move (middle (Id::scene)); pointer.click (middle (Id::help)); });
    EXPECT_FALSE ((bool) processor.uiTree()["help"]);
    EXPECT_EQ (screen.getToast(), "OTHER");
}

TEST_F (Pointing, BlobbyNeverReactsTheSameTwiceInARow)
{
    juce::String previous;
    juce::StringArray seen;
    // No rest between clicks, so quick repeats must each bring a new reaction too. If the four
    // others are equally likely each time, 60 rounds miss one of the five with a chance of about 2
    // in 10 million.
    for (int i = 0; i < 60; ++i)
    {
        act ([&] { pointer.click (middle (Id::scene)); });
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
    processor.addListener (&host);
    const auto drive = juce::String (indexOf ("drive"));

    act ([&] { pointer.drag (along (Id::drive, 0.1f), along (Id::drive, 0.9f)); });
    // A begin, at least one change and an end; stops here if the list is too short for the checks
    // on its ends.
    ASSERT_GE (host.events.size(), 3);
    EXPECT_EQ (host.events[0], "begin " + drive);
    EXPECT_EQ (host.events[host.events.size() - 1], "end " + drive);
    EXPECT_EQ (host.countOf ("begin " + drive), 1);
    EXPECT_EQ (host.countOf ("end " + drive), 1);
    // The press at 0.1 and the end at 0.9 give different values, 2.4 and 21.6 dB, so at least two
    // changes are due.
    EXPECT_GE (host.countOf ("change " + drive), 2);

    // The press drags the same parameter in one gesture too.
    host.events.clear();
    // Starts from the 21.6 dB left above: 24 pixels up take off 7.2 dB, giving 14.4, clear of both
    // limits, so a change is certain.
    act ([&] { pointer.drag (press(), press() - P (0, 24)); });
    EXPECT_EQ (host.events[0], "begin " + drive);
    EXPECT_EQ (host.events[host.events.size() - 1], "end " + drive);
    EXPECT_EQ (host.countOf ("begin " + drive), 1);
    EXPECT_GE (host.countOf ("change " + drive), 1);

    host.events.clear();
    act ([&] { pointer.click (middle (Id::on)); });
    const auto on = juce::String (indexOf ("on"));
    // Compared as a whole list, so an extra or reordered event fails too.
    const juce::StringArray click { "begin " + on, "change " + on, "end " + on };
    EXPECT_EQ (host.events, click);

    // Setting a value it already has sends nothing.
    host.events.clear();
    // The click above switched it off, so 0 is its current value. The unknown id on the next line
    // must be ignored just as quietly.
    screen.setParam ("on", 0.0f);
    screen.setParam ("nope", 1.0f);
    EXPECT_TRUE (host.events.isEmpty());

    processor.removeListener (&host);
}

TEST_F (Pointing, ClosingTheEditorDuringADragEndsTheGesture)
{
    HostView host;
    processor.addListener (&host);
    // The button is never released, so the gesture is still open when the editor goes.
    act ([&] { pointer.press (along (Id::clarity, 0.1f)); pointer.move (along (Id::clarity, 0.7f)); });
    EXPECT_EQ (screen.getDragId(), Id::clarity);
    // Destroys the screen as well, so neither screen nor pointer may be used after this; only the
    // processor and the listener are.
    editor.reset();
    // The CLARITY bar drives the parameter whose id is "detail".
    const auto clarity = juce::String (indexOf ("detail"));
    EXPECT_EQ (host.countOf ("begin " + clarity), 1);
    EXPECT_EQ (host.countOf ("end " + clarity), 1);
    EXPECT_EQ (host.events[host.events.size() - 1], "end " + clarity);
    processor.removeListener (&host);
}

TEST_F (Pointing, LeavingKeepsTheDragButClearsTheHover)
{
    act ([&] { pointer.press (along (Id::drive, 0.5f)); pointer.leave(); });
    EXPECT_EQ (screen.getHoverId(), 0);
    EXPECT_EQ (screen.getDragId(), Id::drive);
    // The drag goes on after the pointer has left: moving to the end of the track still brings
    // DRIVE from 12 to 24 dB.
    act ([&] { pointer.move (along (Id::drive, 1.0f)); pointer.release (along (Id::drive, 1.0f)); });
    EXPECT_EQ (screen.getDragId(), 0);
    EXPECT_NEAR (plain ("drive"), 24.0f, 1.0e-4f);
}
