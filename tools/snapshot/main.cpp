/*
 * Hands the command line to runTool, with snapshot as the callback.
 */
#include "snapshot/Snapshot.h"

#include "common/CommandLine.h"

int main (int argc, char** argv)
{
    // The lambda picks the two-argument overload, so --print-params and --print-ui write to
    // standard output.
    return brask::runTool ("brask-snapshot", brask::snapshotUsage, argc, argv,
                           [] (const juce::StringArray& args, juce::OutputStream& err) { return brask::snapshot (args, err); });
}
