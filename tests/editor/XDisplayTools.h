#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A few X11 look-ups for the standalone test, kept in their own source file
// because Xlib's macros (None, Bool, Status) clash with other headers.
namespace xtest
{
struct WindowState
{
    bool found = false;
    bool viewable = false;
    int width = 0;
    int height = 0;
};

// Creates the atoms a window manager would have created (WM_PROTOCOLS,
// WM_DELETE_WINDOW, ...). JUCE looks them up once when it connects and only
// offers its close protocol if they exist; a bare X server has none.
// The server must run with -noreset, or the atoms vanish when this returns.
bool internWindowManagerAtoms (const std::string& display);

// The first top-level window titled exactly `title` on the display.
WindowState findWindow (const std::string& display, const std::string& title);

// Whether an XSETTINGS daemon serves the display's first screen (owns the
// _XSETTINGS_S0 selection): a program that connects after this sees its settings.
bool hasSettingsDaemon (const std::string& display);

// What the first top-level window titled `title` shows, read back from the
// server, as 0xAARRGGBB with opaque alpha, row by row.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
std::optional<Picture> capture (const std::string& display, const std::string& title);

// Asks that window to close, as a window manager's close button does
// (WM_DELETE_WINDOW). Returns false when there is no such window.
bool requestClose (const std::string& display, const std::string& title);
} // namespace xtest
