#include "render/Render.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::FileOutputStream err (juce::File ("/dev/stderr"));
    return brask::render (args, err, isatty (STDERR_FILENO) != 0);
}
