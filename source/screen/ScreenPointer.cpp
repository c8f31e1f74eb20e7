/*
 * Turns mouse events into parameter changes, setting changes and one-off actions. Positions are
 * converted to the 320 x 200 canvas, hitAt gives a control id, and the control's kind decides what
 * follows. A draggable control opens a host change gesture in mouseDown and keeps it until
 * endDrag; the others act on release, through click(), provided the pointer hardly moved. The
 * pointer state, pressPoint, pressDrive and movedSincePress carry one press from mouseDown through
 * mouseDrag to mouseUp.
 */
#include "screen/Screen.h"
#include "screen/SettingsRows.h"

namespace
{
struct ReactionEntry
{
    const char* text;
    bool smile;
};

// react() draws an index with nextInt (5), so that number has to change with the length of this
// table.
constexpr ReactionEntry reactions[] = { { "SQUISH!", true }, { "HOP!", true }, { "!?", false }, { "BLUB", true }, { "0 DB!", true } };
} // namespace

using screen::Id;
using screen::Kind;

// Gives null for a control without a parameter id as well as for an unknown id, so callers test
// the result before using it.
juce::RangedAudioParameter* Screen::parameter (const char* paramId) const
{
    return paramId != nullptr ? face.parameters.getParameter (paramId) : nullptr;
}

juce::Point<float> Screen::toCanvas (juce::Point<float> position) const
{
    // The axes scale separately: in a 960 x 600 component, (480, 300) becomes (160, 100). The max
    // avoids a division by zero while the component has no size.
    return { position.x * 320.0f / (float) std::max (getWidth(), 1), position.y * 200.0f / (float) std::max (getHeight(), 1) };
}

void Screen::hover (const juce::MouseEvent& e)
{
    const double t = now();
    pointer.position = toCanvas (e.position);
    lastInput = t;

    const int id = hitAt (pointer.position.x, pointer.position.y);
    // hoverSince moves only with the id; the help bubble's delay is counted from it.
    if (id != pointer.hoverId)
    {
        pointer.hoverId = id;
        pointer.hoverSince = t;
    }

    setMouseCursor (cursorFor (id));
}

juce::MouseCursor Screen::cursorFor (int id) const
{
    const auto* c = screen::find (id);
    // A panel merely catches the pointer, and the link has nothing to offer until a newer version
    // is known, so neither shows the hand.
    if (c == nullptr || c->kind == Kind::panel || (c->kind == Kind::link && available().first.isEmpty()))
        return juce::MouseCursor::NormalCursor;
    if (c->kind == Kind::press)
        return juce::MouseCursor::UpDownResizeCursor;
    return juce::MouseCursor::PointingHandCursor;
}

void Screen::mouseMove (const juce::MouseEvent& e)
{
    hover (e);
}

void Screen::mouseExit (const juce::MouseEvent&)
{
    // A drag in progress carries on: the framework keeps sending it to this component.
    pointer.position = { -1.0f, -1.0f };
    // 0 stands for no control, so coming back to the same one counts as a change in hover() and
    // restarts its hover time. dragId stays as it is, for the drag that carries on.
    pointer.hoverId = 0;
    pointer.down = false;
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    pointer.down = true;
    movedSincePress = false;
    lastInput = now();

    // A press that arrives while a drag is still open (a lost release) closes that gesture first.
    if (pointer.dragId != 0)
        endDrag();

    const auto at = toCanvas (e.position);
    const auto* c = screen::find (hitAt (at.x, at.y));
    if (c == nullptr || ! c->draggable())
        return;

    // Set before any value changes: while dragId is not 0, setParam relies on the gesture opened
    // below and opens none itself.
    pointer.dragId = static_cast<int> (c->id);
    pressPoint = at;
    // hover() isn't called here, and the press reads its vertical position from pointer.
    pointer.position.y = at.y;
    // The drive at the start of the pull. dragParam adds the whole distance from pressPoint to it
    // each time, so clamping on the way doesn't accumulate.
    pressDrive = val (screen::control (Id::press).paramId);
    if (auto* param = parameter (c->paramId))
        param->beginChangeGesture();

    // A bar jumps to the pressed point; the press waits for the pointer to move.
    if (c->kind == Kind::bar)
        dragParam (pointer.dragId, at.x);
}

void Screen::mouseDrag (const juce::MouseEvent& e)
{
    noteMoveSincePress (e);
    hover (e);
    if (pointer.dragId != 0)
        dragParam (pointer.dragId, pointer.position.x);
}

void Screen::mouseUp (const juce::MouseEvent& e)
{
    pointer.down = false;
    lastInput = now();

    if (pointer.dragId != 0)
    {
        // Releasing a drag is never a click, wherever it ends.
        endDrag();
        return;
    }
    // Counts the release position too, in case the pointer travelled without a drag event in
    // between.
    noteMoveSincePress (e);
    if (movedSincePress)
        return;

    const auto at = toCanvas (e.position);
    click (hitAt (at.x, at.y));
}

void Screen::noteMoveSincePress (const juce::MouseEvent& e)
{
    // Latches: once the pointer has been 4 component pixels away, coming back doesn't make the
    // press a click again.
    movedSincePress = movedSincePress || e.mouseDownPosition.getDistanceFrom (e.position) >= 4.0f;
}

// Resets a draggable control to its default. An open drag already holds the host gesture, so only
// without one is a begin and end pair put round the change.
void Screen::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto at = toCanvas (e.position);
    const auto* c = screen::find (hitAt (at.x, at.y));
    if (c == nullptr || ! c->draggable())
        return;

    if (auto* param = parameter (c->paramId))
    {
        if (pointer.dragId != 0)
            param->setValueNotifyingHost (param->getDefaultValue());
        else
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->getDefaultValue());
            param->endChangeGesture();
        }
    }
    // A press drag that goes on after the double-click starts from the new value.
    pressDrive = val (screen::control (Id::press).paramId);
    pressPoint.y = pointer.position.y;
}

