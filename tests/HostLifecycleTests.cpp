// Instances created and destroyed back to back by a host whose message thread
// runs its loop while a worker thread drives the plug-in, as validating hosts
// do: the worker asks for each instance (JUCE creates it on the message thread
// and waits), moves every parameter, reads their text (JUCE's VST3 hosting
// takes the message manager's lock for that), enables and disables buses,
// restores the layout and deletes the instance.
//
// JUCE 8.0.6's VST3 hosting on Linux calls a plug-in's file-descriptor
// callback through a pointer to its shared run loop even when, earlier in the
// same turn of the host's loop, deleting the last instance has destroyed that
// run loop. A plug-in whose message queue is ready in the turn that deletes it
// therefore crashes such a host. Halvorin's queue is quiet unless it has work:
// the first test checks that directly, the churn shows the crash it avoids.
//
// The message loop here runs in slices of JUCE's runDispatchLoopUntil, which
// sleeps a millisecond whenever nothing is waiting, so messages posted within
// that millisecond meet in one turn: with the plug-in's old 50 Hz timer the
// crash came within a few dozen rounds, where a host blocking in poll() meets
// it far less often. A crash ends the process rather than failing an
// assertion, so the churn runs in a child process (this program again,
// filtered to the churn) and the test judges how it ended, within a time limit.
//
// HALVORIN_CHURN_ROUNDS sets the rounds per run (default 24); a longer soak,
// e.g. HALVORIN_CHURN_ROUNDS=400, gives a rare race more chances.
//
// The churn leaves it to chance whether the plug-in has something waiting in
// the turn that deletes it. The one-turn teardown below makes it certain: the
// host waits, without dispatching, until one of the plug-in's descriptors is
// ready, then lets go of the instance in the next turn, which therefore also
// calls the plug-in's callback. With an editor open the plug-in always has
// something waiting soon (its refresh timer, its window's X events); a host
// thread that restores the state must leave nothing waiting.
#include "HostFixture.h"
#include "HostXServer.h"

// The host's own registry of descriptors its loop polls, where a hosted
// plug-in's descriptors land through the run loop the host lends it.
#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
using namespace std::chrono_literals;

int churnRounds()
{
    if (const char* text = std::getenv ("HALVORIN_CHURN_ROUNDS"))
        if (const int rounds = std::atoi (text); rounds > 0)
            return rounds;
    return 24;
}

// Deletes an instance on the message thread and waits for it, as a host that
// never lets a plug-in die on another thread does.
void deleteOnMessageThread (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    juce::WaitableEvent deleted;
    juce::MessageManager::callAsync (
        [&deleted, doomed = std::shared_ptr<juce::AudioPluginInstance> (std::move (instance))]() mutable
        {
            doomed.reset();
            deleted.signal();
        });
    deleted.wait();
}

// Every parameter moved, and its text read back and parsed, from this thread.
void moveEveryParameter (juce::AudioPluginInstance& instance, juce::Random& random)
{
    for (auto* parameter : instance.getParameters())
    {
        const float value = random.nextFloat();
        parameter->setValue (value);
        const auto text = parameter->getText (value, 1024);
        const float parsed = parameter->getValueForText (text);
        EXPECT_TRUE (parsed >= 0.0f && parsed <= 1.0f) << parameter->getName (64) << ": " << text;
        parameter->getCurrentValueAsText();
    }
}

// Where the host lets go of an instance: on the message thread, as a host that
// never lets a plug-in die elsewhere does, or on the worker (JUCE's hosting
// then hops to the message thread for most of the teardown, but releases the
// plug-in's edit controller, and with it the plug-in, on the worker).
enum class Deletion
{
    onMessageThread,
    onWorker
};

struct ChurnCase
{
    const char* name;
    Deletion deletion;
};

const ChurnCase churnCases[] {
    { "DeletedOnTheMessageThread", Deletion::onMessageThread },
    { "DeletedOnTheWorker", Deletion::onWorker },
};

std::string churnCaseName (const ::testing::TestParamInfo<ChurnCase>& info) { return info.param.name; }

void PrintTo (const ChurnCase& churnCase, std::ostream* out) { *out << churnCase.name; }

struct ChurnOutcome
{
    int created = 0;
    int failed = 0;
    int layoutsRestored = 0;
};

