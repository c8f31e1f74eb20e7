#pragma once

#include <functional>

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
} // namespace brask
