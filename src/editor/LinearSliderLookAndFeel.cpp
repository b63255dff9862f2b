#include "editor/LinearSliderLookAndFeel.h"

namespace
{
// A horizontal switch scales with the area the slider's layout leaves it: the
// track is as long as the area is high and half as high as the area is wide,
// and the thumb covers about two thirds of it. sliderPos moves the thumb
// through 0.7 of its own travel, so it lands flush with either end of the track.
constexpr double horizontalTrackTop = 0.37;
constexpr double horizontalTrackHeight = 0.5;
constexpr double horizontalThumbWidth = 0.65;
constexpr float horizontalLeftInset = 5.5f;
constexpr double horizontalThumbTravel = 0.7;
constexpr double horizontalThumbOffset = -8.5;

// A vertical switch has a fixed track and thumb in pixels.
constexpr float verticalLeft = 19.5f;
constexpr float verticalTopInset = 2.0f;
constexpr float verticalTrackWidth = 15.0f;
constexpr float verticalTrackHeight = 35.0f;
constexpr float verticalThumbHeight = 18.0f;
constexpr double verticalThumbTravel = 0.55;
constexpr double verticalThumbOffset = -6.3;

const juce::Colour trackColour { 0xff000000 };
} // namespace

LinearSliderLookAndFeel::LinearSliderLookAndFeel (juce::Colour thumbColourToUse)
    : thumbColour (thumbColourToUse)
{
}

LinearSliderLookAndFeel::~LinearSliderLookAndFeel() = default;

juce::Rectangle<float> LinearSliderLookAndFeel::trackBounds (juce::Slider::SliderStyle style, int x, int y,
                                                             int width, int height) noexcept
{
    if (style == juce::Slider::LinearHorizontal)
        return { (float) x - horizontalLeftInset, (float) (horizontalTrackTop * width),
                 (float) height, (float) (horizontalTrackHeight * width) };

    if (style == juce::Slider::LinearVertical)
        return { (float) x + verticalLeft, (float) y - verticalTopInset, verticalTrackWidth, verticalTrackHeight };

    return {};
}

juce::Rectangle<float> LinearSliderLookAndFeel::thumbBounds (juce::Slider::SliderStyle style, int x, int y,
                                                             int width, int height, float sliderPos) noexcept
{
    const auto track = trackBounds (style, x, y, width, height);

    if (style == juce::Slider::LinearHorizontal)
        return track.withWidth ((float) (horizontalThumbWidth * width))
                    .translated ((float) (horizontalThumbTravel * sliderPos + horizontalThumbOffset), 0.0f);

    if (style == juce::Slider::LinearVertical)
        return track.withHeight (verticalThumbHeight)
                    .translated (0.0f, (float) (verticalThumbTravel * sliderPos + verticalThumbOffset));

    return {};
}

void LinearSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                float, float, juce::Slider::SliderStyle style, juce::Slider&)
{
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical)
        return;

    const auto thumbCorner = style == juce::Slider::LinearHorizontal ? horizontalThumbCornerSize : verticalThumbCornerSize;

    g.setColour (trackColour);
    g.fillRoundedRectangle (trackBounds (style, x, y, width, height), trackCornerSize);

    g.setColour (thumbColour);
    g.fillRoundedRectangle (thumbBounds (style, x, y, width, height, sliderPos), thumbCorner);
}
