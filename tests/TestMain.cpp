#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // The processor posts to the message thread; the main thread plays that role here.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
