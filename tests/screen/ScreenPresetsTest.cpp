#include "common/MessageLoop.h"
#include "screen/ControlPoints.h"
#include "screen/ScreenFixture.h"
#include "snapshot/Snapshot.h"
#include "update/LoopbackServer.h"
#include "update/UpdateAddress.h"

#include <gtest/gtest.h>

namespace
{
using P = juce::Point<float>;

using controlPoints::middle;
using screen::Id;
const P leftArrow = middle (Id::presetBack), rightArrow = middle (Id::presetNext), nameBox = middle (Id::presetName),
        slotA = middle (Id::slotA), slotB = middle (Id::slotB), save = middle (Id::save), settingsButton = middle (Id::settings),
        versionRow = middle (Id::version);

juce::String presetText (float drive, bool delta)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BraskClipper><PARAM id=\"drive\" value=\"" + juce::String (drive)
         + "\"/><PARAM id=\"delta\" value=\"" + juce::String (delta ? 1 : 0) + "\"/></BraskClipper>";
}

struct ScreenPresets : ScreenFixture
{
    void clean() override
    {
        ScreenFixture::clean();
        userFiles::presetFolder().deleteRecursively();
        // A plain file where the folder belongs is what one test leaves to make saving fail.
        userFiles::presetFolder().getParentDirectory().deleteFile();
    }

    juce::String ui (const char* key) { return processor.uiTree()[key].toString(); }

    // A click after a frame, as on screen, so it lands on the Hits of the last frame drawn.
    void click (P at)
    {
        pointer.rest (1000);
        screen.renderNow();
        pointer.click (at);
        screen.renderNow();
    }
};

// Starts the screen's update check, waits for its worker and takes the answer.
void checkAndWait (Screen& s)
{
    s.checkForUpdates();
    EXPECT_TRUE (brask::waitUntil ([&] { return ! s.updateCheck().checking(); }));
    s.checkForUpdates();
}

// Text is recorded in runs, split where a glyph of its own (an arrow) comes between.
bool drewText (const Screen& s, const juce::String& text)
{
    for (const auto& c : s.getCanvas().getCommands())
        if (c.type == px::Canvas::Cmd::Type::Text && c.text == text)
            return true;
    return false;
}
} // namespace

TEST_F (ScreenPresets, ArrowsAndNameBoxStepThroughTheListAndWrap)
{
    struct Case
    {
        const char* what;
        bool userFile;       // the folder holds "user 1.xml"
        const char* current; // nullptr: no preset chosen yet
        P where;
        const char* shown;
    };
    const Case cases[] = {
        { "a fresh instance stands on DEFAULT: forward", false, nullptr, rightArrow, "GENTLE" },
        { "a fresh instance stands on DEFAULT: back", false, nullptr, leftArrow, "WARM TUBE" },
        { "a fresh instance, the name box", false, nullptr, nameBox, "GENTLE" },
        { "a fresh instance back into user", true, nullptr, leftArrow, "USER 1" },
        { "forward past the end", false, "WARM TUBE", rightArrow, "DEFAULT" },
        { "back past the start", false, "DEFAULT", leftArrow, "WARM TUBE" },
        { "the name box steps forward", false, "GENTLE", nameBox, "LOUD MASTER" },
        { "a vanished name, forward", false, "USER 7", rightArrow, "DEFAULT" },
        { "a vanished name, back", false, "USER 7", leftArrow, "SMASH" },
        { "factory into user", true, "WARM TUBE", rightArrow, "USER 1" },
        { "user past the end", true, "USER 1", nameBox, "DEFAULT" },
        { "back past the start into user", true, "DEFAULT", leftArrow, "USER 1" },
        { "a vanished name forward with a user preset", true, "GONE", rightArrow, "DEFAULT" },
        { "a vanished name back with a user preset", true, "GONE", leftArrow, "WARM TUBE" },
    };
    for (const auto& c : cases)
    {
        const auto file = userFiles::presetFolder().getChildFile ("user 1.xml");
        if (c.userFile)
        {
            userFiles::presetFolder().createDirectory();
            file.replaceWithText (presetText (7.0f, true));
        }
        else
            file.deleteFile();
        if (c.current != nullptr)
            processor.uiTree().setProperty ("preset", c.current, nullptr);
        else
            processor.uiTree().removeProperty ("preset", nullptr);
        set ("drive", 20.0f);
        set ("delta", 1.0f);

        click (c.where);
        EXPECT_EQ (ui ("preset"), c.shown) << c.what;
        EXPECT_TRUE (drewText (screen, c.shown)) << c.what;
        EXPECT_EQ (plain ("delta"), 0.0f) << c.what;
        const float drive = juce::String (c.shown) == "USER 1" ? 7.0f : juce::String (c.shown) == "SMASH" ? 18.0f
                          : juce::String (c.shown) == "GENTLE" ? 3.0f : juce::String (c.shown) == "WARM TUBE" ? 8.0f : -1.0f;
        if (drive >= 0.0f)
        {
            EXPECT_FLOAT_EQ (plain ("drive"), drive) << c.what;
        }
    }
}

