/*
 * Tests the look-and-feel classes for rotary and linear sliders at two levels. The static geometry
 * functions are called directly and compared with worked numbers, without drawing. Then real
 * juce::Slider objects are given a look and a size, painted into an off-screen image and probed at
 * single pixels. A recording subclass sits between the two levels: it notes the area and position
 * that JUCE's own slider layout passes to the drawing call, so the inputs assumed by the geometry
 * cases are checked as well. A look is owned by its test and detached from the slider at the end.
 */
#include "editor/LinearSliderLookAndFeel.h"
#include "editor/RotarySliderLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
constexpr float geometryTolerance = 1.0e-4f; // the radii are formed in double and rounded to float
constexpr float angleTolerance = 1.0e-5f;
// The arc spans 1.6 pi, or 288 degrees. JUCE measures these angles clockwise from the top, so the
// middle of the arc, 2 pi, points straight up; the drawing test relies on that when it sets the
// value to 0.5.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f; // the slider's default arc
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

// Compares red, green and blue one by one and leaves alpha out, so a caller that cares about
// transparency has to check it separately.
bool sameColour (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Records what the slider's inherited layout hands to the drawing call.
class RecordingLinearLook : public LinearSliderLookAndFeel
{
public:
    RecordingLinearLook() : LinearSliderLookAndFeel (juce::Colour (0xff42a2c8)) {}

    // Notes the arguments first, then passes them on unchanged, so one paint gives both the
    // recorded layout and the real pixels.
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minPos,
                           float maxPos, juce::Slider::SliderStyle style, juce::Slider& slider) override
    {
        area = { x, y, width, height };
        position = sliderPos;
        LinearSliderLookAndFeel::drawLinearSlider (g, x, y, width, height, sliderPos, minPos, maxPos, style, slider);
    }

    juce::Rectangle<int> area;
    // Starts at a value no case expects (they use 12 and 42), so a drawing call that never came
    // shows up as a mismatch.
    float position = -1.0f;
};

// The image starts fully transparent, so an alpha of 0 afterwards means nothing was painted there.
// The slider needs its bounds before this call, because the image takes its size from them.
juce::Image paintSlider (juce::Slider& slider)
{
    juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
    juce::Graphics g (image);
    slider.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST (RotarySliderLookAndFeel, KnobGeometryAtThePanelSizes)
{
    struct Case
    {
        int capStyle, width, height;
        float centreX, centreY, body, cap, tickOuter;
    };

    // The disc follows the shorter side: all 85 x 75 cases share one body radius, and 85 x 87 gets
    // a larger one. The cap is a fraction of the disc that depends on the style: 0.5 for style 1
    // (14.6625 / 29.325), 0.35 for style 0, 0.57 for style 2 and 1 for the unknown style 7.
    const Case cases[] = {
        { 1, 85, 75, 42.5f, 37.5f, 29.325f, 14.6625f, 36.65625f },
        { 0, 85, 75, 42.5f, 37.5f, 29.325f, 10.26375f, 36.65625f },
        { 2, 85, 87, 42.5f, 43.5f, 33.575f, 19.13775f, 40.62575f },
        { 7, 85, 75, 42.5f, 37.5f, 29.325f, 29.325f, 36.65625f }, // unknown style: a cap as big as the disc
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "cap style " << c.capStyle << ", " << c.width << " x " << c.height);
        const auto k = RotarySliderLookAndFeel::geometry (c.capStyle, 0, 0, c.width, c.height);
        EXPECT_NEAR (k.centreX, c.centreX, geometryTolerance);
        EXPECT_NEAR (k.centreY, c.centreY, geometryTolerance);
        EXPECT_NEAR (k.bodyRadius, c.body, geometryTolerance);
        EXPECT_NEAR (k.capRadius, c.cap, geometryTolerance);
        EXPECT_NEAR (k.tickOuterRadius, c.tickOuter, geometryTolerance);

        // The whole tick stands outside the disc.
        EXPECT_GT (k.tickOuterRadius - RotarySliderLookAndFeel::tickLength, k.bodyRadius);
    }

    // An origin other than zero moves the centre by the same amount: 10 + 42.5 = 52.5 and 20 +
    // 37.5 = 57.5.
    const auto moved = RotarySliderLookAndFeel::geometry (1, 10, 20, 85, 75);
    EXPECT_NEAR (moved.centreX, 52.5f, geometryTolerance);
    EXPECT_NEAR (moved.centreY, 57.5f, geometryTolerance);
}

