#include "screen/Controls.h"

#include "screen/Palette.h"
#include "screen/SettingsRows.h"

#include <array>

namespace screen
{
namespace
{
// One row of the table, written field by field: entry (id, kind, area), then what it needs of
// .help, .param, .label, .offLabel, .second, .centred, .ends, .index and .step.
struct Entry
{
    Control c;

    Entry& help (const char* key)
    {
        c.help = key;
        return *this;
    }
    Entry& param (const char* id)
    {
        c.paramId = id;
        return *this;
    }
    Entry& label (const char* text)
    {
        c.label = text;
        return *this;
    }
    Entry& offLabel (const char* text)
    {
        c.offLabel = text;
        return *this;
    }
    Entry& second (const char* id, const char* text)
    {
        c.secondParamId = id;
        c.secondLabel = text;
        return *this;
    }
    Entry& centred()
    {
        c.centred = true;
        return *this;
    }
    Entry& ends (const char* low, const char* high)
    {
        c.lowEnd = low;
        c.highEnd = high;
        return *this;
    }
    Entry& index (int i)
    {
        c.index = i;
        return *this;
    }
    Entry& step (int s)
    {
        c.step = s;
        return *this;
    }

    operator Control() const { return c; }
};

Entry entry (Id id, Kind kind, juce::Rectangle<float> area)
{
    return { Control { id, kind, area } };
}

std::vector<Control> build()
{
    using R = juce::Rectangle<float>;
    std::vector<Control> all = {
        // The top row.
        entry (Id::settings, Kind::action, R (280, 6, 34, 12)).help ("set"),
        entry (Id::help, Kind::action, R (265, 6, 12, 12)).label ("?").help ("help"),
        entry (Id::slotA, Kind::slot, R (235, 6, 12, 12)).index (0).label ("A").help ("ab"),
        entry (Id::slotB, Kind::slot, R (249, 6, 12, 12)).index (1).label ("B").help ("ab"),
        entry (Id::save, Kind::action, R (219, 6, 13, 12)).help ("save"),
        entry (Id::presetName, Kind::preset, R (141, 6, 75, 12)).step (+1).help ("preset"),
        // The arrows lie over the name box.
        entry (Id::presetBack, Kind::preset, R (141, 6, 10, 12)).step (-1).help ("preset"),
        entry (Id::presetNext, Kind::preset, R (206, 6, 10, 12)).step (+1).help ("preset"),

        // The scene, and the press on BLOBBY's head where it rests: 6 above its top line to 4 below it.
        entry (Id::scene, Kind::scene, R (6, 21, 308, 118)).help ("scene"),
        entry (Id::press, Kind::press, R (6, pressRestLine - 6, 308, 10)).param ("drive").help ("press"),

        // The buttons down the left edge, then the bars.
        entry (Id::on, Kind::toggle, R (6, 142, 50, 11.5f)).param ("on").label ("ON").offLabel ("OFF").help ("on"),
        entry (Id::delta, Kind::toggle, R (6, 155.5f, 50, 11.5f)).param ("delta").label ("DELTA").help ("delta"),
        entry (Id::limit, Kind::limit, R (6, 169, 50, 11.5f)).param ("hardLimit").label ("LIMIT ON").offLabel ("LIMIT OFF")
            .second ("truePeak", "LIMIT TP").help ("limit"),
        entry (Id::quality, Kind::stepper, R (6, 182.5f, 50, 11.5f)).param ("quality").label ("QUALITY").help ("quality"),
        entry (Id::input, Kind::bar, R (59, 142, 76, 16)).param ("input").label ("INPUT").centred().help ("in"),
        entry (Id::shape, Kind::bar, R (59, 160, 76, 16)).param ("shape").label ("SHAPE").ends ("SOFT", "HARD").help ("shape"),
        entry (Id::symmetry, Kind::bar, R (59, 178, 76, 16)).param ("symmetry").label ("SYMMETRY").centred().help ("sym"),
        entry (Id::drive, Kind::bar, R (138, 142, 92, 29)).param ("drive").label ("DRIVE").help ("drive"),
        entry (Id::clarity, Kind::bar, R (138, 174, 92, 20)).param ("detail").label ("CLARITY").help ("detail"),
        entry (Id::ceiling, Kind::bar, R (233, 142, 81, 24)).param ("ceiling").label ("CEILING").help ("ceil"),
        entry (Id::output, Kind::bar, R (233, 170, 81, 24)).param ("output").label ("OUTPUT").centred().help ("out"),

        // The settings page: its panel takes the pointer wherever nothing else on it does.
        entry (Id::settingsPanel, Kind::panel, R (27, 24, 266, 118)),
    };

    // One line per setting, 11 pixels apart: the whole line steps forwards, the arrows either way.
    for (int r = 0; r < numRows; ++r)
    {
        const float y = 36.0f + 11.0f * (float) r;
        const char* key = row (r).key;
        all.push_back (entry (static_cast<Id> (Id::row + r), Kind::row, R (31, y, 258, 11)).index (r).step (+1).help (key));
        all.push_back (entry (static_cast<Id> (Id::rowBack + r), Kind::row, R (212, y, 11, 11)).index (r).step (-1).help (key));
        all.push_back (entry (static_cast<Id> (Id::rowNext + r), Kind::row, R (274, y, 11, 11)).index (r).step (+1).help (key));
    }
    // The palettes' swatches on the COLORS line.
    for (int p = 0; p < numPalettes; ++p)
        all.push_back (entry (static_cast<Id> (Id::swatch + p), Kind::swatch, R (89.0f + 14.0f * (float) p, 36, 12, 10)).index (p).help ("pal"));
    all.push_back (entry (Id::version, Kind::link, R (31, 129, 258, 10)).help ("ver"));
    return all;
}

// Ids run from 1 to 305: a direct index.
constexpr int maxId = Id::rowNext + numRows;
} // namespace

const std::vector<Control>& controls()
{
    static const std::vector<Control> all = build();
    return all;
}

const Control* find (int id) noexcept
{
    static const std::array<const Control*, maxId> byId = [] {
        std::array<const Control*, maxId> a {};
        for (const auto& c : controls())
            a[(size_t) c.id] = &c;
        return a;
    }();
    return id > 0 && id < maxId ? byId[(size_t) id] : nullptr;
}

const Control& control (Id id)
{
    const auto* c = find (static_cast<int> (id));
    jassert (c != nullptr);
    return *c;
}

juce::Rectangle<float> track (const Control& c)
{
    const float x = c.area.getX(), y = c.area.getY(), w = c.area.getWidth(), h = c.area.getHeight();
    const float m = h > 22 ? 7.0f : 3.4f;
    return { x + 4, y + h - m - 3, w - 8, m };
}

juce::Rectangle<float> pressArea (float line)
{
    const auto& rest = control (Id::press).area;
    return rest.withY (line + (rest.getY() - pressRestLine));
}
} // namespace screen
