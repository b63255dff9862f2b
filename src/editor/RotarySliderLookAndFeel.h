#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's knobs: a dark disc with a lighter cap, a white pointer bar from
// the disc's edge to the cap, and a ring of white ticks outside the disc.
class RotarySliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Where the parts of a knob sit, in the slider's own pixels.
    struct Geometry
    {
        float centreX = 0.0f, centreY = 0.0f;
        float bodyRadius = 0.0f;
        float capRadius = 0.0f;
        float tickOuterRadius = 0.0f; // distance of a tick's outer end from the centre
    };

    static constexpr int defaultTickCount = 11;
    static constexpr float tickWidth = 1.5f;
    static constexpr float tickLength = 4.0f;
    static constexpr float pointerWidth = 2.0f;
    static constexpr float rimThickness = 1.5f;

    // Cap style 0 is the small cap of the choice knobs, 1 the continuous knobs'
    // cap, 2 the larger cap of the detune and tune knobs.
    explicit RotarySliderLookAndFeel (int capStyle);
    ~RotarySliderLookAndFeel() override;

    void setTickCount (int newTickCount) noexcept { tickCount = newTickCount; }
    int getTickCount() const noexcept { return tickCount; }
    int getCapStyle() const noexcept { return capStyle; }

    static double capRatio (int capStyle) noexcept;
    static Geometry geometry (int capStyle, int x, int y, int width, int height) noexcept;

    // Angle of tick i of tickCount: the first and last sit at the ends of the arc.
    static float tickAngle (int index, int tickCount, float startAngle, float endAngle) noexcept;
    static float pointerAngle (float sliderPos, float startAngle, float endAngle) noexcept;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    int tickCount = defaultTickCount;
    int capStyle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotarySliderLookAndFeel)
};
