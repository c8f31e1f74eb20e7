/*
 * Loads, saves and steps through presets and swaps the A and B sounds by moving values between the
 * parameter tree, the preset files and the UI tree. Factory presets go through setAll() and set(),
 * one value at a time, while preset text goes through send(), which passes on each value it holds.
 * The UI tree remembers the current preset by name alone, so step() has to find its place again in
 * a fresh folder listing.
 */
#include "Presets.h"

namespace
{
juce::String slotKey (bool b)
{
    return b ? "slotB" : "slotA";
}
} // namespace

//==============================================================================
Presets::Presets (juce::AudioProcessorValueTreeState& p, juce::ValueTree ui, SetParam sp, juce::File f)
    : parameters (p), uiState (std::move (ui)), setParam (std::move (sp)), folder (std::move (f))
{
}

void Presets::set (const char* paramId, float value)
{
    // A setter given to the constructor replaces everything below, so the gesture and the test for
    // an unchanged value are then its job.
    if (setParam)
    {
        setParam (paramId, value);
        return;
    }
    auto* param = parameters.getParameter (paramId);
    const auto* raw = parameters.getRawParameterValue (paramId);
    if (param == nullptr || raw == nullptr || raw->load() == value)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    param->endChangeGesture();
}

juce::String Presets::paramsXml() const
{
    // copyState() returns a separate tree, so taking the UI child out leaves the live state
    // untouched. Without that step a preset would carry interface state along with the sound.
    auto state = parameters.copyState();
    auto ui = state.getChildWithName ("UI");
    if (ui.isValid())
        state.removeChild (ui, nullptr);
    const auto xml = state.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

void Presets::send (const presetList::Setting& setting)
{
    // Every value a text gives goes to the host, changed or not.
    for (int i = 0; i < params::count; ++i)
    {
        if (! setting[(size_t) i])
            continue;
        auto* param = parameters.getParameter (params::table[(size_t) i].id);
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (*setting[(size_t) i]));
        param->endChangeGesture();
    }
}

bool Presets::loadParamsXml (const juce::String& text, juce::StringArray* notes)
{
    const auto setting = presetList::fromText (text, notes);
    if (setting)
        send (*setting);
    return setting.has_value();
}

bool Presets::loadFile (const juce::File& file, juce::String* why, juce::StringArray* notes)
{
    bool read = false;
    auto setting = presetList::fromFile (file, why, notes, &read);
    // Delta off, as the list loads a file, like any change outside a drag.
    const float delta = setting[params::delta].value_or (0.0f);
    // Taken out so that send() does not pass it on and set() handles it instead. After a failed
    // read delta was the one entry, so send() finds nothing to do and the other parameters stay.
    setting[params::delta].reset();
    send (setting);
    set ("delta", delta);
    return read;
}

void Presets::setAll (const presetList::Setting& setting)
{
    for (int i = 0; i < params::count; ++i)
        if (setting[(size_t) i])
            set (params::table[(size_t) i].id, *setting[(size_t) i]);
}

juce::StringArray Presets::presetNames() const
{
    return presetList::names (presetList::users (folder));
}

void Presets::loadPreset (int index)
{
    // One listing serves both the names and the files.
    load (index, presetList::users (folder));
}

juce::File Presets::userFile (const juce::String& name) const
{
    for (const auto& u : presetList::users (folder))
        if (u.name == name)
            return u.file;
    return {};
}

void Presets::load (int index, const std::vector<UserPreset>& users)
{
    const int numFactory = presetList::factoryCount();
    const int count = numFactory + (int) users.size();
    // The % operator keeps the sign, hence the second round. With 8 presets, index -1 gives -1,
    // then 7, the last one, and index 8 gives 0. The factory presets keep count above zero.
    const int i = ((index % count) + count) % count;

    juce::String name;
    if (i < numFactory)
    {
        setAll (presetList::factory (i));
        name = presetList::factoryName (i);
    }
    else
    {
        const auto& u = users[(size_t) (i - numFactory)];
        loadFile (u.file);
        name = u.name;
    }
    uiState.setProperty ("preset", name, nullptr);
}

void Presets::step (int delta)
{
    // A fresh instance stands on DEFAULT; only a name that left the list (a deleted file) has no
    // place, and steps from just before the start.
    const auto users = presetList::users (folder);
    const auto name = current();
    const int numFactory = presetList::factoryCount();
    int i = -1;
    for (int k = 0; k < numFactory && i < 0; ++k)
        if (name == presetList::factoryName (k))
            i = k;
    for (size_t k = 0; k < users.size() && i < 0; ++k)
        if (name == users[k].name)
            i = numFactory + (int) k;
    // The same listing is passed on, so a file added or deleted in the meantime cannot shift the
    // index just found.
    load (i + delta, users);
}

juce::String Presets::savePreset()
{
    folder.createDirectory();
    const int n = presetFiles::writeNew (folder, paramsXml());
    if (n == 0)
        return "COULD NOT SAVE";
    // This must equal the name users() derives from USER n.xml, because step() and userFile() look
    // for it in the list.
    const auto name = "USER " + juce::String (n);
    uiState.setProperty ("preset", name, nullptr);
    return "SAVED " + name;
}

void Presets::switchAB (bool toB)
{
    const bool current = slotB();
    if (current == toB)
        return;
    // The slot being left is stored first, while the parameters still hold its sound. A slot not
    // used before is empty, so nothing is loaded and both slots start out with the same sound.
    uiState.setProperty (slotKey (current), paramsXml(), nullptr);
    const auto entered = uiState.getProperty (slotKey (toB)).toString();
    if (entered.isNotEmpty())
        loadParamsXml (entered);
    uiState.setProperty ("ab", toB, nullptr);
}

juce::String Presets::current() const
{
    return uiState.hasProperty ("preset") ? uiState["preset"].toString() : juce::String ("DEFAULT");
}

bool Presets::slotB() const
{
    return (bool) uiState.getProperty ("ab", false);
}

