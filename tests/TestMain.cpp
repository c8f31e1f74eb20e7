#include "TestHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    TestHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    // The processor posts to the message thread; the main thread plays that role here.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
