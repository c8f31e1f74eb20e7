#include "Presets.h"

#include "PlainNumber.h"
#include "SafeFile.h"

#include <cstring>
#include <set>
#include <sys/stat.h>

namespace
{
struct Factory
{
    const char* name;
    float input, drive, shape, detail, ceiling, symmetry;
};

const Factory kFactory[] = {
    { "DEFAULT", 0.0f, 0.0f, 0.0f, 100.0f, -0.2f, 0.0f },
    { "GENTLE", 0.0f, 3.0f, 30.0f, 100.0f, -0.3f, 0.0f },
    { "LOUD MASTER", 0.0f, 10.0f, 40.0f, 100.0f, -0.1f, 0.0f },
    { "DRUM BUS", 3.0f, 9.0f, 70.0f, 80.0f, -0.5f, 0.0f },
    { "SMASH", 6.0f, 18.0f, 100.0f, 50.0f, -0.2f, 0.0f },
    { "WARM TUBE", 2.0f, 8.0f, 0.0f, 100.0f, -1.0f, 40.0f },
};
constexpr int numFactory = (int) std::size (kFactory);

// The user presets in display order: natural file-name order, names upper-cased and numbered
// past names already taken (the factory names included).
std::vector<Presets::UserPreset> userPresets (const juce::File& folder)
{
    std::vector<std::pair<juce::String, juce::File>> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.xml", juce::File::findFiles))
        files.emplace_back (entry.getFile().getFileName(), entry.getFile());
    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b)
               {
                   const auto c = a.first.compareNatural (b.first, false);
                   return c != 0 ? c < 0 : a.first.compare (b.first) < 0;
               });

    std::set<juce::String> taken;
    for (const auto& f : kFactory)
        taken.insert (f.name);

    std::vector<Presets::UserPreset> result;
    result.reserve ((size_t) files.size());
    for (const auto& [fileName, file] : files)
    {
        const auto base = fileName.upToLastOccurrenceOf (".", false, false).toUpperCase();
        auto name = base;
        for (int k = 2; taken.count (name) != 0; ++k)
            name = base + " " + juce::String (k);
        taken.insert (name);
        result.push_back ({ name, file });
    }
    return result;
}

// False, with the reason where the caller wants one.
bool failWith (juce::String* why, const juce::String& reason)
{
    if (why != nullptr)
        *why = reason;
    return false;
}

juce::String tooLarge()
{
    return "larger than " + juce::String (Presets::maxFileBytes / 1024) + " KB";
}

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
    auto state = parameters.copyState();
    auto ui = state.getChildWithName ("UI");
    if (ui.isValid())
        state.removeChild (ui, nullptr);
    const auto xml = state.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

bool Presets::loadParamsXml (const juce::String& text, juce::StringArray* notes)
{
    // The framework's XML parser can step past the end of malformed UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
        return false;
    const auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr)
        return false;
    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return false;

    const auto note = [notes] (const juce::String& n)
    {
        if (notes != nullptr)
            notes->addIfNotAlreadyThere (n);
    };
    for (auto* p : parameters.processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr)
            continue;
        juce::ValueTree first;
        int matches = 0;
        for (const auto& child : tree)
            if (child["id"].toString() == param->paramID && matches++ == 0)
                first = child;
        if (matches > 1)
            note (param->paramID + " is given " + juce::String (matches) + " times: the first counts");
        if (matches == 0)
            continue;

        // A value that is not a finite number leaves the parameter; one out of range is clamped.
        const auto stored = first["value"].toString();
        const auto v = plainNumber (stored);
        if (! v)
        {
            note (param->paramID + (first.hasProperty ("value") ? " '" + stored + "' is not a number" : juce::String (" has no value")) + ": left as it was");
            continue;
        }
        const auto& range = param->getNormalisableRange();
        const auto limited = juce::jlimit ((double) range.start, (double) range.end, *v);
        if (limited != *v)
            note (param->paramID + " " + stored.trim() + " is out of range: set to " + juce::String (limited));
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 ((float) limited));
        param->endChangeGesture();
    }
    for (const auto& child : tree)
        if (child.hasProperty ("id") && parameters.getParameter (child["id"].toString()) == nullptr)
            note ("'" + child["id"].toString() + "' is not a parameter: ignored");
    return true;
}

