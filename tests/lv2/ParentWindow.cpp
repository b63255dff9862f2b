#include "lv2/ParentWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{

// A bare X server (no window manager) lacks some atoms a UI may ask for
// without creating them; hosts' toolkits report such errors instead of ending
// the program, as Xlib's own handler does.
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

ParentWindow::ParentWindow (int width, int height)
{
    XSetErrorHandler (ignoreError);
    auto* x = XOpenDisplay (nullptr);
    display = x;

    if (x == nullptr)
        return;

    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    XMapWindow (x, window);
    XFlush (x);
}

ParentWindow::~ParentWindow()
{
    if (auto* x = static_cast<Display*> (display))
    {
        if (window != 0)
            XDestroyWindow (x, window);

        XCloseDisplay (x);
    }
}

void ParentWindow::moveTo (int x, int y) const
{
    if (auto* d = static_cast<Display*> (display); d != nullptr && window != 0)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (d, window, DefaultRootWindow (d), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent (d, -1, rootX, rootY, CurrentTime);
        XSync (d, False);
    }
}

void ParentWindow::press() const
{
    if (auto* d = static_cast<Display*> (display))
    {
        XTestFakeButtonEvent (d, 1, True, CurrentTime);
        XSync (d, False);
    }
}

void ParentWindow::release() const
{
    if (auto* d = static_cast<Display*> (display))
    {
        XTestFakeButtonEvent (d, 1, False, CurrentTime);
        XSync (d, False);
    }
}
