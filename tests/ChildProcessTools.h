#pragma once

#include <juce_core/juce_core.h>

// Runs a program as a user would and collects what it printed. A program that
// runs past the limit is killed and fails the test instead of holding up the
// run; what these programs print fits in the pipe until it is read.
namespace testing_tools
{
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

inline RunResult runProgram (const juce::StringArray& command, int timeoutMs = 60000)
{
    juce::ChildProcess process;
    RunResult result;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        result.output = "timed out";
        return result;
    }
    result.output = process.readAllProcessOutput();
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace testing_tools
