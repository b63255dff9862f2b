#pragma once

#include <memory>

// An X11 window for a plug-in UI to embed itself in, as a host's plug-in
// window. Kept apart from the tests, whose names Xlib's macros would clash with.
class ParentWindow
{
public:
    ParentWindow (int width, int height);
    ~ParentWindow();

    // Zero when there is no display to open a window on.
    unsigned long id() const { return window; }

private:
    void* display = nullptr;
    unsigned long window = 0;
};
