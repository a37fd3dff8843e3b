#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The parameter tree runs timers and async updates, which need JUCE's message
// machinery; one initialiser serves the whole test run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
