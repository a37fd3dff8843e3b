#include "HostXServer.h"

#include <X11/Xlib.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hostx
{
namespace
{
// Reads the display number Xvfb writes to -displayfd once it accepts
// connections. False when the server exits first (its display is taken) or
// stays silent.
bool waitForReadiness (int fd, pid_t server, int number)
{
    std::string text;
    for (;;)
    {
        pollfd p { fd, POLLIN, 0 };
        if (poll (&p, 1, 10000) <= 0)
            break;

        char c = 0;
        const auto got = read (fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (c == '\n')
            return std::atoi (text.c_str()) == number;
        text += c;
    }

    kill (server, SIGKILL);
    waitpid (server, nullptr, 0);
    return false;
}

std::string startOn (const std::string& xvfbPath, int number)
{
    int ready[2];
    if (pipe (ready) != 0)
        return {};

    std::string display (":");
    display += std::to_string (number);
    const std::vector<std::string> arguments { xvfbPath, display,    "-displayfd", "3", "-nolisten",
                                               "tcp",    "-noreset", "-screen",    "0", "1600x1200x24" };
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    const auto parent = getpid();
    const auto server = fork();

    if (server == 0)
    {
        // Only async-signal-safe calls between fork and exec. The server gets
        // SIGTERM, and removes its lock file, when the thread that started it ends.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (1);

        dup2 (ready[1], 3);
        const int quiet = open ("/dev/null", O_WRONLY);
        dup2 (quiet, 1);
        dup2 (quiet, 2);
        syscall (SYS_close_range, 4u, ~0u, 0u);
        execv (argv[0], argv.data());
        _exit (127);
    }

    close (ready[1]);
    const bool started = server > 0 && waitForReadiness (ready[0], server, number);
    close (ready[0]);
    return started ? display : std::string();
}

std::mutex errorLock;
int errorsSeen = 0;
std::array<std::array<char, 160>, 4> firstErrors {};

int noteError (Display* display, XErrorEvent* event)
{
    const std::lock_guard lock (errorLock);
    if (errorsSeen < (int) firstErrors.size())
    {
        char text[96] = {};
        XGetErrorText (display, event->error_code, text, sizeof (text));
        std::snprintf (firstErrors[(size_t) errorsSeen].data(), firstErrors[0].size(),
                       "%s (request %d.%d, resource 0x%lx)", text, event->request_code, event->minor_code,
                       event->resourceid);
    }
    ++errorsSeen;
    return 0;
}

// Xlib ends the process when this returns; it cannot carry on without its server.
int connectionLost (Display* display)
{
    std::fprintf (stderr, "lost the connection to X server %s\n", display != nullptr ? DisplayString (display) : "?");
    return 0;
}

struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

void findDeepest (Display* display, Window window, int depth, ViewableWindow& deepest)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;

        if (depth + 1 > deepest.depth)
            deepest = { depth + 1, attributes.width, attributes.height };
        findDeepest (display, children[i], depth + 1, deepest);
    }

    if (children != nullptr)
        XFree (children);
}
} // namespace

std::string startVirtualDisplay (const std::string& xvfbPath)
{
    // Spread concurrent test processes over different numbers; a taken one
    // makes Xvfb exit at once, and the next is tried.
    const int first = 400 + (int) (getpid() % 200) * 2;
    for (int number = first; number < first + 40; ++number)
        if (auto display = startOn (xvfbPath, number); ! display.empty())
            return display;
    return {};
}

void installErrorHandlers()
{
    // Both the host's JUCE and the plug-in's own copy of JUCE talk to X, each
    // from its own thread. libX11 1.8 makes itself thread-safe; older ones
    // need this before any other call.
    XInitThreads();
    XSetErrorHandler (noteError);
    XSetIOErrorHandler (connectionLost);
}

int errorCount()
{
    const std::lock_guard lock (errorLock);
    return errorsSeen;
}

std::string errorSummary()
{
    const std::lock_guard lock (errorLock);
    std::string summary;
    for (int i = 0; i < errorsSeen && i < (int) firstErrors.size(); ++i)
        summary += std::string (i > 0 ? "; " : "") + firstErrors[(size_t) i].data();
    return summary;
}

ViewableWindow deepestViewableDescendant (const std::string& displayName, unsigned long window)
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (displayName.c_str()));
    ViewableWindow deepest;
    if (display != nullptr)
        findDeepest (display.get(), (Window) window, 0, deepest);
    return deepest;
}

bool anyWindowShowing (const std::string& displayName)
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (displayName.c_str()));
    ViewableWindow deepest;
    if (display != nullptr)
        findDeepest (display.get(), DefaultRootWindow (display.get()), 0, deepest);
    return deepest.depth > 0;
}
} // namespace hostx
