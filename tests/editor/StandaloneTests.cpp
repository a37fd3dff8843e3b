#include "XDisplayTools.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <csignal>
#include <cstdio>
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
// A virtual X server of its own, or nothing when none could start.
struct VirtualDisplay
{
    std::unique_ptr<Child> server;
    std::string name;
};

VirtualDisplay startVirtualDisplay (const std::string& xvfb, const std::string& screen)
{
    for (int number = 140; number < 200; ++number)
    {
        if (! displayLooksFree (number))
            continue;

        const auto candidate = (":" + juce::String (number)).toStdString();
        auto server = std::make_unique<Child> (
            std::vector<std::string> { xvfb, candidate, "-nolisten", "tcp", "-noreset", "-screen", "0", screen },
            environmentWith ({}));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (server->running() && std::chrono::steady_clock::now() < deadline)
        {
            if (xtest::internWindowManagerAtoms (candidate))
                return { std::move (server), candidate };
            std::this_thread::sleep_for (50ms);
        }
    }
    return {};
}

// A home of its own, so the program's settings file stays out of the user's.
juce::File freshHome()
{
    // Named at random: another test process may be choosing a free name in the same folder.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("halvorin-standalone-"
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    return home.createDirectory() ? home : juce::File();
}

// Closes the window as a window manager would, until the program quits; its exit status.
std::optional<int> closeAndWait (Child& app, const std::string& display)
{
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
        if (! xtest::requestClose (display, "Halvorin"))
            return app.running() ? std::nullopt : app.waitForExit (0ms);
        status = app.waitForExit (2s);
    }
    return status;
}
} // namespace

TEST (Standalone, StartsWithoutSoundCardShowsItsWindowAndQuitsWhenClosed)
{
    const auto xvfb = findInPath ("Xvfb");
    if (! xvfb)
        GTEST_SKIP() << "Xvfb is not installed";

    auto server = startVirtualDisplay (*xvfb, "1600x1200x24");
    const auto& display = server.name;
    ASSERT_FALSE (display.empty()) << "Xvfb did not start";

    const auto home = freshHome();
    ASSERT_TRUE (home.isDirectory());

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

        const auto status = closeAndWait (app, display);
        ASSERT_TRUE (status) << "the program did not quit after its window was closed";
        EXPECT_TRUE (WIFEXITED (*status)) << "status " << *status;
        EXPECT_EQ (WEXITSTATUS (*status), 0);

        // A clean quit saves the program's settings, with the sound in them.
        EXPECT_TRUE (home.getChildFile (".config/Halvorin.settings").existsAsFile());
    }

    server.server->terminate();
    home.deleteRecursively();
}

namespace
{
// How far a screenshot's region lies from a picture of the same size: the
// share of pixels whose largest channel difference exceeds `threshold`
// levels, and the mean of that difference.
struct Difference
{
    double differingShare = 1.0;
    double meanLevels = 255.0;
};

Difference compare (const xtest::Picture& shot, juce::Point<int> origin, const juce::Image& picture, int threshold)
{
    if (origin.x < 0 || origin.y < 0 || origin.x + picture.getWidth() > shot.width
        || origin.y + picture.getHeight() > shot.height)
        return {};

    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
    long differing = 0;
    double sum = 0.0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto a = juce::Colour (shot.pixels[(size_t) ((origin.y + y) * shot.width + origin.x + x)]);
            const auto b = data.getPixelColour (x, y);
            const auto level = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                           std::abs (a.getBlue() - b.getBlue()) });
            differing += level > threshold ? 1 : 0;
            sum += level;
        }

    const auto count = (double) picture.getWidth() * picture.getHeight();
    return { (double) differing / count, sum / count };
}

juce::Image toImage (const xtest::Picture& shot)
{
    juce::Image image (juce::Image::RGB, shot.width, shot.height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            data.setPixelColour (x, y, juce::Colour (shot.pixels[(size_t) (y * shot.width + x)]));
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

int runSnapshotTool (const juce::StringArray& arguments)
{
    juce::StringArray command { HALVORIN_SNAPSHOT_PATH };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command) || ! process.waitForProcessToFinish (60000))
        return -1;
    return (int) process.getExitCode();
}
} // namespace

