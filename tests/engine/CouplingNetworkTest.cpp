// The coupling network: three butterfly stages of rotations, which move energy but never add it.

#include "engine/dsp/CouplingNetwork.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace halvorin
{
namespace
{

TEST (CouplingNetwork, IsTheIdentityAtZeroCoupling)
{
    std::array<float, 8> v { 0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f, 0.7f, -0.8f };
    const auto before = v;
    applyCouplingNetwork (v, std::cos (0.0f), std::sin (0.0f));
    EXPECT_EQ (v, before);
}

TEST (CouplingNetwork, ButterfliesAtDistanceOneTwoAndFour)
{
    // A single excited string spreads over all eight through the three stages:
    // (0,1) gives (c, -s); (0,2) and (1,3) then (0,4) ... (3,7) multiply out as below.
    const double c = std::cos (0.48), s = std::sin (0.48);
    const std::array<double, 8> expected { c * c * c,  -s * c * c, -s * c * c, s * s * c,
                                           -s * c * c, s * s * c,  s * s * c,  -s * s * s };
    std::array<float, 8> v {};
    v[0] = 1.0f;
    applyCouplingNetwork (v, std::cos (0.48f), std::sin (0.48f));
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (v[i], expected[i], 1e-6) << "string " << i;
}

TEST (CouplingNetwork, PreservesEnergy)
{
    std::array<float, 8> v { 0.9f, -0.1f, 0.25f, 0.0f, -0.7f, 0.33f, 0.05f, -0.45f };
    auto energy = [] (const std::array<float, 8>& x)
    {
        double e = 0.0;
        for (float y : x)
            e += static_cast<double> (y) * y;
        return e;
    };
    const double before = energy (v);
    for (float theta : { 0.1f, 0.3f, 0.48f })
        applyCouplingNetwork (v, std::cos (theta), std::sin (theta));
    EXPECT_NEAR (energy (v), before, before * 1e-5);
}

} // namespace
} // namespace halvorin
