/*
 * Tests kv::UpdateCheck at three levels: comparing versions, reading a version list, and whole
 * checks against loopback servers or local files. A whole check takes its address from the
 * environment, so UpdateAddress is set before start(). The test then waits for checking() to turn
 * false, lets poll() take the result, and reads latest() and available(). The waits do not run the
 * message loop, so a check has to finish without it. Each SettingsFile is a temporary file, which
 * keeps one test's stored results out of the next.
 */
#include "common/MessageLoop.h"
#include "update/LoopbackServer.h"
#include "update/UpdateAddress.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>

namespace
{
// Expected beside a newer version. BRASK_SITE has to be a string literal, because it is joined to
// the path by literal concatenation.
const juce::String page = BRASK_SITE "/plugins/brask-clipper/";

// Settings in a temporary file of their own. `file` is declared before `props`, and the file is
// deleted before `props` is built, so the properties start empty.
struct SettingsFile
{
    SettingsFile()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        // The automatic save comes 3 s after a change, so a value found on disk right after poll()
        // was saved explicitly.
        o.millisecondsBeforeSaving = 3000;
        file.deleteFile();
        props = std::make_unique<juce::PropertiesFile> (file, o);
    }
    ~SettingsFile() { file.deleteFile(); }

    juce::File file = juce::File::createTempFile (".settings");
    std::unique_ptr<juce::PropertiesFile> props;
};

// Runs one check against `address`: the result taken by the poll, if any, and what is shown.
std::pair<std::optional<juce::String>, std::pair<juce::String, juce::String>> check (const juce::String& address)
{
    // Declared first and so destroyed last: the environment is put back only after the checker and
    // its settings are gone.
    UpdateAddress o (address);
    SettingsFile s;
    kv::UpdateCheck u;
    u.start (*s.props);
    EXPECT_TRUE (brask::waitUntil ([&] { return ! u.checking(); })) << address;
    // Stays nullopt when poll() has nothing to take. A list that was read but holds no usable
    // version gives an empty string instead, and the callers tell the two apart.
    std::optional<juce::String> result;
    if (u.poll (*s.props))
        result = u.latest();
    EXPECT_FALSE (s.file.exists()) << "the override must not write the settings file";
    return { result, u.available() };
}

// Wraps raw JSON text, so a string entry must bring its own quotes: versions ("2") holds the
// number 2, versions ("\"2\"") the text. The higher version under "other" exposes a reader that
// takes the wrong key.
std::string versions (const std::string& entry)
{
    return "{\"other\": \"9.9\", \"brask-clipper\": " + entry + "}";
}
} // namespace

