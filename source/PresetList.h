#pragma once

#include "Params.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

// The one preset list (six factory presets, then the user's files) as plain data: its names,
// what each preset sets, and the user preset files. No parameter tree: the editor's presets and
// the tools read the same list.
namespace presetList
{
// What loading a preset sets: the parameters it names, each to a plain value.
using Setting = std::array<std::optional<float>, params::count>;

struct UserPreset
{
    juce::String name;
    juce::File file;
};

constexpr juce::int64 maxFileBytes = 1 << 20;

int factoryCount() noexcept;
const char* factoryName (int index) noexcept;
// Leaves Quality (and whatever else it does not name) as it is.
Setting factory (int index) noexcept;

// The user presets in `folder`, in display order: natural file-name order, names upper-cased and
// numbered past names already taken (the factory names included).
std::vector<UserPreset> users (const juce::File& folder);
// Factory names, then the user presets.
juce::StringArray names (const std::vector<UserPreset>& users);

// What preset text sets: for each parameter the first element with its id, where it holds a plain
// number (limited to the range), and "truePeak" off where the text does not name it (it was saved
// before there was one). Nothing when the text is not read at all. `notes`, when given, names
// each fault.
std::optional<Setting> fromText (const juce::String& text, juce::StringArray* notes = nullptr);
// What a user preset file sets, loaded as the list loads it: its values, then Delta off. Without
// a readable file only Delta off, and the reason in `why` when given.
Setting fromFile (const juce::File& file, juce::String* why = nullptr, juce::StringArray* notes = nullptr, bool* read = nullptr);

// `values` after `setting`.
void apply (const Setting& setting, params::Values& values) noexcept;
} // namespace presetList

namespace presetFiles
{
// Reads a preset file: a regular file of at most presetList::maxFileBytes of valid UTF-8 (read up
// to a first zero byte; a leading byte-order mark is dropped). False, with the reason in `why`
// when given, when it cannot be read that way.
bool read (const juce::File& file, juce::String& text, juce::String* why = nullptr);
// The same checks for bytes already in memory.
bool decode (const void* data, size_t size, juce::String& text, juce::String* why = nullptr);
// Writes `text` to a new "USER n.xml" in `folder` with the smallest free n, never replacing a
// file and never leaving a partial one. Returns n, or 0 when nothing could be written.
int writeNew (const juce::File& folder, const juce::String& text);
} // namespace presetFiles
