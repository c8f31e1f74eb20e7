#include "screen/Screen.h"
#include "screen/SettingsRows.h"

#include "PluginProcessor.h"

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

bool draggable (int id) noexcept
{
    return id == 10 || (id >= 15 && id <= 21);
}

struct ReactionEntry
{
    const char* text;
    bool smile;
};

constexpr ReactionEntry reactions[] = { { "SQUISH!", true }, { "HOP!", true }, { "!?", false }, { "BLUB", true }, { "0 DB!", true } };
} // namespace

const char* Screen::paramOf (int hitId) noexcept
{
    switch (hitId)
    {
        case 10: case 18: return "drive";
        case 11: return "on";
        case 12: return "delta";
        case 13: return "hardLimit";
        case 14: return "quality";
        case 15: return "input";
        case 16: return "shape";
        case 17: return "symmetry";
        case 19: return "detail";
        case 20: return "ceiling";
        case 21: return "output";
        default: return nullptr;
    }
}

juce::RangedAudioParameter* Screen::parameter (const char* paramId) const
{
    return paramId != nullptr ? processor.parameterTree().getParameter (paramId) : nullptr;
}

juce::Point<float> Screen::toCanvas (juce::Point<float> position) const
{
    return { position.x * 320.0f / (float) std::max (getWidth(), 1), position.y * 200.0f / (float) std::max (getHeight(), 1) };
}

void Screen::hover (const juce::MouseEvent& e)
{
    const double t = now();
    pointer = toCanvas (e.position);
    lastInput = t;

    const int id = hitAt (pointer.x, pointer.y);
    if (id != hoverId)
    {
        hoverId = id;
        hoverSince = t;
    }

    if (id == 0 || id == 24 || (id == 23 && available().first.isEmpty()))
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else if (id == 10)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Screen::mouseMove (const juce::MouseEvent& e)
{
    hover (e);
}

void Screen::mouseExit (const juce::MouseEvent&)
{
    // A drag in progress carries on: the framework keeps sending it to this component.
    pointer = { -1.0f, -1.0f };
    hoverId = 0;
    pointerDown = false;
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    pointerDown = true;
    movedSincePress = false;
    lastInput = now();

    // A press that arrives while a drag is still open (a lost release) closes that gesture first.
    if (dragId != 0)
        endDrag();

    const auto at = toCanvas (e.position);
    const int id = hitAt (at.x, at.y);
    if (! draggable (id))
        return;

    dragId = id;
    pressPoint = at;
    pointer.y = at.y;
    pressDrive = val ("drive");
    if (auto* param = parameter (paramOf (id)))
        param->beginChangeGesture();

    // A bar jumps to the pressed point; the press waits for the pointer to move.
    if (id != 10)
        dragParam (id, at.x);
}

void Screen::mouseDrag (const juce::MouseEvent& e)
{
    noteMoveSincePress (e);
    hover (e);
    if (dragId != 0)
        dragParam (dragId, pointer.x);
}

void Screen::mouseUp (const juce::MouseEvent& e)
{
    pointerDown = false;
    lastInput = now();

    if (dragId != 0)
    {
        // Releasing a drag is never a click, wherever it ends.
        endDrag();
        return;
    }
    noteMoveSincePress (e);
    if (movedSincePress)
        return;

    const auto at = toCanvas (e.position);
    click (hitAt (at.x, at.y));
}

void Screen::noteMoveSincePress (const juce::MouseEvent& e)
{
    movedSincePress = movedSincePress || e.mouseDownPosition.getDistanceFrom (e.position) >= 4.0f;
}

void Screen::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto at = toCanvas (e.position);
    const int id = hitAt (at.x, at.y);
    if (! draggable (id))
        return;

    if (auto* param = parameter (paramOf (id)))
    {
        if (dragId != 0)
            param->setValueNotifyingHost (param->getDefaultValue());
        else
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->getDefaultValue());
            param->endChangeGesture();
        }
    }
    // A press drag that goes on after the double-click starts from the new value.
    pressDrive = val ("drive");
    pressPoint.y = pointer.y;
}