TEST_F (ScreenPresets, SaveButtonWritesNumberedFilesAndSays)
{
    set ("drive", 9.5f);
    click (save);
    EXPECT_EQ (screen.getToast(), "SAVED USER 1");
    EXPECT_EQ (ui ("preset"), "USER 1");
    const auto first = userFiles::presetFolder().getChildFile ("USER 1.xml");
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_TRUE (first.loadFileAsString().contains ("<PARAM id=\"drive\" value=\"9.5\"/>")) << first.loadFileAsString();

    // The next free number; the saved sound comes back through the list.
    set ("drive", 3.0f);
    click (save);
    EXPECT_EQ (screen.getToast(), "SAVED USER 2");
    set ("drive", 0.0f);
    click (leftArrow);
    EXPECT_EQ (ui ("preset"), "USER 1");
    EXPECT_FLOAT_EQ (plain ("drive"), 9.5f);

    // Where the folder cannot be made nothing changes but the toast.
    userFiles::presetFolder().getParentDirectory().deleteRecursively();
    userFiles::presetFolder().getParentDirectory().replaceWithText ("not a folder");
    click (save);
    EXPECT_EQ (screen.getToast(), "COULD NOT SAVE");
    EXPECT_EQ (ui ("preset"), "USER 1");
}

TEST_F (ScreenPresets, ABClicksSwitchAndAProjectKeepsThem)
{
    click (nameBox); // the first step forward, from DEFAULT
    ASSERT_EQ (ui ("preset"), "GENTLE");
    set ("drive", 5.0f);
    click (slotB);
    EXPECT_EQ (ui ("ab"), "1");
    EXPECT_FLOAT_EQ (plain ("drive"), 5.0f); // a slot never filled keeps the sound
    set ("drive", 12.0f);
    click (slotB); // already active: nothing stored, nothing loaded
    EXPECT_FALSE (processor.uiTree().hasProperty ("slotB"));
    click (slotA);
    EXPECT_FLOAT_EQ (plain ("drive"), 5.0f);
    click (slotB);
    EXPECT_FLOAT_EQ (plain ("drive"), 12.0f);
    EXPECT_EQ (ui ("preset"), "GENTLE");

    // Saved with B active and opened in a fresh instance: the same slots, name and sound.
    juce::MemoryBlock project;
    processor.getStateInformation (project);
    editor.reset();
    BraskClipperProcessor restored;
    restored.setStateInformation (project.getData(), (int) project.getSize());
    for (const char* key : { "preset", "ab", "slotA", "slotB" })
        EXPECT_EQ (restored.uiTree()[key].toString(), ui (key)) << key;
    EXPECT_FLOAT_EQ (restored.parameterTree().getRawParameterValue ("drive")->load(), 12.0f);

    BraskClipperEditor second (restored.face());
    brask::Pointer p (second.getScreen());
    second.getScreen().renderNow();
    p.click (slotA);
    EXPECT_FLOAT_EQ (restored.parameterTree().getRawParameterValue ("drive")->load(), 5.0f);
    EXPECT_EQ (restored.uiTree()["ab"].toString(), "0");
}

