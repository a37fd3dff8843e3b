/*
 * Answers questions about windows on an X display and asks one to close, working only from a
 * display name and a title. Each public call opens its own connection, does its work and drops the
 * connection on return, so nothing but the process-wide Xlib error handler outlives a call. The
 * window functions share one path: a search from the root window compares titles, and the match is
 * then measured, read back or sent a message. A display that cannot be opened or a window that is
 * not found comes back as an empty or false result, not as an exception.
 */
#include "XDisplayTools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <initializer_list>
#include <memory>

namespace xtest
{
namespace
{
struct DisplayCloser
{
    // unique_ptr skips its deleter for a null pointer, so a failed open never gets here.
    void operator() (::Display* d) const { XCloseDisplay (d); }
};
using DisplayPtr = std::unique_ptr<::Display, DisplayCloser>;

// JUCE stores its titles as UTF8_STRING, which XFetchName does not read.
bool titled (::Display* display, ::Window window, const std::string& title)
{
    XTextProperty name {};
    if (XGetWMName (display, window, &name) == 0 || name.value == nullptr)
        return false;
    // The property carries its own length, so the comparison covers exactly nitems bytes and needs
    // no terminator. It is a byte comparison: a title with an accented letter must be passed as
    // UTF-8 too.
    const bool matches = title == std::string (reinterpret_cast<const char*> (name.value), name.nitems);
    XFree (name.value);
    return matches;
}

// Windows come and go while the program starts; a look-up that meets one
// already gone is not an error worth ending the test process for.
int ignoreErrors (::Display*, XErrorEvent*) { return 0; }

DisplayPtr openDisplay (const std::string& name)
{
    // Set before any request can fail. Failing requests then show up as zero or null results,
    // which is why the callers check each one.
    XSetErrorHandler (ignoreErrors);
    return DisplayPtr (XOpenDisplay (name.c_str()));
}

// Top-level windows sit right under the root when no window manager runs,
// one level deeper when one reparents them.
::Window find (::Display* display, ::Window parent, const std::string& title, int depth)
{
    ::Window root = 0, parentOfParent = 0, found = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) == 0)
        return 0;

    // All children are compared before any is entered, so a match on this level wins over one
    // further down. With depth 1 the search covers the children and grandchildren of the starting
    // window.
    for (unsigned int i = 0; i < count && found == 0; ++i)
        if (titled (display, children[i], title))
            found = children[i];

    for (unsigned int i = 0; i < count && found == 0 && depth > 0; ++i)
        found = find (display, children[i], title, depth - 1);

    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

bool internWindowManagerAtoms (const std::string& displayName)
{
    auto display = openDisplay (displayName);
    if (display == nullptr)
        return false;

    // False makes the server create a missing atom. Each call waits for the server's answer, so
    // the atoms exist by the time this returns.
    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        if (XInternAtom (display.get(), name, False) == 0)
            return false;
    return true;
}

WindowState findWindow (const std::string& displayName, const std::string& title)
{
    auto display = openDisplay (displayName);
    if (display == nullptr)
        return {};

    const auto window = find (display.get(), DefaultRootWindow (display.get()), title, 1);
    if (window == 0)
        return {};

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display.get(), window, &attributes) == 0)
        return {};
    // IsViewable also needs every ancestor to be mapped, so a mapped window inside an unmapped
    // frame counts as not viewable.
    return { true, attributes.map_state == IsViewable, attributes.width, attributes.height };
}

bool hasSettingsDaemon (const std::string& displayName)
{
    auto display = openDisplay (displayName);
    if (display == nullptr)
        return false;

    const auto selection = XInternAtom (display.get(), "_XSETTINGS_S0", False);
    return selection != 0 && XGetSelectionOwner (display.get(), selection) != 0;
}

std::optional<Picture> capture (const std::string& displayName, const std::string& title)
{
    auto display = openDisplay (displayName);
    if (display == nullptr)
        return std::nullopt;

    const auto window = find (display.get(), DefaultRootWindow (display.get()), title, 1);
    // XGetImage fails on a window that is not viewable, so the state is checked first.
    XWindowAttributes attributes {};
    if (window == 0 || XGetWindowAttributes (display.get(), window, &attributes) == 0
        || attributes.map_state != IsViewable)
        return std::nullopt;

    auto* image = XGetImage (display.get(), window, 0, 0, (unsigned int) attributes.width,
                             (unsigned int) attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;

    // A true-colour visual: each channel sits where its mask says.
    const auto channel = [] (unsigned long pixel, unsigned long mask) -> std::uint32_t
    {
        // Without this the loop below would look for a set bit that does not exist.
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const auto maximum = mask >> shift;
        // Stretches the channel to 0..255 whatever its width. For mask 0xf800 the shift is 11 and
        // the maximum 31, so a stored 31 gives 255 and 16 gives 131.
        return (std::uint32_t) (((pixel & mask) >> shift) * 255 / maximum);
    };

    Picture picture { attributes.width, attributes.height, {} };
    picture.pixels.reserve ((size_t) picture.width * (size_t) picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            picture.pixels.push_back (0xff000000u | channel (pixel, image->red_mask) << 16
                                      | channel (pixel, image->green_mask) << 8 | channel (pixel, image->blue_mask));
        }

    XDestroyImage (image);
    return picture;
}

bool requestClose (const std::string& displayName, const std::string& title)
{
    auto display = openDisplay (displayName);
    if (display == nullptr)
        return false;

    const auto window = find (display.get(), DefaultRootWindow (display.get()), title, 1);
    if (window == 0)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display.get(), "WM_PROTOCOLS", False);
    // Format 32 means the payload is read from the long array, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display.get(), "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // An empty event mask delivers the message to the client that created the window. Success only
    // says the request was sent, not that the program has closed.
    const bool sent = XSendEvent (display.get(), window, False, NoEventMask, &event) != 0;
    XFlush (display.get());
    return sent;
}
} // namespace xtest
