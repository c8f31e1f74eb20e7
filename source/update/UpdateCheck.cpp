#include "update/UpdateCheck.h"

namespace kv
{
namespace
{
const juce::String productPage = BRASK_SITE "/plugins/brask-clipper/";
const juce::String versionList = BRASK_DOWNLOAD "/versions.json";
constexpr juce::int64 day = 86400000;
// Deeper nesting than any version list needs; the JSON parser recurses per level, and a
// server's answer must not be able to exhaust the worker's stack.
constexpr int maxDepth = 32;

juce::String overrideAddress()
{
    return juce::SystemStats::getEnvironmentVariable ("QX_UPDATE_URL", {}).trim();
}

// The leading decimal digits of a version part, without leading zeros ("" for none).
juce::String leadingNumber (const juce::String& part)
{
    const auto digits = part.initialSectionContainingOnly ("0123456789");
    const int firstNonZero = digits.indexOfAnyOf ("123456789");
    return firstNonZero < 0 ? juce::String() : digits.substring (firstNonZero);
}

bool nestsTooDeep (const juce::String& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    // Byte by byte: the characters that matter are ASCII, which UTF-8 never uses inside others.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const char c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}
} // namespace

//==============================================================================
class UpdateCheck::Worker : public juce::Thread
{
public:
    Worker (juce::String addressToRead, std::shared_ptr<Shared> s)
        : juce::Thread ("KV update check"), address (std::move (addressToRead)), shared (std::move (s))
    {
    }

    ~Worker() override { stopThread (-1); }

    void run() override
    {
        const juce::URL url (address);
        juce::String body;
        if (url.isLocalFile())
        {
            if (! readFile (url.getLocalFile(), body))
                return;
        }
        else if (! download (url, body))
        {
            return;
        }

        if (threadShouldExit())
            return;
        if (const auto v = versionFrom (body))
        {
            const std::lock_guard<std::mutex> g (shared->lock);
            shared->latest = *v;
            shared->done = true;
        }
    }

private:
    // A local file, read up to the same limit as a download.
    static bool readFile (const juce::File& file, juce::String& body)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;
        juce::MemoryBlock data;
        in.readIntoMemoryBlock (data, maxBody + 1);
        if (data.getSize() == 0 || data.getSize() > (size_t) maxBody)
            return false;
        body = data.toString();
        return body.isNotEmpty();
    }

    bool download (const juce::URL& url, juce::String& body)
    {
        juce::WebInputStream stream (url, false);
        stream.withConnectionTimeout (5000).withNumRedirectsToFollow (3);
        {
            const std::lock_guard<std::mutex> g (shared->lock);
            if (threadShouldExit())
                return false;
            shared->activeStream = &stream;
        }
        const bool ok = transfer (stream, body);
        {
            const std::lock_guard<std::mutex> g (shared->lock);
            shared->activeStream = nullptr;
        }
        return ok;
    }

    bool transfer (juce::WebInputStream& stream, juce::String& body)
    {
        const auto begin = juce::Time::getMillisecondCounterHiRes();
        const auto late = [begin] { return juce::Time::getMillisecondCounterHiRes() - begin > timeoutMs; };
        if (! stream.connect (nullptr) || threadShouldExit())
            return false;

        juce::MemoryOutputStream data;
        // Small reads: the stream's read waits until the whole request is filled, and a slow
        // server must still meet the deadline soon after it passes.
        char chunk[256];
        for (;;)
        {
            if (threadShouldExit() || late())
                return false;
            const int n = stream.read (chunk, (int) sizeof (chunk));
            if (n <= 0)
                break;
            data.write (chunk, (size_t) n);
            if (data.getDataSize() > (size_t) maxBody)
                return false;
        }
        if (stream.getStatusCode() != 200 || threadShouldExit() || late() || stream.isError())
            return false;
        body = data.toString();
        return body.isNotEmpty();
    }

