/*
 * Builds the preset list, turns each preset into a set of optional parameter values, and reads and
 * creates the user's preset files. A user file goes from users(), which names it, to fromFile(),
 * where presetFiles::read() checks the bytes and fromText() parses them. An empty entry in the
 * resulting Setting means that the parameter keeps its value. Nothing is cached, so a later
 * listing can give the same file another name or position.
 */
#include "PresetList.h"

#include "SafeFile.h"
#include "SavedParams.h"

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

// The position here is also the preset's index in the list, ahead of the user files. Names have to
// be in upper case: users() compares them with upper-cased file names and would not see a
// lower-case one as taken. The numbers are plain parameter values, not the host's 0 to 1 range.
const Factory kFactory[] = {
    { "DEFAULT", 0.0f, 0.0f, 0.0f, 100.0f, -0.2f, 0.0f },
    { "GENTLE", 0.0f, 3.0f, 30.0f, 100.0f, -0.3f, 0.0f },
    { "LOUD MASTER", 0.0f, 10.0f, 40.0f, 100.0f, -0.1f, 0.0f },
    { "DRUM BUS", 3.0f, 9.0f, 70.0f, 80.0f, -0.5f, 0.0f },
    { "SMASH", 6.0f, 18.0f, 100.0f, 50.0f, -0.2f, 0.0f },
    { "WARM TUBE", 2.0f, 8.0f, 0.0f, 100.0f, -1.0f, 40.0f },
};
constexpr int numFactory = (int) std::size (kFactory);

// False, with the reason where the caller wants one.
bool failWith (juce::String* why, const juce::String& reason)
{
    if (why != nullptr)
        *why = reason;
    return false;
}

juce::String tooLarge()
{
    return "larger than " + juce::String (presetList::maxFileBytes / 1024) + " KB";
}
} // namespace

namespace presetList
{
int factoryCount() noexcept { return numFactory; }

const char* factoryName (int index) noexcept { return kFactory[index].name; }

Setting factory (int index) noexcept
{
    const auto& f = kFactory[index];
    Setting s;
    s[params::input] = f.input;
    s[params::drive] = f.drive;
    s[params::shape] = f.shape;
    s[params::detail] = f.detail;
    s[params::ceiling] = f.ceiling;
    s[params::symmetry] = f.symmetry;
    // From here on the values are the same for every factory preset, so loading one also resets
    // these four. truePeak is not among the values set, so it stays as it is.
    s[params::output] = 0.0f;
    s[params::on] = 1.0f;
    s[params::delta] = 0.0f;
    s[params::hardLimit] = 1.0f;
    return s;
}

std::vector<UserPreset> users (const juce::File& folder)
{
    std::vector<std::pair<juce::String, juce::File>> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.xml", juce::File::findFiles))
        files.emplace_back (entry.getFile().getFileName(), entry.getFile());
    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b)
               {
                   // Natural order puts USER 2 before USER 10. Names that differ only in case
                   // compare as equal there, so the exact comparison decides and the order does
                   // not depend on how the folder was read.
                   const auto c = a.first.compareNatural (b.first, false);
                   return c != 0 ? c < 0 : a.first.compare (b.first) < 0;
               });

    // List names must be unique, since Presets finds a preset by its name. A file default.xml is
    // listed as DEFAULT 2 because the factory preset holds DEFAULT, and a.xml next to A.xml
    // becomes A 2.
    std::set<juce::String> taken;
    for (const auto& f : kFactory)
        taken.insert (f.name);

    std::vector<UserPreset> result;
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

juce::StringArray names (const std::vector<UserPreset>& users)
{
    juce::StringArray result;
    for (const auto& f : kFactory)
        result.add (f.name);
    for (const auto& u : users)
        result.add (u.name);
    return result;
}

std::optional<Setting> fromText (const juce::String& text, juce::StringArray* notes)
{
    const auto tree = savedParams::parse (text, nullptr);
    if (! tree)
        return std::nullopt;
    const auto reading = savedParams::read (*tree);
    if (notes != nullptr)
        for (const auto& n : reading.notes)
            notes->addIfNotAlreadyThere (n);
    Setting s;
    // An unreadable entry stays empty, and this holds for truePeak too: the rule below turns it
    // off only when it is absent.
    for (int i = 0; i < params::count; ++i)
        if (reading.entries[(size_t) i].found == savedParams::Found::value)
            s[(size_t) i] = reading.entries[(size_t) i].plain;
    // A sound saved before the true-peak stage existed played without it.
    if (reading.entries[params::truePeak].found == savedParams::Found::absent)
        s[params::truePeak] = 0.0f;
    return s;
}

Setting fromFile (const juce::File& file, juce::String* why, juce::StringArray* notes, bool* read)
{
    juce::String text;
    std::optional<Setting> s;
    if (presetFiles::read (file, text, why))
    {
        s = fromText (text, notes);
        if (! s && why != nullptr)
            *why = "not an XML document";
    }
    if (read != nullptr)
        *read = s.has_value();
    Setting result = s.value_or (Setting {});
    // Listening to the difference is never what a loaded preset should start with.
    result[params::delta] = 0.0f;
    return result;
}

void apply (const Setting& setting, params::Values& values) noexcept
{
    for (size_t i = 0; i < values.size(); ++i)
        if (setting[i])
            values[i] = *setting[i];
}
} // namespace presetList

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
    if (st.st_size > presetList::maxFileBytes)
        return failWith (why, tooLarge());

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return failWith (why, in.getStatus().getErrorMessage().isNotEmpty() ? in.getStatus().getErrorMessage() : juce::String ("cannot open it"));
    juce::MemoryBlock data;
    // One byte more than allowed is requested. If the file has grown since the size check,
    // decode() gets 1048577 bytes and refuses them, instead of accepting a text cut off at the
    // limit.
    in.readIntoMemoryBlock (data, presetList::maxFileBytes + 1);
    return decode (data.getData(), data.getSize(), text, why);
}

bool decode (const void* data, size_t size, juce::String& text, juce::String* why)
{
    if (size > (size_t) presetList::maxFileBytes)
        return failWith (why, tooLarge());
    auto* bytes = static_cast<const char*> (data);
    // strnlen stops at the first zero byte, so what follows it is not checked as UTF-8 either. An
    // empty block skips the call, as its pointer may be null.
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
    // No USER.xml is created: the name only gives the temporary file its folder and the start of
    // its name. That file ends in .part, so the *.xml listing in users() does not pick it up.
    if (! file.write (text))
        return 0;
    for (int n = 1; n < 1000000; ++n)
    {
        const auto target = folder.getChildFile ("USER " + juce::String (n) + ".xml");
        // This is just a shortcut past numbers in use. Another process can still take the name
        // after the test; placeNew() then answers taken and the loop tries the next number.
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
