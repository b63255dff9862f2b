/*
 * Checks how a GDK scale and the text of the X resource database combine into one desktop scale,
 * passing both as plain arguments from a table of cases.
 */
#include "app/DesktopGeometry.h"

#include <gtest/gtest.h>

TEST (DesktopGeometry, TheDesktopsScaleIsTheLargerOfGdksAndTheFontResolutions)
{
    struct Case { const char* what; int gdkScale; const char* resources; float expected; };
    // A font resolution counts as dpi / 96, so 144 gives 1.5; with GDK at 2, 288 dpi wins with 3
    // but 96 dpi leaves 2. The resource name must match whole, and unusable values on both sides
    // give 1.
    const Case cases[] {
        { "nothing set", 0, "", 1.0f },
        { "GDK doubles", 2, "", 2.0f },
        { "fonts at 192 dpi", 0, "Xft.dpi:\t192\n", 2.0f },
        { "fonts at 144 dpi among other resources", 0, "Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5f },
        { "GNOME at 200 %: both say so", 2, "Xft.dpi:\t192\n", 2.0f },
        { "GDK doubles, fonts larger still", 2, "Xft.dpi: 288", 3.0f },
        { "fonts smaller than GDK's scale", 2, "Xft.dpi:\t96\n", 2.0f },
        { "a fractional resolution", 0, "Xft.dpi:\t120.5\n", 120.5f / 96.0f },
        { "a look-alike resource", 0, "Xft.dpiScale:\t3\nMyXft.dpi:\t300\n", 1.0f },
        { "not a number", 0, "Xft.dpi:\tlarge\n", 1.0f },
        { "zero", 0, "Xft.dpi:\t0\n", 1.0f },
        { "negative", 0, "Xft.dpi:\t-96\n", 1.0f },
        { "a negative GDK scale", -2, "", 1.0f },
    };

    // EXPECT lets the remaining cases run after a failure, and `what` tells which one failed.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (DesktopGeometry::scaleFrom (c.gdkScale, c.resources), c.expected) << c.what;
}
