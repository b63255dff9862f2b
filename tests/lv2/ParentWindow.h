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

    // The pointer as a hand moves it, at a point of this window; each call
    // returns once the server has taken the event, so the UI's next idle
    // call reads it.
    void moveTo (int x, int y) const;
    void press() const;
    void release() const;

private:
    void* display = nullptr;
    unsigned long window = 0;
};