// The pointer's angle comes from a value's proportion of the range, a tick's angle from its index.
// The two are computed separately and must agree, or the knob would point beside its marks.
TEST (RotarySliderLookAndFeel, TicksMarkEveryStepTheKnobCanTake)
{
    // (tick count, parameter minimum, maximum, step between ticks)
    struct Case
    {
        int ticks;
        double minimum, maximum, step;
    };

    // In each row (ticks - 1) * step covers the whole range, for example 16 * 1.5 = 24 from -12 to
    // 12. A row that breaks this would compare ticks with the wrong values.
    const Case cases[] = {
        { 6, 0.0, 5.0, 1.0 },     // six-way choice
        { 17, -8.0, 8.0, 1.0 },   // detune: every semitone
        { 17, -12.0, 12.0, 1.5 }, // tune: every 1.5 semitones
        { 11, 0.0, 1.0, 0.1 },    // tenths of the travel
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ticks << " ticks over " << c.minimum << " .. " << c.maximum);
        juce::Slider slider;
        // No interval is given, so values between whole numbers, such as the 1.5 steps, are not
        // snapped.
        slider.setRange (c.minimum, c.maximum);

        for (int i = 0; i < c.ticks; ++i)
        {
            const auto proportion = (float) slider.valueToProportionOfLength (c.minimum + i * c.step);
            EXPECT_NEAR (RotarySliderLookAndFeel::pointerAngle (proportion, startAngle, endAngle),
                         RotarySliderLookAndFeel::tickAngle (i, c.ticks, startAngle, endAngle), angleTolerance);
        }
    }

    EXPECT_FLOAT_EQ (RotarySliderLookAndFeel::pointerAngle (0.0f, startAngle, endAngle), startAngle);
    EXPECT_FLOAT_EQ (RotarySliderLookAndFeel::pointerAngle (1.0f, startAngle, endAngle), endAngle);
}

TEST (RotarySliderLookAndFeel, DrawsBodyCapPointerAndTicks)
{
    RotarySliderLookAndFeel look (1);
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&look);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5); // pointer straight up
    knob.setBounds (0, 0, 85, 75);

    const auto image = paintSlider (knob);
    const auto k = RotarySliderLookAndFeel::geometry (1, 0, 0, 85, 75);
    // The probes below come from this geometry, cut to whole pixels: centre (42, 37), pointer at y
    // = 15 (37.5 - 21.99), disc at x = 20, which lies between the cap radius of 14.66 and the body
    // radius of 29.33, and top tick at y = 2.
    const auto cx = (int) k.centreX, cy = (int) k.centreY;

    // Pointer half-way between the cap and the rim, straight above the centre.
    EXPECT_TRUE (sameColour (image.getPixelAt (cx, (int) (k.centreY - (k.bodyRadius + k.capRadius) / 2)),
                             juce::Colour (0xffeeeeee), 0x20));
    // The cap, between its two gradient colours.
    const auto capCentre = image.getPixelAt (cx, cy + 3);
    EXPECT_GE (capCentre.getRed(), 0x80);
    EXPECT_LE (capCentre.getRed(), 0x9a);
    // Dark disc to the left of the cap, at the height of the centre.
    EXPECT_TRUE (sameColour (image.getPixelAt (cx - 22, cy), juce::Colour (0xff222428), 0x10));
    // The top tick (tick 5 of 11) outside the disc, white.
    EXPECT_TRUE (sameColour (image.getPixelAt (cx, (int) (k.centreY - k.tickOuterRadius + 2.0f)),
                             juce::Colours::white, 0x30));
    // Nothing in the corner.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);

    knob.setLookAndFeel (nullptr);
}