bool Presets::loadFile (const juce::File& file, juce::String* why, juce::StringArray* notes)
{
    juce::String text;
    bool ok = presetFiles::read (file, text, why);
    if (ok && ! loadParamsXml (text, notes))
    {
        ok = false;
        if (why != nullptr)
            *why = "not an XML document";
    }
    // Listening to the difference is never what a loaded preset should start with.
    set ("delta", 0.0f);
    return ok;
}

juce::StringArray Presets::presetNames() const
{
    juce::StringArray names;
    for (const auto& f : kFactory)
        names.add (f.name);
    for (const auto& u : userPresets (folder))
        names.add (u.name);
    return names;
}

void Presets::loadPreset (int index)
{
    // One listing serves both the names and the files.
    load (index, userPresets (folder));
}

juce::File Presets::userFile (const juce::String& name) const
{
    for (const auto& u : userPresets (folder))
        if (u.name == name)
            return u.file;
    return {};
}

void Presets::load (int index, const std::vector<UserPreset>& users)
{
    const int count = numFactory + (int) users.size();
    const int i = ((index % count) + count) % count;

    juce::String name;
    if (i < numFactory)
    {
        const auto& f = kFactory[i];
        const std::pair<const char*, float> values[] = {
            { "input", f.input }, { "drive", f.drive }, { "shape", f.shape }, { "detail", f.detail },
            { "ceiling", f.ceiling }, { "symmetry", f.symmetry }, { "output", 0.0f }, { "on", 1.0f },
            { "delta", 0.0f }, { "hardLimit", 1.0f },
        };
        for (const auto& [id, v] : values)
            set (id, v);
        name = f.name;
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
    const auto users = userPresets (folder);
    const auto name = current();
    int i = -1;
    for (int k = 0; k < numFactory && i < 0; ++k)
        if (name == kFactory[k].name)
            i = k;
    for (size_t k = 0; k < users.size() && i < 0; ++k)
        if (name == users[k].name)
            i = numFactory + (int) k;
    load (i + delta, users);
}

juce::String Presets::savePreset()
{
    folder.createDirectory();
    const int n = presetFiles::writeNew (folder, paramsXml());
    if (n == 0)
        return "COULD NOT SAVE";
    const auto name = "USER " + juce::String (n);
    uiState.setProperty ("preset", name, nullptr);
    return "SAVED " + name;
}

void Presets::switchAB (bool toB)
{
    const bool current = slotB();
    if (current == toB)
        return;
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

//==============================================================================
namespace presetFiles
{
bool read (const juce::File& file, juce::String& text, juce::String* why)
{
    // Only regular files: opening a pipe or a device named *.xml could block or never end.
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return failWith (why, "no such file");
    if (! S_ISREG (st.st_mode))
        return failWith (why, "not a regular file");
    if (st.st_size > Presets::maxFileBytes)
        return failWith (why, tooLarge());

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return failWith (why, in.getStatus().getErrorMessage().isNotEmpty() ? in.getStatus().getErrorMessage() : juce::String ("cannot open it"));
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, Presets::maxFileBytes + 1);
    return decode (data.getData(), data.getSize(), text, why);
}

bool decode (const void* data, size_t size, juce::String& text, juce::String* why)
{
    if (size > (size_t) Presets::maxFileBytes)
        return failWith (why, tooLarge());
    auto* bytes = static_cast<const char*> (data);
    auto length = size == 0 ? 0 : strnlen (bytes, size);
    if (length >= 3 && (juce::uint8) bytes[0] == 0xef && (juce::uint8) bytes[1] == 0xbb && (juce::uint8) bytes[2] == 0xbf)
        bytes += 3, length -= 3;
    if (length == 0)
        return failWith (why, "empty");
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return failWith (why, "not UTF-8 text");
    text = juce::String::fromUTF8 (bytes, (int) length);
    return true;
}

int writeNew (const juce::File& folder, const juce::String& text)
{
    // The file is finished once, then offered to the numbers in turn.
    SafeFile file (folder.getChildFile ("USER.xml"), SafeFile::Links::keep);
    if (! file.write (text))
        return 0;
    for (int n = 1; n < 1000000; ++n)
    {
        const auto target = folder.getChildFile ("USER " + juce::String (n) + ".xml");
        if (target.exists())
            continue;
        const auto placed = file.placeNew (target);
        if (placed == SafeFile::Placed::done)
            return n;
        if (placed == SafeFile::Placed::failed)
            return 0;
    }
    return 0;
}
} // namespace presetFiles
