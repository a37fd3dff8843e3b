#pragma once

#include <cstdint>

namespace halvorin
{

// The short noise burst that plucks the strings. A 32-bit xorshift generator gives the noise;
// an exponential envelope with a 6 ms time constant shapes it. The generator is seeded once at
// construction and runs on for the owner's whole life, so identical histories give identical
// output.
class PluckBurst
{
public:
    static constexpr std::uint32_t kSeed = 0x7151A9C3u;

    PluckBurst();

    void prepare (float sampleRate); // envelope rate only; the noise state runs on
    void trigger() { level_ = 1.0f; }
    void silence() { level_ = 0.0f; }

    // One xorshift step (13, 17, 5) of the generator.
    std::uint32_t nextRaw()
    {
        std::uint32_t x = state_;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state_ = x;
        return x;
    }

    // Draws this sample's burst value and then lets the envelope fall by one sample.
    float next (float fadeGain)
    {
        const std::uint32_t x = nextRaw();
        const float uniform = static_cast<float> (x & 0xFFFFu) / 32767.5f - 1.0f;
        const float n = uniform * level_ * 0.35f * fadeGain;
        level_ = level_ * envelopeDecay_;
        return n;
    }

    float level() const { return level_; }
    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_ = kSeed;
    float level_ = 0.0f;
    float envelopeDecay_ = 1.0f;
};

} // namespace halvorin
