/*
 * Paints a rotary slider as a shaded disc with a smaller cap, a pointer and a ring of ticks.
 * Drawing first turns the slider's box into a centre and radii, then paints from the back forward,
 * so each part covers what lies beneath it. Pointer and ticks share the same start and end angles,
 * which keeps them aligned. The size and angle helpers depend only on their arguments; the object
 * itself supplies just the cap style and tick count.
 */
#include "editor/RotarySliderLookAndFeel.h"

namespace
{
// The disc leaves a small margin inside the slider's box for the ticks.
constexpr float bodyMargin = 3.0f;
constexpr double bodyScale = 0.85;

const juce::Colour bodyTop { 0xff2b2d31 }, bodyBottom { 0xff18181c };
const juce::Colour bodyRimTop { 0xff4e5053 }, bodyRimBottom { 0xff0c0c10 };
const juce::Colour capTop { 0xff989191 }, capBottom { 0xff877f7f };
const juce::Colour capRimTop { 0xffb3aeae }, capRimBottom { 0xff877f7f };
const juce::Colour tickColour { 0xffffffff };
const juce::Colour pointerTop { 0xffffffff };
constexpr double pointerShade = 0.8333333; // the pointer's lower end, lit from above

// Each of red, green and blue scaled and truncated; alpha kept.
juce::Colour shaded (juce::Colour c, double factor) noexcept
{
    // The factor must stay within 0 to 1 so the product fits a byte. White at 0.8333333 gives
    // 212.49, cut to 212.
    const auto scale = [factor] (juce::uint8 channel) { return (juce::uint8) ((double) channel * factor); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
}

// The big-cap knobs pull their ticks in a little so the 17-tick ring stays
// clear of the printed scale.
double tickRadiusRatio (int capStyle) noexcept
{
    return capStyle == 2 ? 1.21 : 1.25;
}

juce::ColourGradient verticalGradient (juce::Colour top, juce::Colour bottom, float x, float topY, float bottomY)
{
    // Both ends share one x, so the colour changes with height alone; the final false makes the
    // gradient linear, not radial.
    return { top, x, topY, bottom, x, bottomY, false };
}
} // namespace

RotarySliderLookAndFeel::RotarySliderLookAndFeel (int capStyleToUse)
    : capStyle (capStyleToUse)
{
}

RotarySliderLookAndFeel::~RotarySliderLookAndFeel() = default;

double RotarySliderLookAndFeel::capRatio (int style) noexcept
{
    switch (style)
    {
        case 0:  return 0.35;
        case 1:  return 0.5;
        case 2:  return 0.57;
        // An unlisted style gets a cap as large as the disc, which leaves the pointer no length.
        default: return 1.0;
    }
}

RotarySliderLookAndFeel::Geometry RotarySliderLookAndFeel::geometry (int style, int x, int y, int width, int height) noexcept
{
    const auto halfWidth = (float) width / 2.0f;
    const auto halfHeight = (float) height / 2.0f;
    // The shorter side decides, so the disc stays round in an oblong box. A 46 by 46 box gives (23
    // - 3) * 0.85 = 17. The shorter side must exceed 6 pixels for a positive radius.
    const auto radius = (double) (juce::jmin (halfWidth, halfHeight) - bodyMargin) * bodyScale;

    Geometry g;
    g.centreX = (float) x + halfWidth;
    g.centreY = (float) y + halfHeight;
    g.bodyRadius = (float) radius;
    g.capRadius = (float) (capRatio (style) * radius);
    g.tickOuterRadius = (float) (tickRadiusRatio (style) * radius);
    return g;
}

float RotarySliderLookAndFeel::tickAngle (int index, int count, float startAngle, float endAngle) noexcept
{
    // A lone tick would otherwise divide zero by zero below.
    if (count < 2)
        return startAngle;

    return startAngle + (float) index / (float) (count - 1) * (endAngle - startAngle);
}

float RotarySliderLookAndFeel::pointerAngle (float sliderPos, float startAngle, float endAngle) noexcept
{
    return startAngle + sliderPos * (endAngle - startAngle);
}

void RotarySliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto k = geometry (capStyle, x, y, width, height);
    const auto cx = k.centreX, cy = k.centreY, R = k.bodyRadius, r = k.capRadius;

    const juce::Rectangle<float> body (cx - R, cy - R, 2.0f * R, 2.0f * R);
    const juce::Rectangle<float> cap (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setGradientFill (verticalGradient (bodyTop, bodyBottom, cx - R, cy - R, cy + R));
    g.fillEllipse (body);
    g.setGradientFill (verticalGradient (bodyRimTop, bodyRimBottom, cx - R, cy - R, cy + R));
    // The stroke is centred on the outline, so half its thickness lies outside the disc's radius.
    g.drawEllipse (body, rimThickness);

    g.setGradientFill (verticalGradient (capTop, capBottom, cx - r, cy - r, cy + r));
    g.fillEllipse (cap);
    g.setGradientFill (verticalGradient (capRimTop, capRimBottom, cx - r, cy - r, cy + r));
    g.drawEllipse (cap, rimThickness);

    // The pointer runs from the disc's edge in to the cap's edge, drawn
    // pointing up and turned into place.
    juce::Path pointer;
    pointer.addRectangle (-pointerWidth / 2.0f, -R, pointerWidth, R - r);
    // Rotation comes first, while the pivot is still the origin; moved first, the bar would swing
    // about the component's corner.
    pointer.applyTransform (juce::AffineTransform::rotation (pointerAngle (sliderPos, rotaryStartAngle, rotaryEndAngle))
                                .translated (cx, cy));
    // The gradient spans the disc, not the bar, so the pointer darkens as it turns downwards.
    g.setGradientFill (verticalGradient (pointerTop, shaded (pointerTop, pointerShade), cx - R, cy - R, cy + R));
    g.fillPath (pointer);

    g.setColour (tickColour);
    for (int i = 0; i < tickCount; ++i)
    {
        juce::Path tick;
        // Ticks grow inwards from the outer radius by a fixed length: with a disc radius of 17 and
        // cap style 1, from 21.25 to 17.25.
        tick.addRectangle (-tickWidth / 2.0f, -k.tickOuterRadius, tickWidth, tickLength);
        tick.applyTransform (juce::AffineTransform::rotation (tickAngle (i, tickCount, rotaryStartAngle, rotaryEndAngle))
                                 .translated (cx, cy));
        g.fillPath (tick);
    }
}
