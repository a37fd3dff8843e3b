#pragma once

#include <string>

// A virtual X display for the host tests that open the plug-in's editor, and
// the Xlib error handling a host has to supply. Kept in a source file of its
// own because Xlib's macros (None, Bool, Status) clash with JUCE's names.
namespace hostx
{
// Starts Xvfb on a display number well away from :0, which JUCE falls back to
// when DISPLAY is unset, so that no other test process can wander onto it.
// The server ends when this process does. Returns its display name (":N"),
// or an empty string when no server could be started.
std::string startVirtualDisplay (const std::string& xvfbPath);

// Makes Xlib safe for several threads and installs error handlers that note
// protocol errors instead of ending the process. JUCE installs none outside a
// standalone program, and with no window manager running Xlib's default
// handler exits on the first error (a BadAtom, typically). Call it before
// anything in the process talks to X.
void installErrorHandlers();

// The protocol errors noted so far, and a description of the first few.
int errorCount();
std::string errorSummary();

struct ViewableWindow
{
    int depth = 0; // levels below the window asked about; 0 when none was found
    int width = 0;
    int height = 0;
};

// The most deeply nested viewable window under `window`, on its own connection.
ViewableWindow deepestViewableDescendant (const std::string& display, unsigned long window);

// Whether any window on the display can be seen.
bool anyWindowShowing (const std::string& display);
} // namespace hostx
