#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brask
{
// A user's mistake or an unusable input: reported as "tool: message" with exit status 1.
struct Failure
{
    juce::String message;
};

// A juce::OutputStream on standard output or standard error: a tool's one writer there. It
// remembers the first write or flush that failed.
class StandardStream : public juce::OutputStream
{
public:
    explicit StandardStream (std::FILE* s) : stream (s) {}
    void flush() override
    {
        if (std::fflush (stream) != 0 && error == 0)
            error = errno != 0 ? errno : EIO;
    }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }
    bool write (const void* data, size_t size) override
    {
        written += (juce::int64) size;
        if (std::fwrite (data, 1, size, stream) == size)
            return error == 0;
        if (error == 0)
            error = errno != 0 ? errno : EIO;
        return false;
    }
    int failure() const noexcept { return error; } // the errno of the first failure, or 0

private:
    std::FILE* stream;
    juce::int64 written = 0;
    int error = 0;
};

// Flushes a stream and says why what was written to it did not all arrive: empty when it did
// (only a StandardStream can fail after its writes were accepted).
juce::String undelivered (juce::OutputStream& stream);

struct Arguments
{
    juce::StringArray files;                                     // in the order given
    std::vector<std::pair<juce::String, juce::String>> options;  // "--name", value
    juce::StringArray flags;                                     // options without a value
};

// Splits the arguments. Anything starting with "-" must be one of valueOptions or flagOptions
// (or a short name that `aliases` maps to one), except "-" itself, which is a file name (standard
// input or output); "--" ends the options. A value follows its option as the next argument or
// after "=" ("--drive=6"); as the next argument it may start with "-" only as "-" itself or a
// negative number, so that a forgotten value does not swallow the next option.
Arguments split (const juce::StringArray& args, const juce::StringArray& valueOptions,
                 const juce::StringArray& flagOptions, const char* usage,
                 const std::vector<std::pair<juce::String, juce::String>>& aliases = {});

// A plain decimal number, or nothing: the plugin's own reading of numbers in saved states and
// preset files, so "1-2" or "0x10" is refused here as there.
std::optional<double> parseNumber (const juce::String& text);

// parseNumber, failing with "<what> takes a number" or "<what> must be between lo and hi".
double numberIn (const juce::String& what, const juce::String& text, double lo, double hi);

// Runs a tool's body with its arguments, reporting a Failure on standard error. -h or --help
// prints the usage and --version the version, both on standard output, instead.
int runTool (const char* name, const char* usage, int argc, char** argv,
             const std::function<int (const juce::StringArray&, juce::OutputStream&)>& body);
int guarded (const char* name, juce::OutputStream& err, const std::function<int()>& body);
} // namespace brask
