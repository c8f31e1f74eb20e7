/*
 * Checks preset handling against a real processor and a folder on disk: the factory list, the
 * naming and order of user files, stepping, reading, saving, the A/B slots and randomly damaged
 * preset text. GoogleTest builds a new fixture for each test, and its Presets object works on the
 * fixture processor's parameter tree and UI tree, so a test can act through one side and check the
 * other. Table loops call SetUp again to empty the folder, but parameters and UI properties carry
 * over between cases, so the loops reset those they depend on. User presets follow the six factory
 * ones, which makes index 6 the first user file.
 */
#include "PluginProcessor.h"
#include "Presets.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

namespace
{
// The order matters: values() reads the parameters in this order, so after[i] in the mutation test
// belongs to ids[i]. The saving test also requires a written preset to name all of these.
const char* const ids[] = { "on", "drive", "shape", "detail", "ceiling", "hardLimit", "input", "output", "symmetry", "delta", "quality" };

struct PresetsTest : ::testing::Test
{
    // Table tests also call this by hand at the start of a case. Deleting before creating keeps
    // files of the previous case out of the next listing, and createTempFile only chose a name, so
    // the folder itself first comes into being here.
    void SetUp() override
    {
        folder.deleteRecursively();
        folder.createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    float value (const char* id) { return processor.parameterTree().getRawParameterValue (id)->load(); }
    // Takes the value in the parameter's own unit, such as dB, and converts it, because
    // setValueNotifyingHost expects the 0 to 1 scale.
    void setPlain (const char* id, float v)
    {
        auto* p = processor.parameterTree().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    std::vector<float> values()
    {
        std::vector<float> v;
        for (auto* id : ids)
            v.push_back (value (id));
        return v;
    }
    void write (const juce::String& name, const juce::String& text) { folder.getChildFile (name).replaceWithText (text); }
    juce::StringArray userNames()
    {
        auto names = presets.presetNames();
        // Drops the six factory names at the front, so what is left starts with the first user
        // file. Adding a factory preset means changing this count, and also the literal 6 used as
        // an index in the tests below.
        names.removeRange (0, 6);
        return names;
    }
    juce::ValueTree ui() { return processor.uiTree(); }

    // A folder of this test's own: test processes run side by side.
    juce::File folder = juce::File::createTempFile ("brask-presets");
    BraskClipperProcessor processor;
    // Members are built in the order they are declared. This one takes the processor's trees and
    // the folder, so it must stay below both; it is then also destroyed before them.
    Presets presets { processor.parameterTree(), processor.uiTree(), {}, folder };
};

// Wraps the given elements in a small XML document. With an empty string the root has no
// parameters, which is enough for tests that only look at file names. A different root name shows
// that loading does not depend on it.
juce::String preset (const juce::String& params, const juce::String& root = "BraskClipper")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">" + params + "</" + root + ">";
}
} // namespace

TEST_F (PresetsTest, FactoryPresetsSetTheirValuesAndKeepQuality)
{
    struct Case
    {
        const char* name;
        float input, drive, shape, detail, ceiling, symmetry;
    };
    const Case cases[] = {
        { "DEFAULT", 0, 0, 0, 100, -0.2f, 0 },       { "GENTLE", 0, 3, 30, 100, -0.3f, 0 },
        { "LOUD MASTER", 0, 10, 40, 100, -0.1f, 0 }, { "DRUM BUS", 3, 9, 70, 80, -0.5f, 0 },
        { "SMASH", 6, 18, 100, 50, -0.2f, 0 },       { "WARM TUBE", 2, 8, 0, 100, -1.0f, 40 },
    };
    for (int i = 0; i < 6; ++i)
    {
        const auto& c = cases[i];
        // These five start away from what the load should leave, except quality: 2 is not its
        // default, and it must still be 2 afterwards, while output, on, delta and hardLimit must
        // all come back to fixed values.
        setPlain ("output", 5.0f);
        setPlain ("on", 0.0f);
        setPlain ("delta", 1.0f);
        setPlain ("hardLimit", 0.0f);
        setPlain ("quality", 2.0f);
        presets.loadPreset (i);
        EXPECT_EQ (presets.current(), c.name);
        EXPECT_FLOAT_EQ (value ("input"), c.input) << c.name;
        EXPECT_FLOAT_EQ (value ("drive"), c.drive) << c.name;
        EXPECT_FLOAT_EQ (value ("shape"), c.shape) << c.name;
        EXPECT_FLOAT_EQ (value ("detail"), c.detail) << c.name;
        // An absolute tolerance, because the value passes through the 0 to 1 scale of a range 12
        // dB wide. EXPECT_FLOAT_EQ allows 4 units in the last place, only about 3e-8 near -0.1,
        // which is tighter than that round trip can promise.
        EXPECT_NEAR (value ("ceiling"), c.ceiling, 1e-6) << c.name;
        EXPECT_FLOAT_EQ (value ("symmetry"), c.symmetry) << c.name;
        EXPECT_EQ (value ("output"), 0.0f);
        EXPECT_EQ (value ("on"), 1.0f);
        EXPECT_EQ (value ("delta"), 0.0f);
        EXPECT_EQ (value ("hardLimit"), 1.0f);
        EXPECT_EQ (value ("quality"), 2.0f);
    }
    EXPECT_EQ (presets.presetNames(), juce::StringArray ({ "DEFAULT", "GENTLE", "LOUD MASTER", "DRUM BUS", "SMASH", "WARM TUBE" }));
}

TEST_F (PresetsTest, UserPresetOrderAndNames)
{
    struct Case
    {
        std::vector<const char*> files;
        std::vector<const char*> names;
    };
    // Names are shown in upper case and numbers sort by value, so USER 2 comes before USER 10. A
    // taken name gets the next free number: gentle.xml collides with the factory GENTLE and
    // becomes GENTLE 2, and with gentle 2.xml beside it the two files are listed as GENTLE 2 and
    // GENTLE 3.
    const Case cases[] = {
        { { "USER 10.xml", "USER 2.xml", "user 1.xml" }, { "USER 1", "USER 2", "USER 10" } },
        { { "gentle.xml" }, { "GENTLE 2" } },
        { { "gentle.xml", "gentle 2.xml" }, { "GENTLE 2", "GENTLE 3" } },
        // The framework's file match ignores the case of the extension.
        { { "a.xml", "A.xml", "b.txt", "c.XML", "d.xml.bak" }, { "A", "A 2", "C" } },
        { { "Émile.xml" }, { "ÉMILE" } },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        SetUp();
        // The names are UTF-8 bytes, and juce::String's plain const char* constructor expects
        // ASCII, so É would not survive without the explicit pointer type.
        for (auto* f : c.files)
            write (juce::CharPointer_UTF8 (f), preset (""));
        // A directory with a matching extension must not be listed; no case expects a FOLDER
        // entry.
        folder.getChildFile ("folder.xml").createDirectory();
        juce::StringArray expected;
        for (auto* n : c.names)
            expected.add (juce::CharPointer_UTF8 (n));
        EXPECT_EQ (userNames().joinIntoString ("|"), expected.joinIntoString ("|")) << (c.files.empty() ? "" : c.files[0]);
    }
    folder.deleteRecursively();
    EXPECT_TRUE (userNames().isEmpty()); // an absent folder lists nothing and is not created
    EXPECT_FALSE (folder.exists());
}

// A fresh instance stands on DEFAULT, the first entry; only a name that is no longer listed
// (its file deleted) steps from just before the start.
TEST_F (PresetsTest, SteppingWrapsAndStartsFromTheCurrentName)
{
    struct Case
    {
        std::vector<const char*> files;
        const char* current; // nullptr: a fresh instance, never loaded
        int delta;
        const char* expected;
    };
    // The results for GONE fit a position of -1 that is stepped and then wrapped. With six
    // entries, forward gives 0, DEFAULT, and back gives -2, which wraps to 4, SMASH. With a.xml
    // and b.xml there are eight entries, so -2 wraps to 6, the first user file.
    const Case cases[] = {
        { {}, nullptr, 1, "GENTLE" },
        { {}, nullptr, -1, "WARM TUBE" },
        { { "mine.xml" }, nullptr, 1, "GENTLE" },
        { { "mine.xml" }, nullptr, -1, "MINE" },
        { {}, "DEFAULT", 1, "GENTLE" },
        { {}, "DEFAULT", -1, "WARM TUBE" },
        { {}, "WARM TUBE", 1, "DEFAULT" },
        { {}, "GENTLE", 1, "LOUD MASTER" },
        { { "mine.xml" }, "WARM TUBE", 1, "MINE" },
        { { "mine.xml" }, "MINE", 1, "DEFAULT" },
        { { "mine.xml" }, "DEFAULT", -1, "MINE" },
        // A vanished name: forward to the first entry, back to the second-to-last.
        { {}, "GONE", 1, "DEFAULT" },
        { {}, "GONE", -1, "SMASH" },
        { { "mine.xml" }, "GONE", 1, "DEFAULT" },
        { { "mine.xml" }, "GONE", -1, "WARM TUBE" },
        { { "a.xml", "b.xml" }, "GONE", -1, "A" },
        // An empty name is a name like any other, and not in the list.
        { {}, "", 1, "DEFAULT" },
    };
    for (const auto& c : cases)
    {
        SetUp();
        for (auto* f : c.files)
            write (f, preset ("<PARAM id=\"drive\" value=\"7\"/>"));
        // The UI tree outlives the case, so the name the previous case loaded has to go before a
        // fresh instance can be imitated.
        ui().removeProperty ("preset", nullptr);
        if (c.current != nullptr)
            ui().setProperty ("preset", c.current, nullptr);
        // No factory preset or file used here sets drive to 20, so a 7 or 3 found afterwards must
        // come from the load that step() made.
        setPlain ("drive", 20.0f);
        presets.step (c.delta);
        const auto what = juce::String (c.current ? c.current : "fresh") + " " + juce::String (c.delta) + " with " + juce::String ((int) c.files.size()) + " files";
        EXPECT_EQ (presets.current(), c.expected) << what;
        // What is shown is what was loaded.
        const auto names = presets.presetNames();
        // User files here hold drive 7 and GENTLE holds 3. For other factory presets -1 means that
        // drive is not checked, which is unambiguous because the drive range starts at 0.
        const float drive = names.indexOf (c.expected) >= 6 ? 7.0f : juce::String (c.expected) == "GENTLE" ? 3.0f : -1.0f;
        if (drive >= 0.0f)
        {
            EXPECT_EQ (value ("drive"), drive) << what;
        }
    }
}

TEST_F (PresetsTest, ReadingUserFiles)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        float drive; // drive starts at 4, shape at 20
        bool shapeChanged;
    };
    // The XML is well formed and would set drive to 9, but the comment alone is 1048576 bytes, so
    // the whole file is over the limit. Drive staying at 4 shows that the size by itself gets the
    // file refused.
    const std::string huge = preset ("<PARAM id=\"drive\" value=\"9\"/>").toStdString() + "<!--" + std::string (1 << 20, 'x') + "-->";
    // Finite numbers outside the range are clamped, so 99 gives 24 and -5 gives 0, while nan, inf,
    // an overflowing 1e999 or hex text leaves the parameter alone. Bad bytes reject the whole file
    // even after a complete document, whereas a zero byte just ends the text, so the junk behind
    // it does no harm.
    const Case cases[] = {
        { "plain", preset ("<PARAM id=\"drive\" value=\"9\"/><PARAM id=\"shape\" value=\"50\"/>").toStdString(), 9.0f, true },
        { "only drive", preset ("<PARAM id=\"drive\" value=\"9\"/>").toStdString(), 9.0f, false },
        { "first match wins", preset ("<PARAM id=\"drive\" value=\"9\"/><PARAM id=\"drive\" value=\"1\"/>").toStdString(), 9.0f, false },
        { "root not checked", preset ("<PARAM id=\"drive\" value=\"9\"/>", "Other").toStdString(), 9.0f, false },
        { "unknown ids", preset ("<PARAM id=\"Drive\" value=\"9\"/><PARAM id=\"gain\" value=\"9\"/>").toStdString(), 4.0f, false },
        { "above range", preset ("<PARAM id=\"drive\" value=\"99\"/>").toStdString(), 24.0f, false },
        { "below range", preset ("<PARAM id=\"drive\" value=\"-5\"/>").toStdString(), 0.0f, false },
        { "nan", preset ("<PARAM id=\"drive\" value=\"nan\"/>").toStdString(), 4.0f, false },
        { "inf", preset ("<PARAM id=\"drive\" value=\"inf\"/>").toStdString(), 4.0f, false },
        { "1e999", preset ("<PARAM id=\"drive\" value=\"1e999\"/>").toStdString(), 4.0f, false },
        { "hex", preset ("<PARAM id=\"drive\" value=\"0x10\"/>").toStdString(), 4.0f, false },
        { "no value", preset ("<PARAM id=\"drive\"/>").toStdString(), 4.0f, false },
        { "malformed", "<BraskClipper><PARAM id=\"drive\" value=\"9\"/>", 4.0f, false },
        { "empty", "", 4.0f, false },
        { "bad utf-8", preset ("<PARAM id=\"drive\" value=\"9\"/>").toStdString() + "\xff\xfe", 4.0f, false },
        { "zero byte ends it", preset ("<PARAM id=\"drive\" value=\"9\"/>").toStdString() + std::string (1, '\0') + "junk", 9.0f, false },
        { "byte-order mark", "\xef\xbb\xbf" + preset ("<PARAM id=\"drive\" value=\"9\"/>").toStdString(), 9.0f, false },
        { "over 1 MB", huge, 4.0f, false },
    };
    for (const auto& c : cases)
    {
        SetUp();
        setPlain ("drive", 4.0f);
        setPlain ("shape", 20.0f);
        setPlain ("delta", 1.0f);
        const auto file = folder.getChildFile ("p.xml");
        file.create();
        // JUCE's replaceWithData deletes the file when given zero bytes, so the empty case keeps
        // the file that create() made.
        if (! c.bytes.empty())
            file.replaceWithData (c.bytes.data(), c.bytes.size());
        // The folder holds only p.xml, so 6 is its index. The name moves to P even when the file
        // cannot be read; only the parameter values depend on its content.
        presets.loadPreset (6);
        EXPECT_FLOAT_EQ (value ("drive"), c.drive) << c.name;
        EXPECT_FLOAT_EQ (value ("shape"), c.shapeChanged ? 50.0f : 20.0f) << c.name;
        EXPECT_EQ (value ("delta"), 0.0f) << c.name; // turned off whatever the file holds
        EXPECT_EQ (presets.current(), "P") << c.name;
    }
}

