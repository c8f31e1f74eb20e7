#include "screen/Controls.h"

#include "screen/Palette.h"
#include "screen/SettingsRows.h"

#include <array>

namespace screen
{
namespace
{
std::vector<Control> build()
{
    using R = juce::Rectangle<float>;
    std::vector<Control> all = {
        // The top row.
        { Id::settings, Kind::action, R (280, 6, 34, 12), "set" },
        { Id::help, Kind::action, R (265, 6, 12, 12), "help", nullptr, "?" },
        { Id::slotA, Kind::slot, R (235, 6, 12, 12), "ab", nullptr, "A", nullptr, false, nullptr, nullptr, 0 },
        { Id::slotB, Kind::slot, R (249, 6, 12, 12), "ab", nullptr, "B", nullptr, false, nullptr, nullptr, 1 },
        { Id::save, Kind::action, R (219, 6, 13, 12), "save" },
        { Id::presetName, Kind::preset, R (141, 6, 75, 12), "preset", nullptr, nullptr, nullptr, false, nullptr, nullptr, 0, +1 },
        // The arrows lie over the name box.
        { Id::presetBack, Kind::preset, R (141, 6, 10, 12), "preset", nullptr, nullptr, nullptr, false, nullptr, nullptr, 0, -1 },
        { Id::presetNext, Kind::preset, R (206, 6, 10, 12), "preset", nullptr, nullptr, nullptr, false, nullptr, nullptr, 0, +1 },

        // The scene, and the press on BLOBBY's head: 6 above its top line to 4 below it.
        { Id::scene, Kind::scene, R (6, 21, 308, 118), "scene" },
        { Id::press, Kind::press, R (6, -6, 308, 10), "press", "drive" },

        // The buttons down the left edge, then the bars.
        { Id::on, Kind::toggle, R (6, 142, 50, 11.5f), "on", "on", "ON", "OFF" },
        { Id::delta, Kind::toggle, R (6, 155.5f, 50, 11.5f), "delta", "delta", "DELTA" },
        { Id::limit, Kind::toggle, R (6, 169, 50, 11.5f), "limit", "hardLimit", "LIMIT ON", "LIMIT OFF" },
        { Id::quality, Kind::stepper, R (6, 182.5f, 50, 11.5f), "quality", "quality", "QUALITY" },
        { Id::input, Kind::bar, R (59, 142, 76, 16), "in", "input", "INPUT", nullptr, true },
        { Id::shape, Kind::bar, R (59, 160, 76, 16), "shape", "shape", "SHAPE", nullptr, false, "SOFT", "HARD" },
        { Id::symmetry, Kind::bar, R (59, 178, 76, 16), "sym", "symmetry", "SYMMETRY", nullptr, true },
        { Id::drive, Kind::bar, R (138, 142, 92, 29), "drive", "drive", "DRIVE" },
        { Id::clarity, Kind::bar, R (138, 174, 92, 20), "detail", "detail", "CLARITY" },
        { Id::ceiling, Kind::bar, R (233, 142, 81, 24), "ceil", "ceiling", "CEILING" },
        { Id::output, Kind::bar, R (233, 170, 81, 24), "out", "output", "OUTPUT", nullptr, true },

        // The settings page: its panel takes the pointer wherever nothing else on it does.
        { Id::settingsPanel, Kind::panel, R (27, 24, 266, 118) },
    };

    // One line per setting, 11 pixels apart: the whole line steps forwards, the arrows either way.
    for (int r = 0; r < numRows; ++r)
    {
        const float y = 36.0f + 11.0f * (float) r;
        const char* key = row (r).key;
        all.push_back ({ static_cast<Id> (Id::row + r), Kind::row, R (31, y, 258, 11), key, nullptr, nullptr, nullptr, false, nullptr, nullptr, r, +1 });
        all.push_back ({ static_cast<Id> (Id::rowBack + r), Kind::row, R (212, y, 11, 11), key, nullptr, nullptr, nullptr, false, nullptr, nullptr, r, -1 });
        all.push_back ({ static_cast<Id> (Id::rowNext + r), Kind::row, R (274, y, 11, 11), key, nullptr, nullptr, nullptr, false, nullptr, nullptr, r, +1 });
    }
    // The palettes' swatches on the COLORS line.
    for (int p = 0; p < numPalettes; ++p)
        all.push_back ({ static_cast<Id> (Id::swatch + p), Kind::swatch, R (89.0f + 14.0f * (float) p, 36, 12, 10), "pal", nullptr, nullptr, nullptr, false, nullptr, nullptr, p });
    all.push_back ({ Id::version, Kind::link, R (31, 129, 258, 10), "ver" });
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
} // namespace screen
