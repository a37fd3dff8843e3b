#include "XDisplayTools.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>
#include <csignal>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// The standalone program on a virtual X display with no sound card: it must
// start, show its window and quit cleanly when its window is closed.

namespace
{
using namespace std::chrono_literals;

std::optional<std::string> findInPath (const std::string& program)
{
    const auto* path = std::getenv ("PATH");
    for (const auto& dir : juce::StringArray::fromTokens (path != nullptr ? path : "", ":", ""))
        if (const auto file = juce::File (dir).getChildFile (program); dir.isNotEmpty() && file.existsAsFile())
            return file.getFullPathName().toStdString();
    return std::nullopt;
}

// A child process that is killed and reaped if the test leaves it running.
class Child
{
public:
    Child (const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    {
        std::vector<char*> argv, envp;
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        for (const auto& e : environment)
            envp.push_back (const_cast<char*> (e.c_str()));
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
    }

    Child (const Child&) = delete;
    Child& operator= (const Child&) = delete;

    ~Child()
    {
        if (pid > 0 && ! exitStatus)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }
    bool running() { return started() && ! poll(); }

    // The wait status once the child has exited within the timeout.
    std::optional<int> waitForExit (std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (! poll() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (20ms);
        return exitStatus;
    }

    void terminate()
    {
        if (running())
            kill (pid, SIGTERM);
        if (! waitForExit (5s))
            kill (pid, SIGKILL), waitForExit (5s);
    }

private:
    bool poll()
    {
        if (exitStatus)
            return true;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            exitStatus = status;
        return exitStatus.has_value();
    }

    pid_t pid = -1;
    std::optional<int> exitStatus;
};

std::vector<std::string> environmentWith (const std::vector<std::string>& replacements)
{
    std::vector<std::string> result;
    for (auto** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('=') + 1);
        bool replaced = false;
        for (const auto& r : replacements)
            replaced = replaced || r.rfind (name, 0) == 0;
        if (! replaced && name != "XDG_CONFIG_HOME=")
            result.push_back (entry);
    }
    result.insert (result.end(), replacements.begin(), replacements.end());
    return result;
}

// A display number of its own, well away from :0, which JUCE programs fall
// back to when DISPLAY is unset: other tests running meanwhile must not
// connect to this short-lived server.
bool displayLooksFree (int number)
{
    return ! juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists()
        && ! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists();
}
} // namespace

TEST (Standalone, StartsWithoutSoundCardShowsItsWindowAndQuitsWhenClosed)
{
    const auto xvfb = findInPath ("Xvfb");
    if (! xvfb)
        GTEST_SKIP() << "Xvfb is not installed";

    std::unique_ptr<Child> server;
    std::string display;

    for (int number = 140; number < 200 && display.empty(); ++number)
    {
        if (! displayLooksFree (number))
            continue;

        const auto candidate = (":" + juce::String (number)).toStdString();
        server = std::make_unique<Child> (std::vector<std::string> { *xvfb, candidate, "-nolisten", "tcp", "-noreset",
                                                                     "-screen", "0", "1600x1200x24" },
                                          environmentWith ({}));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (server->running() && std::chrono::steady_clock::now() < deadline)
        {
            if (xtest::internWindowManagerAtoms (candidate))
            {
                display = candidate;
                break;
            }
            std::this_thread::sleep_for (50ms);
        }
    }
    ASSERT_FALSE (display.empty()) << "Xvfb did not start";

    // A home of its own, so the program's settings file stays out of the user's.
    const auto home =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin-standalone", "");
    ASSERT_TRUE (home.createDirectory());

    {
        Child app ({ HALVORIN_STANDALONE_PATH },
                   environmentWith ({ "DISPLAY=" + display, "HOME=" + home.getFullPathName().toStdString() }));
        ASSERT_TRUE (app.started());

        // The window shows first at a small size and is then sized to the
        // editor; a slow (sanitizer) build may be seen in between.
        xtest::WindowState window;
        const auto shownAtDesignSize = [&window]
        { return window.found && window.viewable && window.width >= 1200 && window.height >= 800; };
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (! shownAtDesignSize() && app.running() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (100ms);
            window = xtest::findWindow (display, "Halvorin");
        }

        ASSERT_TRUE (window.found && window.viewable) << "no window titled Halvorin appeared";
        EXPECT_GE (window.width, 1200) << "the editor opens at its design size";
        EXPECT_GE (window.height, 800);
        EXPECT_TRUE (app.running());

        // The request is repeated until the program quits. JUCE 8.0.6 takes
        // the completion events of its shared-memory drawing off the X
        // connection with XCheckTypedWindowEvent, which moves whatever else
        // has arrived into Xlib's own queue; JUCE empties that queue only
        // when the connection has more to read. A request that arrives while
        // the window draws its first pictures can so wait until the next X
        // event, and an idle window, which draws nothing, sends none.
        std::optional<int> status;
        const auto closeDeadline = std::chrono::steady_clock::now() + 60s;
        while (! status && std::chrono::steady_clock::now() < closeDeadline)
        {
            ASSERT_TRUE (xtest::requestClose (display, "Halvorin") || ! app.running());
            status = app.waitForExit (2s);
        }
        ASSERT_TRUE (status) << "the program did not quit after its window was closed";
        EXPECT_TRUE (WIFEXITED (*status)) << "status " << *status;
        EXPECT_EQ (WEXITSTATUS (*status), 0);

        // A clean quit saves the program's settings, with the sound in them.
        EXPECT_TRUE (home.getChildFile (".config/Halvorin.settings").existsAsFile());
    }

    server->terminate();
    home.deleteRecursively();
}