void Screen::click (int id)
{
    switch (id)
    {
        case 1:
            settingsOpen = ! settingsOpen;
            return;
        case 2:
        {
            const bool wasOn = uiState.getProperty ("help", false);
            uiState.setProperty ("help", ! wasOn, nullptr);
            if (! wasOn)
                say ("REST THE MOUSE 1 S ON ANYTHING");
            return;
        }
        case 3: case 4:
            switchAB (id == 4);
            return;
        case 5:
            savePreset();
            return;
        case 6: case 7: case 8:
            stepPreset (id == 6 ? -1 : +1);
            return;
        case 9:
            react();
            return;
        case 11: case 12: case 13:
        {
            const char* paramId = paramOf (id);
            setParam (paramId, val (paramId) > 0.5f ? 0.0f : 1.0f);
            return;
        }
        case 14:
            setParam ("quality", (float) (((int) val ("quality") + 1) % 3));
            return;
        case 23:
            // Only ever the maker's own pages: the check refuses any other address.
            openProductPage();
            return;
        default:
            break;
    }

    if (id >= 50 && id <= 53)
        setValue (0, paletteAt (id - 50).name);
    else if (id >= 100 && id < 100 + screen::numRows)
        cycle (id - 100, +1);
    else if (id >= 200 && id < 200 + screen::numRows)
        cycle (id - 200, -1);
    else if (id >= 300 && id < 300 + screen::numRows)
        cycle (id - 300, +1);
}

void Screen::react()
{
    // Never the same text twice in a row.
    const ReactionEntry* pick = nullptr;
    do
        pick = &reactions[rng.nextInt (5)];
    while (lastReaction == pick->text);

    lastReaction = pick->text;
    reaction = Reaction { pick->text, pick->smile, now() };
}

void Screen::setParam (const char* paramId, float value)
{
    auto* param = parameter (paramId);
    if (param == nullptr)
        return;
    const float n = param->convertTo0to1 (value);
    if (std::abs (n - param->getValue()) < 0.000001f)
        return;

    if (dragId != 0)
    {
        param->setValueNotifyingHost (n);
        return;
    }
    param->beginChangeGesture();
    param->setValueNotifyingHost (n);
    param->endChangeGesture();
}

void Screen::dragParam (int id, float x)
{
    if (id == 10)
    {
        // Down raises the drive by 0.3 dB per canvas pixel; sideways does nothing.
        setParam ("drive", juce::jlimit (0.0f, 24.0f, (pointer.y - pressPoint.y) * 0.3f + pressDrive));
        return;
    }
    if (id < 15 || id > 21)
        return;

    auto* param = parameter (paramOf (id));
    const auto hit = std::find_if (hits.begin(), hits.end(), [id] (const Hit& h) { return h.id == id; });
    if (param == nullptr || hit == hits.end())
        return;

    float v = juce::jlimit (0.0f, 1.0f, (x - (hit->x + 4)) / (hit->w - 8));
    if ((id == 15 || id == 17 || id == 21) && std::abs (v - 0.5f) < 0.015f)
        v = 0.5f;
    param->setValueNotifyingHost (v);
}

void Screen::cycle (int rowIndex, int stepBy)
{
    const auto& options = screen::row (rowIndex).options;
    const int count = options.size();
    const int i = options.indexOf (setting (screen::row (rowIndex).key));
    const int k = (i + stepBy + count) % count;
    setValue (rowIndex, k >= 0 && k < count ? options[k] : juce::String());
}

void Screen::endDrag()
{
    if (auto* param = parameter (paramOf (dragId)); param != nullptr && (dragId == 10 || (dragId >= 15 && dragId <= 21)))
        param->endChangeGesture();
    dragId = 0;
}
