// Runs the benchmarks, then prints a table with a row per factory sound: the scalar reference,
// the vector bank and the whole processor, per frame, each beside the default sound's cost in
// the same run (on a shared machine the ratios hold where absolute times drift), then the tuning
// sources' rows beside "Scale". With --benchmark_repetitions the medians are used.
#include "bench/FactorySounds.h"
#include "engine/vector/VectorBank.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
class SoundTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && ! median)
                continue;
            const std::string name = run.run_name.str();
            if (! median && medians.count (name) != 0)
                continue;
            if (median)
                medians[name] = true;
            // CPU time per frame, as the counters: waits for other programs do not count.
            const auto counter = run.counters.find ("s/frame");
            if (counter != run.counters.end())
                nsPerFrame[name] = counter->second.value * 1.0e9;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto sounds = factoryBenchSounds();
        const auto find = [this] (const std::string& name)
        {
            const auto it = nsPerFrame.find (name);
            return it == nsPerFrame.end() ? -1.0 : it->second;
        };
        const std::string base = sounds.front().name;
        const double refDefault = find ("Bank/" + base + "/Reference");
        const double vecDefault = find ("Bank/" + base + "/Vector");
        const double blockDefault = find ("ProcessBlock/" + base + "/48k/512");
        std::printf ("\nns per frame, and x the default sound's (%s; medians when repeated)\n",
                     halvorin::VectorBank::targetName());
        std::printf ("%-16s %10s %8s %10s %8s %8s %12s %8s\n", "sound", "Reference", "x dflt", "Vector", "x dflt",
                     "ref/vec", "ProcessBlock", "x dflt");
        const auto ratio = [] (double x, double y) { return x > 0.0 && y > 0.0 ? x / y : 0.0; };
        for (const auto& sound : sounds)
        {
            const double r = find ("Bank/" + sound.name + "/Reference");
            const double v = find ("Bank/" + sound.name + "/Vector");
            const double p = find ("ProcessBlock/" + sound.name + "/48k/512");
            if (r < 0.0 && v < 0.0 && p < 0.0)
                continue;
            std::printf ("%-16s %10.1f %8.2f %10.1f %8.2f %8.1f %12.1f %8.2f\n", sound.name.c_str(), r,
                         ratio (r, refDefault), v, ratio (v, vecDefault), ratio (r, v), p, ratio (p, blockDefault));
        }

        // The tuning sources on the same chord progression, each beside "Scale": what listening
        // to the input costs, and (the MIDI row) what retuning to the chords costs alone.
        const double scale = find ("ProcessBlock/ScaleOnChords/48k/512");
        if (scale > 0.0)
        {
            std::printf ("\nTuning sources on chords, ns per frame, and x \"Scale\"\n");
            for (const char* row : { "ScaleOnChords", "MidiChordOnChords", "InputChord", "InputKey" })
            {
                const double t = find (std::string ("ProcessBlock/") + row + "/48k/512");
                if (t > 0.0)
                    std::printf ("%-18s %8.1f %8.3f\n", row, t, ratio (t, scale));
            }
        }
    }

private:
    std::map<std::string, double> nsPerFrame;
    std::map<std::string, bool> medians;
};
} // namespace

int main (int argc, char** argv)
{
    // Each sound's rows side by side; the other processor settings after them.
    for (const auto& sound : factoryBenchSounds())
    {
        registerBankBenchmarks (sound);
        registerProcessBlockBenchmark (sound);
    }
    registerOtherProcessorBenchmarks();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    SoundTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
