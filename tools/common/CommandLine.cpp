/*
 * Turns a tool's arguments into files, options and flags, reads numbers out of option values, and
 * wraps a tool's body so that a thrown Failure ends as one message and exit status 1. runTool
 * answers help and version requests itself and otherwise hands the arguments to the body through
 * guarded. split and numberIn report mistakes by throwing Failure, so a tool calls them inside
 * that body, where guarded can catch it.
 */
#include "common/CommandLine.h"

#include "PlainNumber.h"
#include "SafeFile.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace brask
{
Arguments split (const juce::StringArray& args, const juce::StringArray& valueOptions,
                 const juce::StringArray& flagOptions, const char* usage,
                 const std::vector<std::pair<juce::String, juce::String>>& aliases)
{
    Arguments result;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Tested before "--" below, so a second "--" is a file name.
        if (optionsEnded || a == "-" || ! a.startsWith ("-"))
        {
            result.files.add (a);
            continue;
        }
        if (a == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Only a long option is cut at "=": "--drive=6" gives "--drive", while "-d=6" stays whole
        // and matches no alias "-d".
        auto name = a.startsWith ("--") ? a.upToFirstOccurrenceOf ("=", false, false) : a;
        // Results carry the full name, so callers compare against one spelling whichever the user
        // typed.
        for (const auto& [alias, full] : aliases)
            if (name == alias)
                name = full;
        const bool inline_ = name.startsWith ("--") && a.containsChar ('=');
        if (flagOptions.contains (name))
        {
            if (inline_)
                throw Failure { name + " takes no value" };
            result.flags.add (name);
        }
        else if (! valueOptions.contains (name))
            throw Failure { "unknown option " + a.upToFirstOccurrenceOf ("=", false, false) + " (a file name starting with - can follow --)\n" + usage };
        else if (inline_)
            result.options.emplace_back (name, a.fromFirstOccurrenceOf ("=", false, false));
        else if (i + 1 >= args.size())
            throw Failure { name + " needs a value" };
        else
        {
            // Another option in the value's place is a value forgotten, not a name: only "-"
            // (standard output) and negative numbers start so.
            const auto& value = args[++i];
            // "--output -3" passes because -3 is a plain number; "--output --bits" is refused. The
            // index has already moved on, so an accepted value is not read again as a file.
            if (value.startsWith ("-") && value != "-" && ! plainNumber (value))
                throw Failure { name + " needs a value, not the option " + value + " (" + name + "=" + value + " takes it as the value)" };
            result.options.emplace_back (name, value);
        }
    }
    return result;
}

juce::String undelivered (juce::OutputStream& stream)
{
    // Buffered bytes may fail only when flushed, so the failure is asked for afterwards.
    stream.flush();
    if (const auto* s = dynamic_cast<const StandardStream*> (&stream); s != nullptr && s->failure() != 0)
        return safeFile::reason (s->failure());
    return {};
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
    // Both bounds are themselves accepted.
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
        // A message may end with the usage text and its newline; trimming keeps a blank line from
        // following it.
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

    // Only among the options: after "--" they are file names.
    juce::StringArray options (args);
    if (const int end = args.indexOf ("--"); end >= 0)
        options.removeRange (end, args.size() - end);
    // Looks at every argument before "--", so help is printed even beside options that split would
    // refuse.
    if (options.contains ("-h") || options.contains ("--help"))
    {
        std::fputs (usage, stdout);
        // Output that could not be delivered, to a full disk for instance, counts as failure.
        return std::fflush (stdout) == 0 ? 0 : 1;
    }
    if (options.contains ("--version"))
    {
        std::printf ("%s %s\n", name, BRASK_VERSION);
        return std::fflush (stdout) == 0 ? 0 : 1;
    }

    // Lives until the function returns, so JUCE's message manager exists for the whole body.
    juce::ScopedJuceInitialiser_GUI juce;

    StandardStream err (stderr);
    const int status = guarded (name, err, [&] { return body (args, err); });
    err.flush();
    return status;
}
} // namespace brask
