#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's switches: a black rounded track and a coloured thumb that sits
// at one end or the other.
class LinearSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr float trackCornerSize = 2.0f;
    static constexpr float horizontalThumbCornerSize = 1.0f;
    static constexpr float verticalThumbCornerSize = 2.0f;

    explicit LinearSliderLookAndFeel (juce::Colour thumbColour);
    ~LinearSliderLookAndFeel() override;

    juce::Colour getThumbColour() const noexcept { return thumbColour; }

    // The track and the thumb (already moved to sliderPos) for the area the
    // slider's layout gives; both empty for a style this class does not draw.
    static juce::Rectangle<float> trackBounds (juce::Slider::SliderStyle, int x, int y, int width, int height) noexcept;
    static juce::Rectangle<float> thumbBounds (juce::Slider::SliderStyle, int x, int y, int width, int height,
                                               float sliderPos) noexcept;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

private:
    juce::Colour thumbColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinearSliderLookAndFeel)
};
