/*
 * Holds the table of UI settings and resolves each one from the project's state, the file on this
 * computer or the default. Single lookups and the whole set read by readSettings both go through
 * valueOf. setValue writes to the place valueOf looks at first for that row, so the next read
 * finds the new value.
 */
#include "screen/Screen.h"
#include "screen/SettingsRows.h"

namespace screen
{
// The order has to match rowOf, whose constants index this table. Indices are clamped: -1 gives
// the first row, 9 the last.
const Row& row (int index)
{
    static const Row rows[numRows] = {
        { "pal", "pal", "COLORS", { "LAB", "DARK", "PHOSPHOR", "AMBER" }, "LAB", true },
        { "d", "d", "PIXELS", { "1", "2", "3", "4" }, "3", false },
        { "crt", "crt", "CRT", { "STRONG", "LIGHT", "OFF" }, "LIGHT", false },
        { "head", "head", "HEAD", { "HD", "PIXEL", "2D" }, "HD", false },
        { "fps", "fps", "FRAME RATE", { "30", "60" }, "30", true },
        { "eco", "eco", "ECO MODE", { "OFF", "ON" }, "OFF", true },
    };
    return rows[juce::jlimit (0, numRows - 1, index)];
}
} // namespace screen

namespace
{
// A row's current option: the project's value, else (for a row kept on this computer) the
// file's, else the default; a value outside the options reads as the default.
juce::String valueOf (const screen::Row& row, const juce::ValueTree& uiState, const juce::PropertiesFile* localSettings)
{
    juce::String raw;
    if (const auto* stored = uiState.getPropertyPointer (row.id))
        raw = stored->toString();
    else if (row.perComputer && localSettings != nullptr)
        raw = localSettings->getValue (row.key, row.defaultValue);
    else
        raw = row.defaultValue;

    // The comparison is case-sensitive: a stored "dark" reads as LAB.
    return row.options.contains (raw, false) ? raw : juce::String (row.defaultValue);
}
} // namespace

juce::String Screen::setting (const char* key) const
{
    for (int r = 0; r < screen::numRows; ++r)
        if (std::strcmp (screen::row (r).key, key) == 0)
            return valueOf (screen::row (r), face.uiState, localSettings.get());
    // An unknown key gives an empty string.
    return {};
}

screen::Settings Screen::readSettings() const
{
    // Filled in row order, so rowOf's constants index these values too.
    std::array<juce::String, screen::numRows> values;
    for (int r = 0; r < screen::numRows; ++r)
        values[(size_t) r] = valueOf (screen::row (r), face.uiState, localSettings.get());
    return screen::Settings::from (values);
}

void Screen::setValue (int rowIndex, const juce::String& value)
{
    if (rowIndex < 0 || rowIndex >= screen::numRows)
        return;

    const auto& row = screen::row (rowIndex);
    const auto& id = row.id;
    // Once the project has its own value it wins on reading, so a change sent to the file would
    // have no effect.
    if (row.perComputer && ! face.uiState.hasProperty (id))
    {
        if (localSettings != nullptr)
        {
            // Other instances share the file: pick up what they wrote before writing.
            localSettings->reload();
            // A value already in the file costs no write; the key test still lets an empty value
            // be stored.
            if (localSettings->getValue (row.key) != value || ! localSettings->containsKey (row.key))
            {
                localSettings->setValue (row.key, value);
                localSettings->saveIfNeeded();
            }
        }
    }
    else
    {
        face.uiState.setProperty (id, value, nullptr);
    }

    // The timer has to be restarted to take up the new rate.
    if (rowIndex == screen::rowOf::fps)
        startFrameTimer();

    canvas.requestFullRedraw();
}

float Screen::val (const char* paramId) const
{
    if (auto* v = face.parameters.getRawParameterValue (paramId))
        return v->load();
    return 0.0f;
}
