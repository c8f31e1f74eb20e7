#pragma once

#include "common/WindowManagerAtoms.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Runs every test with JUCE started and the window-manager atoms of a bare Xvfb defined.
inline int runTestsWithDisplay (int argc, char** argv)
{
    brask::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
