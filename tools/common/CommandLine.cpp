#include "common/CommandLine.h"

#include "PlainNumber.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace brask
{
namespace
{
class StandardError : public juce::OutputStream
{
public:
    void flush() override { std::fflush (stderr); }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }
    bool write (const void* data, size_t size) override
    {
        written += (juce::int64) size;
        return std::fwrite (data, 1, size, stderr) == size;
    }

private:
    juce::int64 written = 0;
};
} // namespace

Arguments split (const juce::StringArray& args, const juce::StringArray& valueOptions,
                 const juce::StringArray& flagOptions, const char* usage)
{
    Arguments result;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (! a.startsWith ("--"))
            result.files.add (a);
        else if (flagOptions.contains (a))
            result.flags.add (a);
        else if (! valueOptions.contains (a))
            throw Failure { "unknown option " + a + "\n" + usage };
        else if (i + 1 >= args.size())
            throw Failure { a + " needs a value" };
        else
            result.options.emplace_back (a, args[++i]);
    }
    return result;
}

std::optional<double> parseNumber (const juce::String& text)
{
    return plainNumber (text);
}

double numberIn (const juce::String& what, const juce::String& text, double lo, double hi)
{
    const auto v = parseNumber (text);
    if (! v)
        throw Failure { what + " takes a number, not '" + text + "'" };
    if (*v < lo || *v > hi)
        throw Failure { what + " must be between " + juce::String (lo) + " and " + juce::String (hi) + ", not " + text.trim() };
    return *v;
}

int guarded (const char* name, juce::OutputStream& err, const std::function<int()>& body)
{
    try
    {
        return body();
    }
    catch (const Failure& f)
    {
        err << name << ": " << f.message.trimEnd() << "\n";
        err.flush();
        return 1;
    }
}

int runTool (const char* name, const char* usage, int argc, char** argv,
             const std::function<int (const juce::StringArray&, juce::OutputStream&)>& body)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("-h") || args.contains ("--help"))
    {
        std::fputs (usage, stdout);
        return std::fflush (stdout) == 0 ? 0 : 1;
    }
    if (args.contains ("--version"))
    {
        std::printf ("%s %s\n", name, BRASK_VERSION);
        return std::fflush (stdout) == 0 ? 0 : 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    StandardError err;
    const int status = guarded (name, err, [&] { return body (args, err); });
    err.flush();
    return status;
}
} // namespace brask