TEST_F (ScreenPresets, ALocalVersionFileShowsTheMarkerAndTheVersionRow)
{
    const auto list = juce::File::createTempFile (".json");
    list.replaceWithText ("{\"brask-clipper\": \"2.0.0\"}");
    processor.uiTree().setProperty ("crt", "OFF", nullptr);
    // Canvas pixels at the default scale of 3.
    const auto at = [] (const Screen& s, P p) { return s.getCanvas().getImage().getPixelAt (3 * (int) p.x + 1, 3 * (int) p.y + 1).getARGB(); };
    // The marker lights at the top right corner of SETTINGS; the version row lights where hovered.
    const P markerAt = controlPoints::fromTopRight (Id::settings, -2, 1), versionAt = controlPoints::fromTopLeft (Id::version, 119, 5);

    const auto marker = [&] { return at (screen, markerAt); };
    screen.renderNow();
    EXPECT_NE (marker(), screen.palette().c[14]);

    {
        UpdateAddress address (juce::URL (list).toString (false));
        // A fresh editor, so the check starts anew with this address.
        editor.reset();
        editor = std::make_unique<BraskClipperEditor> (processor.face());
        auto& s = editor->getScreen();
        checkAndWait (s);
        s.renderNow();
        EXPECT_EQ (at (s, markerAt), s.palette().c[14]);

        brask::Pointer p (s);
        p.click (settingsButton);
        s.renderNow();
        ASSERT_TRUE (s.isSettingsOpen());
        EXPECT_TRUE (drewText (s, "VERSION 1.0.0"));
        EXPECT_TRUE (drewText (s, "2.0.0 AVAILABLE  ")); // then the arrow
        EXPECT_FALSE (drewText (s, "UP TO DATE"));
        EXPECT_EQ (at (s, versionAt), s.palette().c[4]);
        p.move (versionRow);
        s.renderNow();
        EXPECT_EQ (at (s, versionAt), s.palette().c[10]); // hover highlight
    }
    // The override keeps the settings file as it was.
    EXPECT_FALSE (userFiles::settingsFile().exists());
    list.deleteFile();
}

TEST_F (ScreenPresets, EditorsShareOneCheckAndShowAStoredVersionAtOnce)
{
    // A version found on an earlier day is shown before any answer (the run's own address
    // names a file that is not there, so nothing new arrives).
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile stored (userFiles::settingsFile(), o);
        stored.setValue ("updateVersion", "2.0.0");
        ASSERT_TRUE (stored.save());
    }
    editor.reset();
    {
        BraskClipperEditor first (processor.face());
        first.getScreen().checkForUpdates();
        EXPECT_EQ (first.getScreen().updateCheck().available().first, "2.0.0");
    }
    userFiles::settingsFile().deleteFile();

    // Two editors open at once: one download between them.
    LoopbackServer server ([] (LoopbackServer&, int fd, const std::string&)
                           { LoopbackServer::reply (fd, 200, "{\"brask-clipper\": \"2.1\"}"); });
    UpdateAddress address (server.url());
    BraskClipperEditor first (processor.face()), second (processor.face());
    checkAndWait (first.getScreen());
    second.getScreen().checkForUpdates();
    EXPECT_FALSE (second.getScreen().updateCheck().checking());
    EXPECT_EQ (second.getScreen().updateCheck().available().first, "2.1");
    EXPECT_EQ (server.requests(), 1);
}

TEST_F (ScreenPresets, SnapshotRunsTheCheckAndPrintsThePresetKeys)
{
    const auto list = juce::File::createTempFile (".json");
    list.replaceWithText ("{\"brask-clipper\": \"2.0.0\"}");
    const auto png = juce::File::createTempFile (".png");
    juce::MemoryOutputStream out, err;
    {
        UpdateAddress address (juce::URL (list).toString (false));
        editor.reset();
        ASSERT_EQ (brask::snapshot ({ png.getFullPathName(), "--canvas", "--set", "d=1", "--set", "crt=OFF", "--set", "head=2D", "--click", "210,12",
                                      "--click", "255,12", "--click", "241,12", "--click", "297.5,12.25", "--print-ui" },
                                    out, err),
                   0)
            << err.toString();
    }
    const auto lines = juce::StringArray::fromLines (out.toString().trim());
    for (const char* line : { "preset=GENTLE", "ab=0", "slotA=", "slotB=" })
        EXPECT_TRUE (lines.joinIntoString ("\n").contains (line)) << line << " in\n" << out.toString();

    const auto canvas = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (canvas.getWidth(), 320);
    const auto& pal = Screen::paletteAt (0);
    EXPECT_EQ (canvas.getPixelAt (312, 7).getARGB(), pal.c[14]); // the marker
    int badge = 0;
    for (int x = 150; x < 289; ++x)
        badge += canvas.getPixelAt (x, 135).getARGB() == 0xFFFF3030u ? 1 : 0;
    EXPECT_GE (badge, 4); // the red "!" badge of the version row
    png.deleteFile();
    list.deleteFile();
}