// On a desktop whose XSETTINGS daemon announces a scale, the program's window
// opens at that scale: every logical pixel of the window, its frame and the
// panel, is the scale's number of screen pixels across, and the panel is
// drawn at the screen's resolution, as the snapshot tool draws it offscreen
// at that scale, not a small picture enlarged.
TEST (Standalone, OpensAtTheScaleTheDesktopAnnounces)
{
    const auto xvfb = findInPath ("Xvfb");
    const auto xsettingsd = findInPath ("xsettingsd");
    if (! xvfb || ! xsettingsd)
        GTEST_SKIP() << "Xvfb or xsettingsd is not installed";

    // The unscaled window: the 1200 x 800 panel in JUCE's frame (title bar,
    // border and the bar saying that audio input is muted).
    constexpr int unscaledWidth = 1208, unscaledHeight = 864;
    constexpr int panelWidth = 1200, panelHeight = 800;

    // GNOME announces a whole scale in both settings; a fractional one (KDE,
    // or GNOME's text scaling) only in Xft/DPI, in 1024ths of a dot per inch.
    struct Case
    {
        double scale;
        int windowScalingFactor;
        int xftDpi;
    };
    const Case cases[] { { 2.0, 2, 192 * 1024 }, { 1.5, 1, 144 * 1024 } };

    const juce::File pictures { HALVORIN_SNAPSHOT_DIR };
    // The snapshot tests, run side by side, may have just made it.
    ASSERT_TRUE (pictures.createDirectory().wasOk() || pictures.isDirectory());

    for (const auto& c : cases)
    {
        const auto name = "scale-" + juce::String (c.scale).replaceCharacter ('.', '_');
        SCOPED_TRACE (name.toStdString());

        auto server = startVirtualDisplay (*xvfb, "3200x2400x24");
        const auto& display = server.name;
        ASSERT_FALSE (display.empty()) << "Xvfb did not start";

        const auto home = freshHome();
        ASSERT_TRUE (home.isDirectory());
        const auto settings = home.getChildFile ("xsettingsd.conf");
        ASSERT_TRUE (settings.replaceWithText ("Gdk/WindowScalingFactor " + juce::String (c.windowScalingFactor)
                                               + "\nXft/DPI " + juce::String (c.xftDpi) + "\n"));

        Child daemon ({ *xsettingsd, "-c", settings.getFullPathName().toStdString() },
                      environmentWith ({ "DISPLAY=" + display }));
        ASSERT_TRUE (daemon.started());
        const auto daemonDeadline = std::chrono::steady_clock::now() + 10s;
        while (! xtest::hasSettingsDaemon (display) && daemon.running()
               && std::chrono::steady_clock::now() < daemonDeadline)
            std::this_thread::sleep_for (50ms);
        ASSERT_TRUE (xtest::hasSettingsDaemon (display)) << "xsettingsd did not take the display";

        // The snapshot tool's picture of the panel at the same scale, and the
        // unscaled picture enlarged, which a blurred window would resemble.
        const auto crispFile = pictures.getChildFile ("snapshot-" + name + ".png");
        const auto smallFile = pictures.getChildFile ("snapshot-scale-1.png");
        ASSERT_EQ (runSnapshotTool ({ crispFile.getFullPathName(), "--still", "--scale", juce::String (c.scale) }), 0);
        ASSERT_EQ (runSnapshotTool ({ smallFile.getFullPathName(), "--still" }), 0);
        const auto crisp = juce::ImageFileFormat::loadFrom (crispFile);
        const auto enlarged = juce::ImageFileFormat::loadFrom (smallFile).rescaled (
            crisp.getWidth(), crisp.getHeight(), juce::Graphics::highResamplingQuality);
        ASSERT_EQ (crisp.getWidth(), juce::roundToInt (panelWidth * c.scale));
        ASSERT_EQ (crisp.getHeight(), juce::roundToInt (panelHeight * c.scale));

        Child app ({ HALVORIN_STANDALONE_PATH },
                   environmentWith ({ "DISPLAY=" + display, "HOME=" + home.getFullPathName().toStdString() }));
        ASSERT_TRUE (app.started());

        const int expectedWidth = juce::roundToInt (unscaledWidth * c.scale);
        const int expectedHeight = juce::roundToInt (unscaledHeight * c.scale);
        xtest::WindowState window;
        const auto windowDeadline = std::chrono::steady_clock::now() + 30s;
        while (! (window.viewable && window.width == expectedWidth && window.height == expectedHeight) && app.running()
               && std::chrono::steady_clock::now() < windowDeadline)
        {
            std::this_thread::sleep_for (100ms);
            window = xtest::findWindow (display, "Halvorin");
        }
        ASSERT_TRUE (window.found && window.viewable) << "no window titled Halvorin appeared";
        EXPECT_EQ (window.width, expectedWidth);
        EXPECT_EQ (window.height, expectedHeight);

        // The panel fills the window's bottom, inside the frame's border; it
        // may take a few frames to be drawn, so the screen is read until it
        // matches or time runs out.
        const auto border = (window.width - crisp.getWidth()) / 2;
        const juce::Point<int> origin { border, window.height - border - crisp.getHeight() };
        constexpr int threshold = 48;
        constexpr double tolerance = 0.005;
        std::optional<xtest::Picture> shot;
        Difference difference;
        const auto drawDeadline = std::chrono::steady_clock::now() + 30s;
        while (! (difference.differingShare <= tolerance) && app.running()
               && std::chrono::steady_clock::now() < drawDeadline)
        {
            std::this_thread::sleep_for (300ms);
            if ((shot = xtest::capture (display, "Halvorin")))
                difference = compare (*shot, origin, crisp, threshold);
        }
        ASSERT_TRUE (shot.has_value()) << "the window could not be read";
        const auto shotFile = pictures.getChildFile ("standalone-" + name + ".png");
        EXPECT_TRUE (writePng (toImage (*shot), shotFile));

        // At most 0.5% of the panel's pixels differ by more than 48 levels in
        // a channel from the snapshot tool's picture (a blurred or misplaced
        // panel differs in far more), and the panel is nearer that picture
        // than the enlarged small one.
        EXPECT_LE (difference.differingShare, tolerance)
            << "mean " << difference.meanLevels << " levels; see " << shotFile.getFullPathName();
        const auto blurred = compare (*shot, origin, enlarged, threshold);
        std::printf ("scale %.2g: window %d x %d, %s\n  against the snapshot at this scale: %.4f%% of the panel's "
                     "pixels beyond %d levels, mean %.3f levels; against the enlarged one: %.4f%%, mean %.3f\n",
                     c.scale, window.width, window.height, shotFile.getFullPathName().toRawUTF8(),
                     difference.differingShare * 100.0, threshold, difference.meanLevels,
                     blurred.differingShare * 100.0, blurred.meanLevels);
        EXPECT_LT (difference.meanLevels * 2.0, blurred.meanLevels)
            << difference.meanLevels << " levels from the crisp picture, " << blurred.meanLevels
            << " from the enlarged one";

        const auto status = closeAndWait (app, display);
        ASSERT_TRUE (status) << "the program did not quit after its window was closed";
        EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "status " << *status;

        daemon.terminate();
        server.server->terminate();
        home.deleteRecursively();
    }
}
