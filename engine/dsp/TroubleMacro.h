#pragma once

#include <algorithm>

namespace halvorin
{

// The values the strings actually use once "Trouble" has added its share to each control.
struct EffectiveControls
{
    float coupling = 0.0f;
    float instability = 0.0f;
    float feedback = 0.0f;
    float drive = 0.0f; // deliberately unclamped: the macro may push drive up to 1.8
};

inline EffectiveControls applyTrouble (float coupling, float instability, float feedback, float drive, float trouble)
{
    EffectiveControls e;
    e.coupling = std::clamp (coupling + 0.65f * trouble, 0.0f, 1.0f);
    e.instability = std::clamp (instability + 0.8f * trouble, 0.0f, 1.0f);
    e.feedback = std::clamp (feedback + 0.75f * trouble, 0.0f, 1.0f);
    e.drive = drive + 0.8f * trouble;
    return e;
}

} // namespace halvorin
