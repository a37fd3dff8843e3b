// Runs the benchmarks, then prints, for every pair of runs named ".../Reference" and
// ".../Vector", how many times faster the vector bank was in the same run: on a shared
// machine the ratio holds where absolute times drift.
#include "engine/vector/VectorBank.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                times[run.benchmark_name()] =
                    run.GetAdjustedCPUTime(); // CPU time, as the per-frame counters: waits for other programs do not count
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::string suffix = "/Reference";
        for (const auto& [name, referenceTime] : times)
        {
            if (name.size() < suffix.size() || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string stem = name.substr (0, name.size() - suffix.size());
            const auto vector = times.find (stem + "/Vector");
            if (vector != times.end() && vector->second > 0.0)
                std::printf ("%-32s vector bank %.1fx faster than the reference (%s)\n", stem.c_str(),
                             referenceTime / vector->second, halvorin::VectorBank::targetName());
        }
    }

private:
    std::map<std::string, double> times;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
