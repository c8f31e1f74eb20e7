#include "render/Interrupt.h"
#include "render/Options.h"
#include "render/Render.h"

#include "common/CommandLine.h"

#include <cstdio>

#include <unistd.h>

namespace
{
class StandardOutput : public juce::OutputStream
{
public:
    void flush() override { std::fflush (stdout); }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }
    bool write (const void* data, size_t size) override
    {
        written += (juce::int64) size;
        return std::fwrite (data, 1, size, stdout) == size;
    }

private:
    juce::int64 written = 0;
};
} // namespace

int main (int argc, char** argv)
{
    brask::catchInterruptions();
    try
    {
        StandardOutput out;
        return brask::runTool ("brask-render", brask::renderUsage, argc, argv, [&out] (const juce::StringArray& args, juce::OutputStream& err)
                               { return brask::render (args, out, err, isatty (STDERR_FILENO) != 0); });
    }
    catch (const brask::Interrupted&)
    {
        brask::endByInterruption();
    }
}
