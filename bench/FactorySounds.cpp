/*
 * Builds the benchmark sounds from the preset table in table order, so the default sound comes
 * first.
 */
#include "bench/FactorySounds.h"

#include "processor/Presets.h"

#include <cctype>

std::vector<BenchSound> factoryBenchSounds()
{
    std::vector<BenchSound> sounds;
    for (int preset = 0; preset < factoryPresetNames.size(); ++preset)
    {
        std::string name;
        // Dropping non-alphanumeric bytes keeps slashes out of the benchmark names.
        if (preset == 0)
            name = "DefaultSound";
        else
            for (const char c : factoryPresetNames[preset].toStdString())
                if (std::isalnum (static_cast<unsigned char> (c)) != 0)
                    name += c;
        sounds.push_back ({ name, preset });
    }
    return sounds;
}
