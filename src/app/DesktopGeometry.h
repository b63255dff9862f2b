#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// What the desktop asks of a window's size: the scale it wants applications
// drawn at, and the part of the screen its panels and docks leave free. Read
// from the X server the framework is connected to.
namespace DesktopGeometry
{
// The font resolution in an X resource database string ("Xft.dpi: 192"), if it names one.
std::optional<double> xftDpiIn (const juce::String& resources);

// The scale the desktop's settings ask for: GDK's whole-number window scale
// or the font resolution over 96 dots per inch, whichever is larger (a
// desktop may set either or both); 1 when neither says anything.
float scaleFrom (int windowScalingFactor, const juce::String& resources);

// The desktop's scale beyond what the framework already applies to its
// windows: the framework reads GDK's scale only under a window manager, and
// never the font resolution, so the rest is the application's to apply.
float scaleStillToApply();

// The primary display's work area in the framework's pixels: the screen less
// the desktop's panels, as the window manager announces it (the framework
// takes a display's whole area on this platform).
juce::Rectangle<int> workArea();
} // namespace DesktopGeometry
