#pragma once

// The sounds the engine benchmarks play: every factory preset, registered sound by sound from
// main (after static initialisation, when the preset table is there to read), so that each
// sound's rows run side by side: Bank/<sound>/Reference, Bank/<sound>/Vector and
// ProcessBlock/<sound>/48k/512.

#include <string>
#include <vector>

struct BenchSound
{
    std::string name; // "DefaultSound" for preset 0 (the parameter defaults), else the preset's name without spaces
    int preset;
};

std::vector<BenchSound> factoryBenchSounds();

void registerBankBenchmarks (const BenchSound& sound); // bench_bank.cpp
void registerProcessBlockBenchmark (const BenchSound& sound); // bench_processor.cpp
void registerOtherProcessorBenchmarks(); // bench_processor.cpp
