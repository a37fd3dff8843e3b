// The processor cuts its blocks where the listener completes a hop, so a decision applies from
// the very next sample whatever the host's block size: the count it reads must be exact.
#include "engine/listening/InputListener.h"
#include "engine/listening/PitchClassAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvorin
{
namespace
{
TEST (ListeningHop, SamplesUntilTheNextHopEndOnTheSampleThatCompletesIt)
{
    for (const double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        PitchClassAnalyser analyser;
        analyser.prepare (rate);
        int frames = 0;
        for (int i = 0; i < 5 * analyser.hopInputSamples(); ++i)
        {
            const int left = analyser.samplesUntilFrame();
            ASSERT_GE (left, 1) << rate << " Hz, sample " << i;
            ASSERT_LE (left, analyser.hopInputSamples()) << rate << " Hz, sample " << i;
            const bool completes = analyser.push (0.3f * std::sin (0.05f * static_cast<float> (i)));
            ASSERT_EQ (completes, left == 1) << rate << " Hz, sample " << i;
            frames += completes ? 1 : 0;
        }
        EXPECT_EQ (frames, 5) << rate << " Hz";
    }
}

TEST (ListeningHop, TheListenerCountsAsItsAnalyser)
{
    InputListener listener;
    listener.prepare (48000.0);
    PitchClassAnalyser analyser;
    analyser.prepare (48000.0);
    const float silence[37] {};
    for (int block = 0; block < 200; ++block)
    {
        ASSERT_EQ (listener.samplesUntilNextHop(), analyser.samplesUntilFrame()) << "block " << block;
        listener.process (silence, nullptr, 37);
        for (const float s : silence)
            analyser.push (s);
    }
}
} // namespace
} // namespace halvorin