// Runs the action of a control that was pressed and released in place. Bars and the press do their
// work in the drag path, and a panel swallows the click.
void Screen::click (int id)
{
    const auto* c = screen::find (id);
    if (c == nullptr)
        return;

    switch (c->kind)
    {
        case Kind::action: act (c->id); break;
        case Kind::slot: switchAB (c->index == 1); break;
        case Kind::preset: stepPreset (c->step); break;
        // Only ever the maker's own pages: the check refuses any other address.
        case Kind::link: openProductPage(); break;
        case Kind::toggle: setParam (c->paramId, val (c->paramId) > 0.5f ? 0.0f : 1.0f); break;
        case Kind::limit:
            // OFF, ON, TP, OFF: TP set by a host counts as TP, whatever the first switch says.
            if (val (c->secondParamId) > 0.5f)
            {
                setParam (c->secondParamId, 0.0f);
                setParam (c->paramId, 0.0f);
            }
            else if (val (c->paramId) > 0.5f)
                setParam (c->secondParamId, 1.0f);
            else
                setParam (c->paramId, 1.0f);
            break;
        case Kind::stepper:
            // Steps through the values and wraps: with 3 steps, 2 goes to (2 + 1) % 3 = 0. The max
            // avoids a modulo by zero.
            if (auto* param = parameter (c->paramId))
                setParam (c->paramId, (float) (((int) val (c->paramId) + 1) % std::max (1, param->getNumSteps())));
            break;
        case Kind::scene: react(); break;
        case Kind::swatch: setValue (screen::rowOf::pal, screen::palette (c->index).name); break;
        case Kind::row: cycle (c->index, c->step); break;
        case Kind::bar:
        case Kind::press:
        case Kind::panel: break;
    }
}

void Screen::act (Id id)
{
    switch (id)
    {
        case Id::settings:
            settingsOpen = ! settingsOpen;
            break;
        case Id::help:
        {
            // A missing property reads as off. The hint is said on switching on, not on switching
            // off.
            const bool wasOn = face.uiState.getProperty ("help", false);
            face.uiState.setProperty ("help", ! wasOn, nullptr);
            if (! wasOn)
                say ("REST THE MOUSE 1 S ON ANYTHING");
            break;
        }
        case Id::save:
            savePreset();
            break;
        default:
            break;
    }
}

void Screen::react()
{
    // Never the same text twice in a row.
    const ReactionEntry* pick = nullptr;
    // Draws until the text differs from the last one, which ends only because the table holds more
    // than one text.
    do
        pick = &reactions[rng.nextInt (5)];
    while (lastReaction == pick->text);

    lastReaction = pick->text;
    reaction = Reaction { pick->text, pick->smile, now() };
}

// Takes the value in the parameter's own units and converts it to 0..1 for the host. A value
// already in place is dropped, so the host gets no empty gesture.
void Screen::setParam (const char* paramId, float value)
{
    auto* param = parameter (paramId);
    if (param == nullptr)
        return;
    const float n = param->convertTo0to1 (value);
    if (std::abs (n - param->getValue()) < 0.000001f)
        return;

    if (pointer.dragId != 0)
    {
        param->setValueNotifyingHost (n);
        return;
    }
    param->beginChangeGesture();
    param->setValueNotifyingHost (n);
    param->endChangeGesture();
}

// Moves the dragged control. For the press, 20 pixels down from a drive of 6 gives 6 + 20 * 0.3 =
// 12, held within 0 to 24; for a bar, x alone counts.
void Screen::dragParam (int id, float x)
{
    const auto* c = screen::find (id);
    if (c == nullptr)
        return;
    if (c->kind == Kind::press)
    {
        // Down raises the drive by 0.3 dB per canvas pixel; sideways does nothing.
        setParam (c->paramId, juce::jlimit (0.0f, 24.0f, (pointer.position.y - pressPoint.y) * 0.3f + pressDrive));
        return;
    }
    if (c->kind != Kind::bar)
        return;

    auto* param = parameter (c->paramId);
    if (param == nullptr)
        return;

    const auto along = screen::track (*c);
    // The fraction along the track is already the host's 0..1 value and needs no conversion: a
    // track from 20, 80 wide, gives 0.25 at x 40.
    float v = juce::jlimit (0.0f, 1.0f, (x - along.getX()) / along.getWidth());
    // Centred bars snap to the middle, so 0.49 becomes 0.5; an exact centre would be hard to hit
    // by hand.
    if (c->centred && std::abs (v - 0.5f) < 0.015f)
        v = 0.5f;
    param->setValueNotifyingHost (v);
}

void Screen::cycle (int rowIndex, int stepBy)
{
    const auto& options = screen::row (rowIndex).options;
    const int count = options.size();
    const int i = options.indexOf (setting (screen::row (rowIndex).key));
    // Adding count keeps a backward step from going negative: with 4 options, (0 - 1 + 4) % 4 = 3,
    // the last one.
    const int k = (i + stepBy + count) % count;
    setValue (rowIndex, k >= 0 && k < count ? options[k] : juce::String());
}

void Screen::endDrag()
{
    // Closes the gesture on the parameter mouseDown opened it for; dragId is what finds it, so it
    // is cleared last.
    if (const auto* c = screen::find (pointer.dragId); c != nullptr && c->draggable())
        if (auto* param = parameter (c->paramId))
            param->endChangeGesture();
    pointer.dragId = 0;
}
