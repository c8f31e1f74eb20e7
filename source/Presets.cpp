#include "Presets.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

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

// A plain finite decimal number, as the framework writes one.
bool plainNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
        return false;
    const auto* start = t.toRawUTF8();
    char* end = nullptr;
    value = std::strtod (start, &end);
    return end != start && *end == 0 && std::isfinite (value);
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

bool Presets::loadParamsXml (const juce::String& text)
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

    for (auto* p : parameters.processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr)
            continue;
        for (const auto& child : tree)
        {
            if (child["id"].toString() != param->paramID)
                continue;
            // A value that is not a finite number leaves the parameter; one out of range is clamped.
            double v = 0.0;
            if (plainNumber (child["value"].toString(), v))
            {
                const auto& range = param->getNormalisableRange();
                const auto plain = (float) juce::jlimit ((double) range.start, (double) range.end, v);
                param->beginChangeGesture();
                param->setValueNotifyingHost (param->convertTo0to1 (plain));
                param->endChangeGesture();
            }
            break;
        }
    }
    return true;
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
        juce::String text;
        if (presetFiles::read (u.file, text))
            loadParamsXml (text);
        // Listening to the difference is never what a loaded preset should start with.
        set ("delta", 0.0f);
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
bool decode (const void* data, size_t size, juce::String& text);

bool read (const juce::File& file, juce::String& text)
{
    // Only regular files: opening a pipe or a device named *.xml could block or never end.
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode)
        || st.st_size > Presets::maxFileBytes)
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, Presets::maxFileBytes + 1);
    return decode (data.getData(), data.getSize(), text);
}

bool decode (const void* data, size_t size, juce::String& text)
{
    if (size == 0 || size > (size_t) Presets::maxFileBytes)
        return false;
    auto* bytes = static_cast<const char*> (data);
    auto length = strnlen (bytes, size);
    if (length >= 3 && (juce::uint8) bytes[0] == 0xef && (juce::uint8) bytes[1] == 0xbb && (juce::uint8) bytes[2] == 0xbf)
        bytes += 3, length -= 3;
    if (length == 0 || ! juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return false;
    text = juce::String::fromUTF8 (bytes, (int) length);
    return true;
}

namespace
{
enum class Placed { done, taken, failed };

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return ::fsync (fd) == 0;
}

// A complete hidden temporary file in `folder`, or "" on failure.
juce::String writeTemporary (const juce::File& folder, const juce::MemoryBlock& bytes)
{
    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto path = folder.getChildFile (".preset-" + juce::String::toHexString (random.nextInt64()) + ".tmp").getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool ok = writeAll (fd, static_cast<const char*> (bytes.getData()), bytes.getSize());
        if (::close (fd) != 0 || ! ok)
        {
            ::unlink (path.toRawUTF8());
            return {};
        }
        return path;
    }
    return {};
}

Placed place (const juce::String& temp, const juce::File& target)
{
    const auto to = target.getFullPathName().toRawUTF8();
    if (::link (temp.toRawUTF8(), to) == 0)
        return Placed::done;
    if (errno == EEXIST)
        return Placed::taken;

    // No hard links here: claim the name exclusively, then move the complete file onto it.
    const int fd = ::open (to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? Placed::taken : Placed::failed;
    ::close (fd);
    if (::rename (temp.toRawUTF8(), to) == 0)
        return Placed::done;
    ::unlink (to);
    return Placed::failed;
}
} // namespace

int writeNew (const juce::File& folder, const juce::String& text)
{
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto temp = writeTemporary (folder, bytes);
    if (temp.isEmpty())
        return 0;

    int result = 0;
    for (int n = 1; n < 1000000; ++n)
    {
        const auto target = folder.getChildFile ("USER " + juce::String (n) + ".xml");
        if (target.exists())
            continue;
        const auto placed = place (temp, target);
        if (placed == Placed::taken)
            continue;
        if (placed == Placed::done)
            result = n;
        break;
    }
    ::unlink (temp.toRawUTF8());
    return result;
}
} // namespace presetFiles