// The worker's side of the churn.
ChurnOutcome churn (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description, int rounds,
                    Deletion deletion)
{
    ChurnOutcome outcome;
    juce::Random random (0x6368726e);

    for (int round = 0; round < rounds; ++round)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, 44100.0, 512, error);
        if (instance == nullptr)
        {
            ++outcome.failed;
            continue;
        }
        ++outcome.created;

        moveEveryParameter (*instance, random);

        const auto defaultLayout = instance->getBusesLayout();
        instance->enableAllBuses();
        instance->disableNonMainBuses();
        if (instance->setBusesLayout (defaultLayout) && instance->getBusesLayout() == defaultLayout)
            ++outcome.layoutsRestored;

        moveEveryParameter (*instance, random);

        if (deletion == Deletion::onMessageThread)
            deleteOnMessageThread (std::move (instance));
        else
            instance.reset();
    }
    return outcome;
}

std::string describeEnd (int status)
{
    if (WIFSIGNALED (status))
        return std::string ("killed by signal ") + std::to_string (WTERMSIG (status)) + " ("
            + strsignal (WTERMSIG (status)) + ")";
    if (WIFEXITED (status))
        return "exited with status " + std::to_string (WEXITSTATUS (status));
    return "ended with wait status " + std::to_string (status);
}

// The descriptors of the host's loop that were not there before.
std::vector<int> registeredSince (std::vector<int> before)
{
    auto now = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort (now.begin(), now.end());
    std::sort (before.begin(), before.end());
    std::vector<int> added;
    std::set_difference (now.begin(), now.end(), before.begin(), before.end(), std::back_inserter (added));
    return added;
}

// Waits up to `time` for any of `fds` to turn readable, dispatching nothing;
// the first that did, or -1.
int firstReadable (const std::vector<int>& fds, std::chrono::milliseconds time)
{
    std::vector<pollfd> polled;
    for (int fd : fds)
        polled.push_back ({ fd, POLLIN, 0 });

    const auto deadline = std::chrono::steady_clock::now() + time;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - now);
        if (poll (polled.data(), polled.size(), (int) left.count() + 1) > 0)
            for (const auto& p : polled)
                if ((p.revents & POLLIN) != 0)
                    return p.fd;
    }
    return -1;
}
} // namespace

class HostQuietPlugin : public HostedHalvorin
{};

// Every message the plug-in posts wakes the host's loop for it, and one that
// waits in the turn where the host deletes the last instance crashes a JUCE
// 8.0.6 host. After a host moved every parameter and changed the layout, an
// instance with no editor has nothing left to do and must post nothing: not
// the 10 to 50 Hz of the parameter tree's own flush timer.
TEST_F (HostQuietPlugin, WithoutAnEditorAnInstanceLeavesTheHostsLoopAlone)
{
    const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    const auto pluginFds = registeredSince (before);
    ASSERT_FALSE (pluginFds.empty()) << "the plug-in attached nothing to the host's loop";

    juce::Random random (0x71756574);
    moveEveryParameter (*instance, random);
    const auto defaultLayout = instance->getBusesLayout();
    instance->enableAllBuses();
    instance->disableNonMainBuses();
    EXPECT_TRUE (instance->setBusesLayout (defaultLayout));

    // Lets the host hand the new values to the plug-in and the plug-in answer
    // whatever that asked of it.
    pumpUntil ([] { return false; }, 300ms);

    // Longer than the slowest interval of the tree's timer (500 ms).
    const int readable = firstReadable (pluginFds, 800ms);
    EXPECT_EQ (readable, -1) << "the plug-in posted to descriptor " << readable << " with nothing to do";

    pumpUntil ([] { return false; }, 50ms);
}

class HostInstanceChurn : public HostedHalvorin, public ::testing::WithParamInterface<ChurnCase>
{};

// The churn itself; run only as the child of the test below.
TEST_P (HostInstanceChurn, DISABLED_ChurnInThisProcess)
{
    const auto description = scan();
    ASSERT_TRUE (description.fileOrIdentifier.isNotEmpty());

    const int rounds = churnRounds();
    std::atomic<bool> done { false };
    ChurnOutcome outcome;
    std::thread worker (
        [&]
        {
            outcome = churn (*formats, description, rounds, GetParam().deletion);
            done = true;
        });

    const bool finished = pumpUntil ([&] { return done.load(); }, std::chrono::milliseconds (2000 + 1000 * rounds));
    if (! finished)
    {
        // A worker stuck waiting on the message thread cannot be joined; the
        // parent reports the time-out.
        std::fprintf (stderr, "churn: the worker did not finish\n");
        std::_Exit (3);
    }
    worker.join();

    EXPECT_EQ (outcome.failed, 0);
    EXPECT_EQ (outcome.created, rounds);
    EXPECT_EQ (outcome.layoutsRestored, rounds);
}

