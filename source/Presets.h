#pragma once

#include "PresetList.h"
#include "UserFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// The one preset list (six factory presets, then the user's files), saving the current sound as
// a new user preset, and the A/B comparison slots kept in the project's UI tree under
// "preset", "ab", "slotA" and "slotB". Message thread only; the folder is listed once per call.
class Presets
{
public:
    // How one parameter is set outside a drag: one gesture per change, unchanged values skipped.
    using SetParam = std::function<void (const char* paramId, float value)>;

    Presets (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree uiState, SetParam setParam = {},
             juce::File folder = userFiles::presetFolder());

    // The current parameter values as preset XML text.
    juce::String paramsXml() const;
    // Applies preset XML text to the parameters it names; false when the text is not read at all.
    // For each parameter the first element with its id counts; a missing or unreadable value
    // leaves the parameter, one out of range is clamped. `notes`, when given, names each of these
    // and every id that is not a parameter.
    bool loadParamsXml (const juce::String& text, juce::StringArray* notes = nullptr);
    // Loads a user preset file the way the list does: its parameters, then delta off. False, with
    // the reason in `why` when given, when the file is not read (the parameters then stay, but
    // delta is still turned off).
    bool loadFile (const juce::File& file, juce::String* why = nullptr, juce::StringArray* notes = nullptr);

    // Factory names, then the user presets, in display order.
    juce::StringArray presetNames() const;
    // Loads preset `index` of presetNames(), wrapped.
    void loadPreset (int index);
    // The file behind a user preset's listed name, or File() for any other name.
    juce::File userFile (const juce::String& name) const;
    // The arrows: -1 for the previous preset, +1 for the next (also the name box).
    void step (int delta);
    // Writes the current sound as "USER n"; returns the toast: "SAVED USER n" or "COULD NOT SAVE".
    juce::String savePreset();
    // Makes slot B (true) or A (false) the active slot.
    void switchAB (bool toB);

    // The name to show: the preset last loaded or saved, "DEFAULT" before any.
    juce::String current() const;
    bool slotB() const;

    static constexpr juce::int64 maxFileBytes = presetList::maxFileBytes;
    using UserPreset = presetList::UserPreset;

private:
    void set (const char* paramId, float value);
    // Sets what the preset names, each change in its own gesture.
    void setAll (const presetList::Setting& setting);
    // The same for a preset's text, unchanged values included.
    void send (const presetList::Setting& setting);
    void load (int index, const std::vector<UserPreset>& users);

    juce::AudioProcessorValueTreeState& parameters;
    juce::ValueTree uiState;
    SetParam setParam;
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (Presets)
};