TEST_F (PresetsTest, SavingNumbersWritesAndReloads)
{
    // The gap at 2 shows that saving takes the lowest free number, not one past the highest. Once
    // 1, 2 and 3 exist, the second save below gets 4.
    write ("USER 1.xml", preset (""));
    write ("USER 3.xml", preset (""));
    setPlain ("drive", 11.0f);
    setPlain ("delta", 1.0f);
    // Puts something in the UI tree, so that the check for "<UI" below shows that window state
    // stays out of the preset.
    processor.uiTree().setProperty ("w", 1000, nullptr);
    EXPECT_EQ (presets.savePreset(), "SAVED USER 2");
    EXPECT_EQ (presets.current(), "USER 2");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.getChildFile ("USER 2.xml").loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BraskClipper")) << text;
    EXPECT_FALSE (text.contains ("<UI"));
    EXPECT_FALSE (text.containsChar ('\n') && ! text.contains ("\r\n"));
    // The first newline must directly follow a carriage return, so the file does not open with a
    // bare line feed.
    EXPECT_EQ (text.indexOf ("\n"), text.indexOf ("\r\n") + 1);
    for (auto* id : ids)
        EXPECT_TRUE (text.contains ("id=\"" + juce::String (id) + "\"")) << id;
    // Nothing but the presets is left in the folder.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    // Counts again with hidden files included, since a leftover temporary file could be hidden and
    // missed by the first count. The three are the two written above and USER 2.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);

    setPlain ("drive", 2.0f);
    presets.loadPreset (presets.presetNames().indexOf ("USER 2"));
    EXPECT_EQ (value ("drive"), 11.0f);
    // Delta was 1 when the preset was saved, yet loading turns it off.
    EXPECT_EQ (value ("delta"), 0.0f);

    EXPECT_EQ (presets.savePreset(), "SAVED USER 4");
}

