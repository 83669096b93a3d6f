#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Processors start timers and post messages, so the framework is initialised for every test.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