    const juce::String address;
    const std::shared_ptr<Shared> shared;
};

//==============================================================================
UpdateCheck::UpdateCheck() : shared (std::make_shared<Shared>()) {}

UpdateCheck::~UpdateCheck()
{
    stopWorker();
}

void UpdateCheck::stopWorker()
{
    if (worker == nullptr)
        return;
    worker->signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> g (shared->lock);
        if (shared->activeStream != nullptr)
            shared->activeStream->cancel();
    }
    // A cancelled download ends within the stream's one-second wait. The thread is never
    // killed: that could leave the network library's locks held for good.
    worker->waitForThreadToExit (-1);
    worker.reset();
}

void UpdateCheck::start (juce::PropertiesFile& settings)
{
    const auto override = overrideAddress();
    if (started)
        return;
    started = true;
    currentVersion = version;
    latestVersion = settings.getValue ("updateVersion").trim();
    productUrl = latestVersion.isNotEmpty() ? productPage : juce::String();

    const auto checkedText = settings.getValue ("updateChecked").trim();
    const bool isNumber = checkedText.isNotEmpty() && checkedText.length() <= 18 && checkedText.containsOnly ("0123456789");
    const auto checked = isNumber ? checkedText.getLargeIntValue() : 0;
    const auto nowMs = juce::Time::currentTimeMillis();
    // A time in the future (a clock set back) does not put the check off.
    if (override.isEmpty() && nowMs >= checked && nowMs - checked < day)
        return;

    stopWorker();
    worker = std::make_unique<Worker> (override.isNotEmpty() ? override : versionList, shared);
    worker->startThread (juce::Thread::Priority::low);
}

bool UpdateCheck::poll (juce::PropertiesFile& settings)
{
    if (! shared->done.load())
        return false;
    juce::String latest;
    {
        const std::lock_guard<std::mutex> g (shared->lock);
        latest = shared->latest;
        shared->done = false;
    }
    latestVersion = latest;
    productUrl = latest.isNotEmpty() ? productPage : juce::String();
    // Test runs use the override and must not move the daily schedule.
    if (overrideAddress().isNotEmpty())
        return true;
    settings.reload();
    settings.setValue ("updateChecked", juce::String (juce::Time::currentTimeMillis()));
    settings.setValue ("updateVersion", latest);
    settings.removeValue ("updateUrl");
    settings.saveIfNeeded();
    return true;
}

std::pair<juce::String, juce::String> UpdateCheck::available() const
{
    if (latestVersion.isNotEmpty() && isLower (currentVersion, latestVersion))
        return { latestVersion, productUrl };
    return {};
}

bool UpdateCheck::openProductPage() const
{
    const auto address = available().second;
    return isProductPage (address) && juce::URL (address).launchInDefaultBrowser();
}

juce::String UpdateCheck::latest() const
{
    return latestVersion;
}

bool UpdateCheck::checking() const
{
    return worker != nullptr && worker->isThreadRunning();
}

bool UpdateCheck::isLower (const juce::String& a, const juce::String& b)
{
    const auto pa = juce::StringArray::fromTokens (a.trim(), ".", "");
    const auto pb = juce::StringArray::fromTokens (b.trim(), ".", "");
    for (int i = 0; i < juce::jmax (pa.size(), pb.size()); ++i)
    {
        // Compared as digit strings, so a part of any length never overflows.
        const auto x = leadingNumber (pa[i]), y = leadingNumber (pb[i]);
        if (x.length() != y.length())
            return x.length() < y.length();
        if (x != y)
            return x.compare (y) < 0;
    }
    return false;
}

std::optional<juce::String> UpdateCheck::versionFrom (const juce::String& body)
{
    // The framework's text walkers can step past the end of malformed UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (body.toRawUTF8(), (int) body.getNumBytesAsUTF8()) || nestsTooDeep (body))
        return std::nullopt;
    juce::var parsed;
    if (juce::JSON::parse (body, parsed).failed() || ! parsed.isObject() || parsed.isArray())
        return std::nullopt;
    const auto entry = parsed["brask-clipper"];
    if (! (entry.isString() || entry.isInt() || entry.isInt64() || entry.isDouble()))
        return juce::String();
    const auto text = entry.toString().trim();
    return text.isNotEmpty() && text.containsOnly ("0123456789.") ? text : juce::String();
}

bool UpdateCheck::isProductPage (const juce::String& address)
{
    return address.startsWith (BRASK_SITE "/");
}
} // namespace kv