TEST_F (PresetsTest, AFolderThatCannotBeWrittenChangesNothing)
{
    // A plain file stands where the parent folder should be, so the preset folder cannot be
    // created. Unlike removed write permission, this also holds when the tests run as root.
    const auto blocker = folder.getChildFile ("file");
    blocker.replaceWithText ("x");
    Presets blocked { processor.parameterTree(), processor.uiTree(), {}, blocker.getChildFile ("Presets") };
    ui().setProperty ("preset", "GENTLE", nullptr);
    const auto before = values();
    EXPECT_EQ (blocked.savePreset(), "COULD NOT SAVE");
    EXPECT_EQ (blocked.current(), "GENTLE");
    EXPECT_EQ (values(), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (PresetsTest, ConcurrentSavesNeverShareANumber)
{
    constexpr int writers = 4, each = 25;
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed. The results are read only after the joins.
    std::vector<std::vector<int>> numbers (writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
                              {
                                  for (int k = 0; k < each; ++k)
                                      numbers[(size_t) w].push_back (presetFiles::writeNew (folder, "writer " + juce::String (w)));
                              });
    for (auto& t : threads)
        t.join();

    std::set<int> all;
    for (int w = 0; w < writers; ++w)
        for (int n : numbers[(size_t) w])
        {
            EXPECT_TRUE (all.insert (n).second) << n;
            EXPECT_EQ (folder.getChildFile ("USER " + juce::String (n) + ".xml").loadFileAsString(), "writer " + juce::String (w));
        }
    EXPECT_EQ (all.size(), (size_t) (writers * each));
    EXPECT_EQ (*all.begin(), 1);
    // 100 distinct numbers with 1 as the smallest and 100 as the largest leave no gaps, so no
    // writer skipped a free number.
    EXPECT_EQ (*all.rbegin(), writers * each);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), writers * each);
}