INSTANTIATE_TEST_SUITE_P (Deletion, HostInstanceChurn, ::testing::ValuesIn (churnCases), churnCaseName);

class HostInstanceChurnProcess : public ::testing::TestWithParam<ChurnCase>
{};

namespace
{
// Runs this program again, filtered to one disabled test, and judges how it
// ended: a crash ends the process rather than failing an assertion.
void expectCleanChildRun (const std::string& filter, std::chrono::seconds limit)
{
    const std::string self =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<std::string> args { self, "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests" };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    pid_t child = 0;
    ASSERT_EQ (posix_spawn (&child, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // Bounded: a hang is a failure, not a stuck test run.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid (child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (20ms);

    if (ended == 0)
    {
        kill (child, SIGKILL);
        waitpid (child, &status, 0);
        FAIL() << "the host process did not end within " << limit.count() << " s";
    }

    ASSERT_EQ (ended, child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the host process " << describeEnd (status);
}
} // namespace

TEST_P (HostInstanceChurnProcess, InstancesComeAndGoFromAWorkerWithoutCrashingTheHost)
{
    expectCleanChildRun (std::string ("Deletion/HostInstanceChurn.DISABLED_ChurnInThisProcess/") + GetParam().name,
                         std::chrono::seconds (30 + 2 * churnRounds()));
}

INSTANTIATE_TEST_SUITE_P (Deletion, HostInstanceChurnProcess, ::testing::ValuesIn (churnCases), churnCaseName);

// --- The last act before the host lets go ------------------------------------------

namespace
{
// What the plug-in has just been doing when the host lets go of the instance.
enum class LastAct
{
    // Its editor is open; the host closes it and deletes the instance in one
    // turn of its loop.
    editorOpen,
    // A host thread, holding the message manager's lock as JUCE's hosting
    // does for state, has restored a saved state, chosen the program and
    // changed the buses; the host deletes the instance in the next turn.
    restoredByAHostThread
};

struct TeardownCase
{
    const char* name;
    LastAct act;
};

const TeardownCase teardownCases[] {
    { "EditorClosedInTheSameTurn", LastAct::editorOpen },
    { "RestoredByAHostThread", LastAct::restoredByAHostThread },
};

std::string teardownCaseName (const ::testing::TestParamInfo<TeardownCase>& info) { return info.param.name; }

void PrintTo (const TeardownCase& teardownCase, std::ostream* out) { *out << teardownCase.name; }

int teardownRounds()
{
    if (const char* text = std::getenv ("HALVORIN_TEARDOWN_ROUNDS"))
        if (const int rounds = std::atoi (text); rounds > 0)
            return rounds;
    return 12;
}
} // namespace

// A host whose loop also polls a pipe of its own: a byte written to it makes
// the next turn run the teardown the test has set, beside whatever the
// plug-in has waiting. The pipe is opened before the plug-in loads, so it
// sorts, and is called, before the plug-in's descriptors.
class HostOneTurnTeardown : public HostedHalvorin, public ::testing::WithParamInterface<TeardownCase>
{
protected:
    // The display must be known before the plug-in's own copy of JUCE connects to X.
    static void SetUpTestSuite()
    {
        if (const auto xvfb = findInPath ("Xvfb"); ! xvfb.empty())
        {
            hostx::installErrorHandlers();
            display = hostx::startVirtualDisplay (xvfb);
            if (! display.empty())
                setenv ("DISPLAY", display.c_str(), 1);
        }
        HostedHalvorin::SetUpTestSuite();

        if (pipe2 (trigger, O_NONBLOCK | O_CLOEXEC) == 0)
            juce::LinuxEventLoop::registerFdCallback (trigger[0],
                                                      [] (int fd)
                                                      {
                                                          char byte = 0;
                                                          while (read (fd, &byte, 1) > 0)
                                                          {}
                                                          if (auto act = std::exchange (teardown, nullptr))
                                                              act();
                                                      });
    }

    static void TearDownTestSuite()
    {
        juce::LinuxEventLoop::unregisterFdCallback (trigger[0]);
        close (trigger[0]);
        close (trigger[1]);
        HostedHalvorin::TearDownTestSuite();
    }

    // Has `act` run in the host's next turn.
    static void teardownInTheNextTurn (std::function<void()> act)
    {
        teardown = std::move (act);
        const char byte = 1;
        ASSERT_EQ (write (trigger[1], &byte, 1), 1);
    }

    // Whether the plug-in had something waiting that the next turn will call,
    // after the trigger.
    static bool pluginCalledAfterTheTrigger (const std::vector<int>& pluginFds, int readable)
    {
        return readable >= 0 && ! pluginFds.empty()
            && *std::min_element (pluginFds.begin(), pluginFds.end()) > trigger[0];
    }

    static inline std::string display;
    static inline int trigger[2] { -1, -1 };
    static inline std::function<void()> teardown;
};

// The rounds themselves; run only as the child of the test below, which
// reports a crash.
TEST_P (HostOneTurnTeardown, DISABLED_RoundsInThisProcess)
{
    const auto act = GetParam().act;
    if (act == LastAct::editorOpen && display.empty())
        GTEST_SKIP() << "no X display (Xvfb missing or did not start)";
    ASSERT_GE (trigger[0], 0);

    // A state unlike a fresh instance's, for the host thread to restore.
    juce::MemoryBlock state;
    {
        auto source = instantiate (48000.0, 512);
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (48000.0, 512);
        juce::Random random (0x73746174);
        for (auto* parameter : parametersInOurOrder (*source))
            parameter->setValueNotifyingHost (random.nextFloat());
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        source->processBlock (buffer, midi);
        source->getStateInformation (state);
        source->releaseResources();
    }
    pumpFor (50ms);

    juce::Random random (0x7475726e);
    int roundsWithSomethingWaiting = 0;
    int roundsCallingThePluginAfterTheTeardown = 0;

    for (int round = 0; round < teardownRounds(); ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
        auto instance = instantiate (48000.0, 512);
        ASSERT_NE (instance, nullptr);
        int readable = -1;
        std::vector<int> pluginFds;
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        if (act == LastAct::editorOpen)
        {
            editor.reset (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            pumpFor (std::chrono::milliseconds (80 + random.nextInt (80)));

            pluginFds = registeredSince (before);
            readable = firstReadable (pluginFds, 1000ms);
            teardownInTheNextTurn (
                [&]
                {
                    editor.reset();
                    instance.reset();
                });
        }
        else
        {
            pluginFds = registeredSince (before);
            std::thread host (
                [&]
                {
                    // The message thread waits inside this lock until the
                    // teardown is set, so whatever the restore posts is
                    // still waiting in the turn that deletes the instance.
                    const juce::MessageManagerLock lock;
                    instance->setStateInformation (state.getData(), (int) state.getSize());
                    instance->setCurrentProgram (0);
                    const auto layout = instance->getBusesLayout();
                    instance->disableNonMainBuses();
                    instance->setBusesLayout (layout);
                    readable = firstReadable (pluginFds, 30ms);
                    teardownInTheNextTurn ([&] { instance.reset(); });
                });
            pumpUntil ([&] { return instance == nullptr; }, 10s);
            host.join();
        }

        pumpUntil ([&] { return instance == nullptr; }, 10s);
        ASSERT_EQ (instance, nullptr) << "the teardown did not run";
        pumpFor (20ms);

        roundsWithSomethingWaiting += readable >= 0 ? 1 : 0;
        roundsCallingThePluginAfterTheTeardown += pluginCalledAfterTheTrigger (pluginFds, readable) ? 1 : 0;
    }

    std::printf ("%d of %d rounds had the plug-in's callback called after the teardown in the same turn\n",
                 roundsCallingThePluginAfterTheTeardown, teardownRounds());

    if (act == LastAct::editorOpen)
        // Otherwise the rounds proved nothing.
        EXPECT_GT (roundsCallingThePluginAfterTheTeardown, 0);
    else
        EXPECT_EQ (roundsWithSomethingWaiting, 0) << "a restore on a host thread left a message for the host's loop";
}

INSTANTIATE_TEST_SUITE_P (LastAct, HostOneTurnTeardown, ::testing::ValuesIn (teardownCases), teardownCaseName);

class HostOneTurnTeardownProcess : public ::testing::TestWithParam<TeardownCase>
{};

TEST_P (HostOneTurnTeardownProcess, TheHostSurvivesLettingGoInTheTurnThatCallsThePlugin)
{
    expectCleanChildRun (std::string ("LastAct/HostOneTurnTeardown.DISABLED_RoundsInThisProcess/") + GetParam().name,
                         std::chrono::seconds (60 + 5 * teardownRounds()));
}

INSTANTIATE_TEST_SUITE_P (LastAct, HostOneTurnTeardownProcess, ::testing::ValuesIn (teardownCases), teardownCaseName);