TEST (LinearSliderLookAndFeel, TrackAndThumbAtTheWorkedExamples)
{
    using S = juce::Slider;

    struct Case
    {
        const char* name;
        S::SliderStyle style;
        juce::Rectangle<int> area;
        float sliderPos;
        juce::Rectangle<float> track, thumb;
    };

    // Position 12 is one end of the 30 pixel travel and 42 the other. The thumb covers less ground
    // than the position: horizontally 6.4 to 27.4, or 0.7 pixel per pixel, vertically 10.3 to
    // 26.8, or 0.55. Vertical positions grow downwards, so "on" is the smaller one. Styles that
    // are not a plain linear slider must give empty rectangles.
    const Case cases[] = {
        { "54 x 40 horizontal, off", S::LinearHorizontal, { 12, 0, 30, 40 }, 12.0f, { 6.5f, 11.1f, 40.0f, 15.0f }, { 6.4f, 11.1f, 19.5f, 15.0f } },
        { "54 x 40 horizontal, on", S::LinearHorizontal, { 12, 0, 30, 40 }, 42.0f, { 6.5f, 11.1f, 40.0f, 15.0f }, { 27.4f, 11.1f, 19.5f, 15.0f } },
        { "54 x 54 vertical, on", S::LinearVertical, { 0, 12, 54, 30 }, 12.0f, { 19.5f, 10.0f, 15.0f, 35.0f }, { 19.5f, 10.3f, 15.0f, 18.0f } },
        { "54 x 54 vertical, off", S::LinearVertical, { 0, 12, 54, 30 }, 42.0f, { 19.5f, 10.0f, 15.0f, 35.0f }, { 19.5f, 26.8f, 15.0f, 18.0f } },
        { "rotary style", S::RotaryVerticalDrag, { 0, 0, 85, 75 }, 0.5f, {}, {} },
        { "two-value style", S::TwoValueHorizontal, { 12, 0, 30, 40 }, 20.0f, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& a = c.area;
        const auto track = LinearSliderLookAndFeel::trackBounds (c.style, a.getX(), a.getY(), a.getWidth(), a.getHeight());
        const auto thumb = LinearSliderLookAndFeel::thumbBounds (c.style, a.getX(), a.getY(), a.getWidth(), a.getHeight(), c.sliderPos);

        for (const auto& [got, want] : { std::pair { track, c.track }, std::pair { thumb, c.thumb } })
        {
            EXPECT_NEAR (got.getX(), want.getX(), geometryTolerance);
            EXPECT_NEAR (got.getY(), want.getY(), geometryTolerance);
            EXPECT_NEAR (got.getWidth(), want.getWidth(), geometryTolerance);
            EXPECT_NEAR (got.getHeight(), want.getHeight(), geometryTolerance);
        }
    }
}

TEST (LinearSliderLookAndFeel, ASwitchsThumbSitsAtTheEndOfItsValue)
{
    struct Case
    {
        const char* name;
        juce::Slider::SliderStyle style;
        int width, height;
        double value;
        juce::Rectangle<int> expectedArea;
        float expectedPos;
        juce::Point<int> thumbPixel, trackPixel; // one inside the thumb, one on the bare track
    };

    // JUCE's layout leaves 12 pixels free at each end of the 54, hence a travel of 30. The probe
    // pixels swap between on and off: with the horizontal thumb at 6.4 to 25.9, x = 10 is thumb
    // and x = 42 bare track; with it at 27.4 to 46.9 it is the other way round.
    const Case cases[] = {
        { "horizontal off", juce::Slider::LinearHorizontal, 54, 40, 0.0, { 12, 0, 30, 40 }, 12.0f, { 10, 18 }, { 42, 18 } },
        { "horizontal on", juce::Slider::LinearHorizontal, 54, 40, 1.0, { 12, 0, 30, 40 }, 42.0f, { 42, 18 }, { 10, 18 } },
        { "vertical on", juce::Slider::LinearVertical, 54, 54, 1.0, { 0, 12, 54, 30 }, 12.0f, { 27, 14 }, { 27, 42 } },
        { "vertical off", juce::Slider::LinearVertical, 54, 54, 0.0, { 0, 12, 54, 30 }, 42.0f, { 27, 42 }, { 27, 14 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new recorder for each case, so an area or position left from the previous one cannot
        // satisfy the checks.
        RecordingLinearLook look;
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        // The interval of 1 leaves only the values 0 and 1, which makes the slider a switch.
        slider.setRange (0.0, 1.0, 1.0);
        slider.setValue (c.value);
        slider.setBounds (0, 0, c.width, c.height);

        const auto image = paintSlider (slider);
        EXPECT_EQ (look.area, c.expectedArea);
        EXPECT_FLOAT_EQ (look.position, c.expectedPos);
        // Exact equality works because the probes lie well inside the shapes, away from edges
        // blended with what is behind them.
        EXPECT_EQ (image.getPixelAt (c.thumbPixel.x, c.thumbPixel.y), look.getThumbColour());
        EXPECT_EQ (image.getPixelAt (c.trackPixel.x, c.trackPixel.y), juce::Colour (0xff000000));

        slider.setLookAndFeel (nullptr);
    }
}

TEST (LinearSliderLookAndFeel, DrawsNothingForOtherStyles)
{
    LinearSliderLookAndFeel look (juce::Colour (0xfff05b2c));
    juce::Image image (juce::Image::ARGB, 85, 75, true);
    juce::Graphics g (image);
    juce::Slider slider;

    // The drawing call is made directly, because a slider of these styles need not reach it with
    // these arguments.
    look.drawLinearSlider (g, 0, 0, 85, 75, 30.0f, 0.0f, 85.0f, juce::Slider::LinearBar, slider);
    look.drawLinearSlider (g, 0, 0, 85, 75, 30.0f, 0.0f, 85.0f, juce::Slider::ThreeValueVertical, slider);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}
