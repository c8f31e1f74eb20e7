/*
 * Runs the command-line renderer, with its table going to standard output.
 */
#include "render/Interrupt.h"
#include "render/Options.h"
#include "render/Render.h"

#include "common/CommandLine.h"

#include <cstdio>

#include <unistd.h>

int main (int argc, char** argv)
{
    brask::catchInterruptions();
    try
    {
        brask::StandardStream out (stdout);
        return brask::runTool ("brask-render", brask::renderUsage, argc, argv, [&out] (const juce::StringArray& args, juce::OutputStream& err)
                               { return brask::render (args, out, err, isatty (STDERR_FILENO) != 0); });
    }
    catch (const brask::Interrupted&)
    {
        // Reached only after unwinding has destroyed `out` and whatever the render held on the
        // stack.
        brask::endByInterruption();
    }
}
