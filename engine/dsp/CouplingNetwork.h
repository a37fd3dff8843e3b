#pragma once

#include "engine/StringBankParams.h"

#include <array>

namespace halvorin
{

// Three butterfly stages of plane rotations (pair distance 1, 2, 4). Each rotation is
// orthogonal, so coupling only moves energy between strings and can never destabilise the bank.
inline void applyCouplingNetwork (std::array<float, kNumStrings>& v, float c, float s)
{
    for (int h = 1; h < kNumStrings; h *= 2)
    {
        for (int k = 0; k < kNumStrings; k += 2 * h)
        {
            for (int j = 0; j < h; ++j)
            {
                const int a = k + j;
                const int b = a + h;
                const float va = v[static_cast<std::size_t> (a)];
                const float vb = v[static_cast<std::size_t> (b)];
                v[static_cast<std::size_t> (a)] = c * va + s * vb;
                v[static_cast<std::size_t> (b)] = c * vb - s * va;
            }
        }
    }
}

} // namespace halvorin
