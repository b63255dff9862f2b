#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small grip in the panel's bottom-right corner. Dragged, it zooms the
// whole panel so that its corner follows the pointer, the panel's shape kept;
// clicked, it opens the zoom menu. It lives inside the panel, so it is drawn
// at the panel's zoom like everything else.
class ZoomCorner : public juce::Component
{
public:
    ZoomCorner (std::function<float()> currentZoom, std::function<void (float)> setZoom,
                std::function<void()> showMenu);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The zoom that puts the panel's corner nearest `pointer`, both measured
    // on screen from the panel's top-left corner.
    static float zoomForCornerAt (juce::Point<float> pointer) noexcept;

private:
    std::function<float()> currentZoom;
    std::function<void (float)> setZoom;
    std::function<void()> showMenu;

    juce::Point<float> pressOnScreen;
    float zoomAtPress = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomCorner)
};
