#include "render/Options.h"
#include "render/Render.h"

#include "common/CommandLine.h"

#include <unistd.h>

int main (int argc, char** argv)
{
    return brask::runTool ("brask-render", brask::renderUsage, argc, argv, [] (const juce::StringArray& args, juce::OutputStream& err)
                           { return brask::render (args, err, isatty (STDERR_FILENO) != 0); });
}
