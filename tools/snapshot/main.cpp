#include "snapshot/Snapshot.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::FileOutputStream err (juce::File ("/dev/stderr"));
    const int status = brask::snapshot (args, err);
    err.flush();
    return status;
}
