#pragma once

#include "editor/PanelLayout.h"

#include <cmath>

// How large the front panel is drawn. The panel is laid out once, at 100 %
// (PanelLayout's 1400 x 450 pixels), and drawn as one picture at any zoom in
// between the smallest and the largest below.
namespace PanelZoom
{
constexpr float smallest = 0.5f; // 700 x 225 pixels
constexpr float largest = 2.0f;  // 2800 x 900 pixels
constexpr float natural = 1.0f;

// The zoom menu's steps, in percent.
constexpr int menuPercents[] { 50, 75, 100, 125, 150, 175, 200 };

// Anything outside the range is brought to its nearer end; a value that is
// not a number leaves `fallback`.
inline float limited (float zoom, float fallback = natural) noexcept
{
    if (! std::isfinite (zoom))
        return fallback;

    return zoom < smallest ? smallest : (zoom > largest ? largest : zoom);
}

// The panel's size on screen at a zoom, in whole pixels.
inline juce::Rectangle<int> sizeAt (float zoom) noexcept
{
    return { juce::roundToInt ((float) PanelLayout::width * zoom), juce::roundToInt ((float) PanelLayout::height * zoom) };
}

// The largest zoom at which the panel fits in `area` pixels, its shape kept.
inline float toFit (juce::Rectangle<int> area) noexcept
{
    return juce::jmin ((float) area.getWidth() / (float) PanelLayout::width,
                       (float) area.getHeight() / (float) PanelLayout::height);
}
} // namespace PanelZoom
