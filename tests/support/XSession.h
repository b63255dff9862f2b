#pragma once

// A test's own X session: waiting for a window to reach a state, a virtual
// screen of its own, and a connection that finds windows and moves the
// pointer as a user does.

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr auto pointerStepTime = std::chrono::milliseconds (20);
constexpr int pointerSteps = 10;

inline bool waitFor (std::chrono::seconds timeout, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

// Finds the application's window by its class and process, and asks it to
// close, as a window manager does when the user clicks the close button.
class XDisplay
{
public:
    // The framework looks the close request's names up only if they exist,
    // as they do wherever a window manager runs; a bare virtual display has
    // them only once someone makes them.
    explicit XDisplay (const char* name = nullptr) : display (XOpenDisplay (name))
    {
        // Windows of other programs may vanish while the tree is searched.
        XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });

        if (display != nullptr)
        {
            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSync (display, False);
        }
    }
    ~XDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    Window findWindow (const char* windowClass, pid_t pid) const
    {
        return findWindow (DefaultRootWindow (display), [&] (Window w)
        {
            return classOf (w) == windowClass && ownerOf (w) == pid;
        });
    }

    // The first window under `parent` (or `parent` itself), depth first, that matches.
    Window findWindow (Window parent, const std::function<bool (Window)>& matches) const
    {
        if (matches (parent))
            return parent;

        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = findWindow (children[i], matches);

            if (children != nullptr)
                XFree (children);
        }

        return found;
    }

    std::string classOf (Window window) const
    {
        XClassHint hint {};
        if (XGetClassHint (display, window, &hint) == 0)
            return {};

        std::string result = hint.res_class != nullptr ? hint.res_class : "";
        XFree (hint.res_name);
        XFree (hint.res_class);
        return result;
    }

    // A window's title, in whichever encoding it was set.
    std::string nameOf (Window window) const
    {
        XTextProperty name {};
        if (XGetWMName (display, window, &name) == 0 || name.value == nullptr)
            return {};

        std::string result (reinterpret_cast<const char*> (name.value), name.nitems);
        XFree (name.value);
        return result;
    }

    pid_t ownerOf (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        pid_t owner = 0;

        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False,
                                XA_CARDINAL, &type, &format, &count, &after, &value) == Success
            && value != nullptr)
        {
            if (count == 1 && format == 32)
                owner = (pid_t) *reinterpret_cast<unsigned long*> (value);
            XFree (value);
        }

        return owner;
    }

    ::Display* get() const noexcept { return display; }

    void askToClose (Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    // Where a window is on the screen, and whether it is shown yet.
    juce::Rectangle<int> geometryOf (Window window) const
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return {};

        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }

    // Presses the left button at `from`, moves by `by` in small steps and lets
    // go, as a hand on a mouse does.
    void drag (juce::Point<int> from, juce::Point<int> by) const
    {
        XTestFakeMotionEvent (display, -1, from.x, from.y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
        std::this_thread::sleep_for (pointerStepTime);

        for (int step = 1; step <= pointerSteps; ++step)
        {
            const auto at = from + by * step / pointerSteps;
            XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
            XFlush (display);
            std::this_thread::sleep_for (pointerStepTime);
        }

        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        std::this_thread::sleep_for (pointerStepTime);
    }

    // Moves the pointer to `at`, rests there a moment and clicks, with the
    // button held as long as a hand holds it.
    void click (juce::Point<int> at) const
    {
        XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
        XFlush (display);
        std::this_thread::sleep_for (pointerStepTime * pointerSteps);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
        std::this_thread::sleep_for (pointerStepTime * pointerSteps / 2);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    // What the screen shows of a window, in its own coordinates; the parts
    // outside the screen are left transparent.
    juce::Image imageOf (Window window) const
    {
        const auto area = geometryOf (window);
        const auto screen = juce::Rectangle<int> (DisplayWidth (display, DefaultScreen (display)),
                                                  DisplayHeight (display, DefaultScreen (display)));
        const auto visible = area.getIntersection (screen);

        if (visible.isEmpty())
            return {};

        XImage* shot = XGetImage (display, DefaultRootWindow (display), visible.getX(), visible.getY(),
                                  (unsigned int) visible.getWidth(), (unsigned int) visible.getHeight(), AllPlanes, ZPixmap);
        if (shot == nullptr)
            return {};

        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        const auto offset = visible.getPosition() - area.getPosition();

        for (int y = 0; y < visible.getHeight(); ++y)
            for (int x = 0; x < visible.getWidth(); ++x)
                image.setPixelAt (x + offset.x, y + offset.y, juce::Colour ((juce::uint32) XGetPixel (shot, x, y) | 0xff000000u));

        XDestroyImage (shot);
        return image;
    }

    // The font resolution a desktop announces, in the X resource database.
    void setXftDpi (int dpi) const
    {
        const auto resources = "Xft.dpi:\t" + std::to_string (dpi) + "\n";
        XChangeProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (resources.c_str()), (int) resources.size());
        XSync (display, False);
    }

private:
    ::Display* display;
    Atom protocols = 0, deleteWindow = 0;
};

// A virtual screen of a given size, for one test: Xvfb picks a free display
// number and tells it through a pipe.
class PrivateScreen
{
public:
    PrivateScreen (int width, int height)
    {
        int ends[2];
        if (::pipe (ends) != 0)
            return;

        const auto fd = std::to_string (ends[1]);
        const auto size = std::to_string (width) + "x" + std::to_string (height) + "x24";
        std::string program = "Xvfb";
        std::vector<std::string> args { program, "-displayfd", fd, "-screen", "0", size, "-nolisten", "tcp" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        posix_spawn_file_actions_addclose (&files, ends[0]);
        posix_spawn_file_actions_addopen (&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const auto spawned = posix_spawnp (&pid, program.c_str(), &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&files);
        ::close (ends[1]);

        std::string number;
        char c = 0;
        while (spawned == 0 && ::read (ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (ends[0]);

        if (spawned != 0)
            pid = 0;
        else if (! number.empty())
            name = ":" + number;
    }

    ~PrivateScreen() { stop(); }

    // Ends the server, as the end of a session does, with every client on it.
    void stop()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
            pid = 0;
        }
    }

    bool isRunning() const { return ! name.empty(); }
    const char* displayName() const { return name.c_str(); }

private:
    pid_t pid = 0;
    std::string name;
};

} // namespace
