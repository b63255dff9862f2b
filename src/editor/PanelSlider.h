#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A knob or switch of the panel: the framework's slider, except that the
// platform's context gesture (a right click) opens a menu instead of moving it.
class PanelSlider final : public juce::Slider
{
public:
    using juce::Slider::Slider;

    std::function<void()> onContextMenu;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            juce::Slider::mouseDown (e);
        else if (onContextMenu != nullptr)
            onContextMenu();
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            juce::Slider::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            juce::Slider::mouseUp (e);
    }
};
