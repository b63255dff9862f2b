// The framework's X11 helpers (its XSETTINGS reader, property reader and
// dynamically loaded Xlib) are declared only with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/DesktopGeometry.h"

namespace
{
constexpr double referenceDpi = 96.0;   // what 100 % means to X desktops
constexpr long longestResourceString = 1 << 20; // in 32-bit units, far beyond any real database

::Display* display()
{
    // Asks only for a window system that already exists, so a query made without one yields null,
    // which the callers take as having no display.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// Reads the resource manager property from the default screen's root window as one string. A
// missing property, or one not stored as 8-bit text, gives an empty string, in which xftDpiIn
// finds no entry.
juce::String resourceDatabase (::Display* d)
{
    using namespace juce;
    auto* x = X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock lock;
    XWindowSystemUtilities::GetXProperty property (d, x->xRootWindow (d, x->xDefaultScreen (d)), XA_RESOURCE_MANAGER,
                                                   0, longestResourceString, false, XA_STRING);

    if (! property.success || property.data == nullptr || property.actualFormat != 8)
        return {};

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (property.data), (int) property.numItems);
}

// Returns 0 when there is no window system, no settings reader or no valid integer setting;
// scaleFrom ignores any value that is not positive.
int windowScalingFactor()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* settings = windowSystem->getXSettings())
        {
            const auto setting = settings->getSetting (juce::XWindowSystem::getWindowScalingFactorSettingName());
            if (setting.isValid() && setting.type == juce::XWindowSystemUtilities::XSetting::Type::integer)
                return setting.integerValue;
        }

    return 0;
}
} // namespace

namespace DesktopGeometry
{
// The first entry with a usable value wins; a malformed one is skipped and the search goes on.
// "Xft.dpi: 192" gives 192.
std::optional<double> xftDpiIn (const juce::String& resources)
{
    for (const auto& line : juce::StringArray::fromLines (resources))
    {
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();

        // Without a colon, upToFirstOccurrenceOf returns the whole line, so a bare "Xft.dpi" would
        // match by name alone; hence the second test.
        if (name == "Xft.dpi" && line.containsChar (':'))
        {
            const auto text = line.fromFirstOccurrenceOf (":", false, false).trim();
            const auto dpi = text.getDoubleValue();

            // getDoubleValue reads just the leading number, so "96abc" would pass as 96 if the
            // characters were not checked too. Empty text parses as 0 and is refused.
            if (text.containsOnly ("0123456789.") && dpi > 0.0 && std::isfinite (dpi))
                return dpi;
        }
    }

    return std::nullopt;
}

float scaleFrom (int gdkScale, const juce::String& resources)
{
    auto scale = 1.0;

    if (gdkScale > 0)
        scale = (double) gdkScale;

    // The larger scale wins, not the product: window scale 2 with 144 dpi gives max (2, 1.5) = 2.
    // As scale starts at 1, 72 dpi (0.75) never shrinks the window.
    if (const auto dpi = xftDpiIn (resources))
        scale = juce::jmax (scale, *dpi / referenceDpi);

    return (float) scale;
}

float scaleStillToApply()
{
    auto* d = display();
    if (d == nullptr)
        return 1.0f;

    const auto wanted = scaleFrom (windowScalingFactor(), resourceDatabase (d));

    auto& desktop = juce::Desktop::getInstance();
    const auto* primary = desktop.getDisplays().getPrimaryDisplay();
    // Dividing out the global factor leaves the display's own scale. If the desktop wants 2 and
    // this is already 2, the result is 1; if this is 1, the result is 2.
    const auto applied = primary != nullptr ? primary->scale / (double) desktop.getGlobalScaleFactor() : 1.0;

    return (float) ((double) wanted / juce::jmax (applied, 0.1));
}

juce::Rectangle<int> workArea()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* primary = displays.getPrimaryDisplay();
    const auto screen = primary != nullptr ? primary->userArea : juce::Rectangle<int>();

    auto* d = display();
    if (d == nullptr)
        return screen;

    using namespace juce;
    auto* x = X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock lock;
    const auto atom = XWindowSystemUtilities::Atoms::getIfExists (d, "_NET_WORKAREA");
    if (atom == None)
        return screen;

    // The property holds x, y, width and height for each virtual desktop in turn; four items from
    // offset 0 are the first desktop's.
    XWindowSystemUtilities::GetXProperty property (d, x->xRootWindow (d, x->xDefaultScreen (d)), atom, 0, 4, false, XA_CARDINAL);
    if (! property.success || property.data == nullptr || property.actualFormat != 32 || property.numItems < 4)
        return screen;

    // Xlib hands over 32-bit format items as an array of C longs, even where a long is 64 bits
    // wide.
    const auto* values = reinterpret_cast<const long*> (property.data);
    const juce::Rectangle<int> physical ((int) values[0], (int) values[1], (int) values[2], (int) values[3]);
    const auto logical = displays.physicalToLogical (physical);
    // The announced area can span several monitors, so it is cut down to the primary one. If
    // nothing overlaps, the whole screen is returned below.
    const auto freeArea = screen.getIntersection (logical);

    return freeArea.isEmpty() ? screen : freeArea;
}
} // namespace DesktopGeometry