TEST_F (PresetsTest, ABSlotsSwitchStoreAndRestore)
{
    setPlain ("drive", 3.0f);
    presets.switchAB (false); // already A: nothing happens
    EXPECT_FALSE (ui().hasProperty ("slotA"));

    presets.switchAB (true); // B never filled: keeps the sound, marks B
    EXPECT_TRUE (presets.slotB());
    EXPECT_EQ (value ("drive"), 3.0f);
    EXPECT_TRUE (ui()["slotA"].toString().contains ("BraskClipper"));
    const auto slotA = ui()["slotA"].toString();
    presets.switchAB (true); // twice: one switch only
    EXPECT_EQ (ui()["slotA"].toString(), slotA);
    // A slot is written when it is left, so B has no stored text until the switch back to A.
    EXPECT_FALSE (ui().hasProperty ("slotB"));

    ui().setProperty ("preset", "SMASH", nullptr);
    setPlain ("drive", 15.0f);
    setPlain ("shape", 80.0f);
    // Leaving B stores 15 and 80 in its slot, then A brings back drive 3 and the shape of 0 it was
    // left with. The switch to B further down checks that the stored pair returns.
    presets.switchAB (false);
    EXPECT_EQ (value ("drive"), 3.0f);
    EXPECT_EQ (value ("shape"), 0.0f);
    EXPECT_EQ (presets.current(), "SMASH"); // switching leaves the name
    presets.switchAB (true);
    EXPECT_EQ (value ("drive"), 15.0f);
    EXPECT_EQ (value ("shape"), 80.0f);

    // An unreadable slot leaves the sound, but the switch happens.
    ui().setProperty ("slotA", "<Brask", nullptr);
    presets.switchAB (false);
    EXPECT_FALSE (presets.slotB());
    EXPECT_EQ (value ("drive"), 15.0f);

    // The slots and the name travel with the project.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    BraskClipperProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    for (auto* key : { "preset", "ab", "slotA", "slotB" })
        EXPECT_EQ (restored.uiTree()[key].toString(), ui()[key].toString()) << key;
    Presets other { restored.parameterTree(), restored.uiTree(), {}, folder };
    EXPECT_FALSE (other.slotB());
    EXPECT_EQ (other.current(), "SMASH");
}

