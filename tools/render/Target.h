#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace brask
{
struct DriveSearch
{
    double driveDb = 0.0;
    double lufs = 0.0;  // the output's integrated loudness at that drive
    int passes = 0;     // loudness measurements made
    bool reached = false;
};

// Finds the drive (0 to 24 dB in the parameter's 0.1 dB steps) whose output loudness, measured
// by `loudnessAt`, is nearest `target`, assuming the loudness grows with the drive: brackets the
// target, then interpolates within the bracket. Reached when within 0.1 LU; otherwise the result
// is the end of the range nearest the target.
DriveSearch searchDrive (double target, double startDb, const std::function<double (double driveDb)>& loudnessAt);

// What a measuring pass tells a target search: the input's and the output's integrated loudness
// (of a file, or of an album's tracks as one programme), and the output gain the settings hold.
struct Measured
{
    double inputLufs, outputLufs;
    float outputDb;
};

// Where a target search ends: the drive and the output gain to render with (none: as given),
// whether the target is reached, and what to say about it.
struct TargetFound
{
    std::optional<float> driveDb, outputDb;
    bool reached = false;
    juce::String note;
};

// The search --target-lufs makes: the drive from `startDb` (searchDrive); where the output is
// louder than the target even at drive 0, the output gain lowered in up to three more passes
// (after the clipper, so the sound stays the Drive-0 render, only quieter); nothing where the
// input is too quiet or too short to measure. `measure` runs a measuring pass at a drive (and an
// output gain, when given); `what` names it for the progress line ("drive 6.0 dB").
using MeasuringPass = std::function<Measured (float driveDb, std::optional<float> outputDb, const juce::String& what)>;
TargetFound findTarget (double target, double startDb, const MeasuringPass& measure);
} // namespace brask
