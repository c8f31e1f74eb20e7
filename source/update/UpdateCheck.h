#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kv
{
// At most once a day, reads the maker's version list on a short-lived worker thread and tells
// the editor about a newer version. One instance per process, held by every open editor
// through juce::SharedResourcePointer; the worker is cancelled when the last editor closes.
// Every member is called on the message thread.
class UpdateCheck
{
public:
    UpdateCheck();
    ~UpdateCheck();

    // Once per instance, from the first frame an editor shows (never from a constructor, so
    // building the plugin's descriptions neither downloads nor writes settings). Shows a version
    // found on an earlier day at once; downloads only when the last check is a day old or the
    // override "QX_UPDATE_URL" is set.
    void start (juce::PropertiesFile& settings);
    // Each shown frame: takes a finished result and, without the override, stores it in the
    // settings file with the time of the check. True when it took a result.
    bool poll (juce::PropertiesFile& settings);
    // (newer version, product page) when a newer version is known, else two empty strings.
    std::pair<juce::String, juce::String> available() const;
    // Opens the product page in the browser when a newer version is known; false otherwise.
    bool openProductPage() const;

    // The newest version known, newer or not (may be empty).
    juce::String latest() const;
    // True while the worker runs.
    bool checking() const;

    // Pure parts, public for their tests.
    // True when `a` is a lower version than `b`: dot-separated parts compared as numbers.
    static bool isLower (const juce::String& a, const juce::String& b);
    // The version in a version-list body: nothing for a body that is not a JSON object, else
    // the product's entry, or "" when that is missing or not made of digits and dots.
    static std::optional<juce::String> versionFrom (const juce::String& body);
    // Only addresses on the maker's own web site are ever opened.
    static bool isProductPage (const juce::String& address);

    static constexpr const char* version = "1.0.0";
    static constexpr int maxBody = 65535;
    static constexpr int timeoutMs = 10000;

private:
    // All that the worker shares with the message thread.
    struct Shared
    {
        std::mutex lock;
        juce::String latest;
        std::atomic<bool> done { false };
        juce::WebInputStream* activeStream = nullptr;
    };

    class Worker;

    void stopWorker();

    std::unique_ptr<Worker> worker;
    std::shared_ptr<Shared> shared;
    // The message thread's own: the worker reaches only `shared`.
    juce::String currentVersion, latestVersion, productUrl;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};
} // namespace kv