TEST (UpdateCheck, VersionComparison)
{
    struct Case
    {
        const char *a, *b;
        bool lower;
    };
    // Parts compare as numbers, so 1.9 is below 1.10, and 01.00.001 counts as 1.0.1. Absent parts
    // count as zero: 1.0 and 1.0.0 are not lower than each other. A part too large for 64 bits
    // must still rank as higher, and text without a number never does.
    const Case cases[] = {
        { "1.0.0", "1.0.10", true }, { "1.0.0", "1.1", true }, { "1.0", "1.0.0", false }, { "1.0.0", "1.0", false },
        { "1.0.0", "2", true },      { "1.0.0", "0.9", false }, { "1.0.0", "1.0.0", false }, { "1.0.0", "1..1", true },
        { "1.0.0", "1.0.0.0.1", true }, { "1.0.0", " 1.0.1 ", true }, { "1.0.0", "01.00.001", true },
        { "1.0.0", "99999999999999999999999.0", true }, { "2", "10", true }, { "1.9", "1.10", true },
        { "1.0.0", "", false }, { "1.0.0", "x", false }, { "1.0.0", "1.0.0x", false }, { "1.0.0", "1.0.1x", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kv::UpdateCheck::isLower (c.a, c.b), c.lower) << c.a << " < " << c.b;
}

TEST (UpdateCheck, VersionListParser)
{
    struct Case
    {
        std::string body;
        std::optional<juce::String> version; // nullopt: no result at all
    };
    // Three outcomes are kept apart: the trimmed version, an empty string when the body is a JSON
    // object without a usable version, and nullopt when the body is no complete JSON object. The
    // deeply nested bodies are there because a recursive reader spends stack on each level; they
    // must end as nullopt too.
    const Case cases[] = {
        { versions ("\"2.0.0\""), juce::String ("2.0.0") },
        { versions ("\" 1.2 \""), juce::String ("1.2") },
        { versions ("2"), juce::String ("2") },
        { versions ("1.5"), juce::String ("1.5") },
        { versions ("\"2.0 beta\""), juce::String() },
        { versions ("\"2.0.a\""), juce::String() },
        { versions ("\"\""), juce::String() },
        { versions ("-2"), juce::String() },
        { versions ("1e300"), juce::String() },
        { versions ("true"), juce::String() },
        { versions ("null"), juce::String() },
        { versions ("{\"v\": \"2.0.0\"}"), juce::String() },
        { versions ("[\"2.0.0\"]"), juce::String() },
        { "{\"something\": \"2.0.0\"}", juce::String() },
        { "[\"2.0.0\"]", std::nullopt },
        { "\"2.0.0\"", std::nullopt },
        { "2.0.0", std::nullopt },
        { "", std::nullopt },
        { "{\"brask-clipper\": \"2.0.0\"", std::nullopt },
        { "<html>not json</html>", std::nullopt },
        { std::string (100000, '[') + std::string (100000, ']'), std::nullopt },
        { "{\"a\":" + std::string (5000, '{') + std::string (5000, '}') + ", \"brask-clipper\": \"2.0.0\"}", std::nullopt },
    };
    // The body is cut to 80 characters in a failure message, since one of them is 200000 long.
    for (const auto& c : cases)
        EXPECT_EQ (kv::UpdateCheck::versionFrom (c.body), c.version) << c.body.substr (0, 80);
}

TEST (UpdateCheck, MutatedVersionListsNeverBreakTheParser)
{
    const std::string seeds[] = {
        versions ("\"2.0.0\""), versions ("2"), "[1, 2, {\"a\": [true, null]}]", "{\"brask-clipper\": \"1.0\\u0041\"}",
    };
    const char* pieces[] = { "{", "}", "[", "]", "\"", "\\", ",", ":", "\\u", "\\ud800", "1e999", "-", ".", "\xff", "\xc3", "null", "\0" };
    // A fixed seed gives the same sequence of mutations in each run, so a failing text can be
    // reproduced.
    std::mt19937 rng (2026);
    // An index from 0 to n - 1; the test for zero avoids a division by zero.
    auto pick = [&rng] (size_t n) { return n == 0 ? size_t (0) : size_t (rng() % n); };
    int results = 0;
    for (int iter = 0; iter < 100000; ++iter)
    {
        auto text = seeds[pick (std::size (seeds))];
        for (int k = 0, n = 1 + (int) pick (6); k < n; ++k)
        {
            // May equal the length: in a text of 5 characters, position 5 appends when inserting,
            // while erasing and overwriting skip it.
            const auto at = pick (text.size() + 1);
            switch (pick (4))
            {
                case 0: text.insert (at, pieces[pick (std::size (pieces))]); break;
                case 1: if (at < text.size()) text.erase (at, 1 + pick (4)); break;
                case 2: if (at < text.size()) text[at] = (char) rng(); break;
                default: text = text.substr (0, at); break;
            }
        }
        const auto body = juce::String::fromUTF8 (text.data(), (int) text.size());
        if (const auto v = kv::UpdateCheck::versionFrom (body))
        {
            ++results;
            // Holds for an empty version as well, so a readable body without a usable entry
            // passes.
            EXPECT_TRUE (v->containsOnly ("0123456789.")) << text;
        }
    }
    EXPECT_GT (results, 1000); // the mutations keep many bodies readable
}

TEST (UpdateCheck, AnswersOfALoopbackServer)
{
    struct Case
    {
        const char* name;
        LoopbackServer::Handler handler;
        std::optional<juce::String> result;
        juce::String shown;
    };
    // The body is captured by value because the handler stays in the table after this call has
    // returned.
    const auto ok = [] (std::string body) { return [body] (LoopbackServer&, int fd, const std::string&) { LoopbackServer::reply (fd, 200, body); }; };
    // `result` is what poll() takes, `shown` what available() offers: 1.0.0 and 0.9 are results
    // but not offered, 2 is both. The 404 answer carries a good list, so the status alone must
    // reject it. The 70000 spaces leave the JSON valid, so only the size can be the reason for no
    // result.
    const Case cases[] = {
        { "newer", ok (versions ("\"2.0.0\"")), juce::String ("2.0.0"), "2.0.0" },
        { "equal", ok (versions ("\"1.0.0\"")), juce::String ("1.0.0"), "" },
        { "older", ok (versions ("\"0.9\"")), juce::String ("0.9"), "" },
        { "number", ok (versions ("2")), juce::String ("2"), "2" },
        { "beta", ok (versions ("\"2.0 beta\"")), juce::String(), "" },
        { "letter", ok (versions ("\"2.a\"")), juce::String(), "" },
        { "object", ok (versions ("{\"v\": \"2.0.0\"}")), juce::String(), "" },
        { "array", ok (versions ("[\"2.0.0\"]")), juce::String(), "" },
        { "unparsable", ok ("brask-clipper = 2.0.0"), std::nullopt, "" },
        { "404", [] (LoopbackServer&, int fd, const std::string&) { LoopbackServer::reply (fd, 404, versions ("\"2.0.0\"")); }, std::nullopt, "" },
        { "70000 bytes", ok (versions ("\"2.0.0\"") + std::string (70000, ' ')), std::nullopt, "" },
        { "redirect",
          [] (LoopbackServer&, int fd, const std::string& path)
          {
              // The first request is sent on to /versions.json, which comes back to this handler
              // and gets the list. A result of 2.1 therefore proves that the redirect was
              // followed.
              if (path == "/old.json")
                  LoopbackServer::reply (fd, 302, "", "Location: /versions.json\r\n");
              else
                  LoopbackServer::reply (fd, 200, versions ("\"2.1\""));
          },
          juce::String ("2.1"), "2.1" },
    };
    for (const auto& c : cases)
    {
        LoopbackServer server (c.handler);
        const auto [result, shown] = check (server.url (std::string (c.name) == "redirect" ? "/old.json" : "/versions.json"));
        EXPECT_EQ (result, c.result) << c.name;
        EXPECT_EQ (shown.first, c.shown) << c.name;
        EXPECT_EQ (shown.second, c.shown.isEmpty() ? juce::String() : page) << c.name;
    }

    // A failed connection must end the check like a bad answer does: no result and nothing
    // offered.
    const auto [refused, nothing] = check ("http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()) + "/versions.json");
    EXPECT_FALSE (refused.has_value());
    EXPECT_TRUE (nothing.first.isEmpty());
}

TEST (UpdateCheck, LocalFileAddress)
{
    const auto file = juce::File::createTempFile (".json");
    file.replaceWithText (versions ("\"2.0.0\""));
    // The same address is checked with a good list, then with an empty file, then with the file
    // gone. The last two must end without a result.
    EXPECT_EQ (check (juce::URL (file).toString (false)).first, juce::String ("2.0.0"));
    file.replaceWithText ("");
    EXPECT_FALSE (check (juce::URL (file).toString (false)).first.has_value());
    file.deleteFile();
    EXPECT_FALSE (check (juce::URL (file).toString (false)).first.has_value());
}

TEST (UpdateCheck, SilentServerIsGivenUpWithinTenSeconds)
{
    LoopbackServer server ([] (LoopbackServer& s, int fd, const std::string&)
                           {
                               // The answer is due only after 12 s, later than the 11 s allowed
                               // below, so a check that waits for it fails on time.
                               if (! s.pause (12.0))
                                   LoopbackServer::reply (fd, 200, versions ("\"2.0.0\""));
                           });
    const auto begin = juce::Time::getMillisecondCounterHiRes();
    const auto [result, shown] = check (server.url());
    // One second of slack over the ten. The wait inside check() lasts up to 30 s, so it is not
    // what ends a slow check.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - begin, 11000.0);
    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (shown.first.isEmpty());
}

TEST (UpdateCheck, ClosingDuringASlowDownloadReturnsWithinAboutASecond)
{
    LoopbackServer server ([] (LoopbackServer& s, int fd, const std::string&) { s.trickle (fd); });
    UpdateAddress o (server.url());
    SettingsFile s;
    // Held by pointer so that reset() runs the destructor at a chosen moment and its duration can
    // be measured.
    auto u = std::make_unique<kv::UpdateCheck>();
    u->start (*s.props);
    // Three chunks sent means the download is under way when the checker is destroyed.
    ASSERT_TRUE (brask::waitUntil ([&] { return server.chunksSent() >= 3; }));
    const auto begin = juce::Time::getMillisecondCounterHiRes();
    u.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - begin, 1500.0);
}

TEST (UpdateCheck, OneDownloadADayAndTheStoredVersionShowsAtOnce)
{
    LoopbackServer server ([] (LoopbackServer&, int fd, const std::string&) { LoopbackServer::reply (fd, 200, versions ("\"2.0.0\"")); });
    SettingsFile s;
    // Seeds a key that poll() is expected to remove when it stores its result.
    s.props->setValue ("updateUrl", "https://old.example/");
    s.props->saveIfNeeded();
    // Optional, so the address can change halfway. emplace() destroys the first override before it
    // builds the second, which therefore records the test run's own value and not the server's
    // address.
    std::optional<UpdateAddress> address (std::in_place, server.url());
    {
        kv::UpdateCheck u;
        u.start (*s.props);
        u.start (*s.props); // once per instance
        ASSERT_TRUE (brask::waitUntil ([&] { return ! u.checking(); }));
        // Cleared only once the download is over: the result comes from the loopback server, yet
        // poll() sees no override.
        address.emplace ("");
        // Without the override the result is stored with the time of the check.
        const auto before = juce::Time::currentTimeMillis();
        EXPECT_TRUE (u.poll (*s.props));
        // A result is handed out once.
        EXPECT_FALSE (u.poll (*s.props));
        // A second object reads the file from disk, so values held only in the memory of `s.props`
        // cannot satisfy the checks.
        juce::PropertiesFile::Options o;
        juce::PropertiesFile stored (s.file, o);
        EXPECT_EQ (stored.getValue ("updateVersion"), "2.0.0");
        EXPECT_GE (stored.getValue ("updateChecked").getLargeIntValue(), before);
        EXPECT_LE (stored.getValue ("updateChecked").getLargeIntValue(), juce::Time::currentTimeMillis());
        EXPECT_FALSE (stored.containsKey ("updateUrl"));
    }
    EXPECT_EQ (server.requests(), 1);

    // A second editor the same day: no download, the stored version at once.
    kv::UpdateCheck again;
    // The settings now hold a check made moments ago, so start() must answer from them and the
    // request count stays at 1.
    again.start (*s.props);
    EXPECT_FALSE (again.checking());
    EXPECT_EQ (again.available(), std::make_pair (juce::String ("2.0.0"), page));
    EXPECT_EQ (server.requests(), 1);
}

TEST (UpdateCheck, OnlyTheMakersSiteIsOpened)
{
    // The slash after the site matters: the two evil.example addresses also begin with the site's
    // text, but their host is another one. The site without a slash is refused by the same rule.
    const std::pair<juce::String, bool> cases[] = {
        { page, true },
        { BRASK_SITE "/", true },
        { BRASK_SITE, false },
        { BRASK_SITE ".evil.example/plugins/", false },
        { BRASK_SITE "@evil.example/", false },
        { "http://quarnel.audio/plugins/brask-clipper/", false },
        { "file:///etc/passwd", false },
        { "", false },
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ (kv::UpdateCheck::isProductPage (address), allowed) << address;

    // Never started, so it has no page to open and must report false.
    kv::UpdateCheck nothingKnown;
    EXPECT_FALSE (nothingKnown.openProductPage());
}
