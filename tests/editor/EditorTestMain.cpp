#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The panel, its timers and the parameter tree need JUCE's GUI and message
// machinery; the tests run on this thread as the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