TEST_F (PresetsTest, ThousandsOfFilesList)
{
    // Listing depends on the names alone, so empty files will do. Plain text order would put USER
    // 10 right after USER 1; index 9 confirms numeric order at this size.
    for (int i = 1; i <= 3000; ++i)
        folder.getChildFile ("USER " + juce::String (i) + ".xml").create();
    const auto names = userNames();
    ASSERT_EQ (names.size(), 3000);
    EXPECT_EQ (names[0], "USER 1");
    EXPECT_EQ (names[9], "USER 10");
    EXPECT_EQ (names[2999], "USER 3000");
    ui().setProperty ("preset", "USER 3000", nullptr);
    presets.step (1);
    EXPECT_EQ (presets.current(), "DEFAULT");
}

TEST_F (PresetsTest, MutatedPresetFilesNeverBreakTheParameters)
{
    setPlain ("drive", 6.0f);
    setPlain ("quality", 2.0f);
    const auto good = presets.paramsXml().toStdString();
    const char* pieces[] = { "<", ">", "/>", "\"", "=", "&amp;", "&#0;", "<!--", "]]>", "<PARAM id=\"drive\" value=\"",
                             "nan", "inf", "-1e999", "1e40", "\xff", "\xc3", "\xe2\x82", "<UI/>", "<?xml", " " };
    // The fixed seed gives the same mutations on each run, so the iteration number in a failure
    // message is enough to reproduce it.
    std::mt19937 rng (777);
    // The zero case avoids a modulo by zero.
    auto pick = [&rng] (size_t n) { return n == 0 ? size_t (0) : size_t (rng() % n); };
    int applied = 0;
    for (int iter = 0; iter < 100000; ++iter)
    {
        auto text = good;
        for (int k = 0, n = 1 + (int) pick (5); k < n; ++k)
        {
            // The position may equal the text's length. That is valid for insert and substr but
            // not for erasing or overwriting a character, hence the bounds checks in cases 1 and
            // 2.
            const auto at = pick (text.size() + 1);
            switch (pick (4))
            {
                case 0: text.insert (at, pieces[pick (std::size (pieces))]); break;
                case 1: if (at < text.size()) text.erase (at, 1 + pick (8)); break;
                case 2: if (at < text.size()) text[at] = (char) rng(); break;
                default: text = text.substr (0, at); break;
            }
        }
        const auto before = values();
        juce::String decoded;
        bool read = false;
        if (iter % 50 == 0) // some through real files
        {
            const auto f = folder.getChildFile ("fuzz.xml");
            f.replaceWithData (text.data(), text.size());
            read = presetFiles::read (f, decoded);
        }
        else
        {
            read = presetFiles::decode (text.data(), text.size(), decoded);
        }
        // Text that fails to decode never reaches the parameters. A failure in either step counts
        // as a rejection, and a rejected text must leave all values exactly as they were, not half
        // applied.
        const bool ok = read && presets.loadParamsXml (decoded);
        const auto after = values();
        if (! ok)
        {
            ASSERT_EQ (after, before) << "iteration " << iter;
        }
        else
        {
            ++applied;
        }
        // Runs for accepted and rejected texts alike. The parameters are not reset between
        // iterations, so a bad value let in once would carry on into later ones.
        for (size_t i = 0; i < std::size (ids); ++i)
        {
            const auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.parameterTree().getParameter (ids[i]));
            const auto& range = p->getNormalisableRange();
            ASSERT_TRUE (std::isfinite (after[i]) && after[i] >= range.start && after[i] <= range.end) << ids[i] << " iteration " << iter;
            // A parameter the text does not name keeps its value (a character reference such as
            // "cei&#0;ling" can name one the raw text does not spell).
            if (text.find (ids[i]) == std::string::npos && text.find ("&#") == std::string::npos)
            {
                ASSERT_EQ (after[i], before[i]) << ids[i] << " iteration " << iter;
            }
        }
    }
    // Keeps the test meaningful: if nearly all mutated texts were rejected, the checks above would
    // pass without exercising loading. More than a tenth of the 100000 must be applied.
    EXPECT_GT (applied, 10000);
}
