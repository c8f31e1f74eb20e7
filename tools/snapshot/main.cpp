#include "snapshot/Snapshot.h"

#include "common/CommandLine.h"

int main (int argc, char** argv)
{
    return brask::runTool ("brask-snapshot", brask::snapshotUsage, argc, argv, brask::snapshot);
}
