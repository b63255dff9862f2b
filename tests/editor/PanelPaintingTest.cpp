/*
 * Paints the editor into images and checks the fixed picture behind the controls: colours at
 * chosen points, lettering, and independence from parameter values. Snapshots include the child
 * components, while painting the panel alone leaves them out. The last test draws nothing and
 * checks the layout tables themselves.
 */
#include "editor/EditorTestSupport.h"
#include "editor/PanelLayout.h"

namespace
{
constexpr int gradientTolerance = 2; // per channel, for rounding inside the gradient renderer

// The pixel must also be fully opaque, so a colour that matches but is see-through does not pass.
bool near (juce::Colour got, juce::Colour want, int tolerance)
{
    return std::abs (got.getRed() - want.getRed()) <= tolerance
        && std::abs (got.getGreen() - want.getGreen()) <= tolerance
        && std::abs (got.getBlue() - want.getBlue()) <= tolerance
        && got.getAlpha() == 0xff;
}

// Calls the editor's own paint directly, so knobs and buttons, which do move with the parameters,
// are not in the image.
juce::Image paintPanelOnly (VornEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paint (g);
    return image;
}

using PanelPainting = EditorFixture;
} // namespace

TEST_F (PanelPainting, SnapshotShowsPanelSeparatorAndStrip)
{
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (snapshot.getWidth(), 1400);
    ASSERT_EQ (snapshot.getHeight(), 450);

    struct Probe
    {
        const char* where;
        int x, y;
        juce::Colour expected;
    };

    const juce::Colour white { 0xffffffff };
    // The gradient runs over 168 rows from y = 64. At y = 148 that gives 84 / 168 = 0.5, an even
    // mix of the two colours.
    const auto panelMiddle = juce::Colour (0xff4a4040).interpolatedWith (juce::Colour (0xff423232), (148.0f - 64.0f) / 168.0f);
    const Probe probes[] = {
        { "separator, left", 100, 400, white },
        { "separator, under the buttons", 1000, 400, white },
        { "separator, right edge", 1399, 400, white },
        { "panel above the gradient", 760, 30, juce::Colour (0xff4a4040) },
        { "panel half-way down the gradient", 830, 148, panelMiddle },
        { "panel below the gradient", 760, 300, juce::Colour (0xff423232) },
        { "strip, bottom row", 600, 449, juce::Colour (0xff0e0e0e) },
        { "strip, near the top", 600, 405, juce::Colour (0xff202020) },
        { "section line", 550, 200, white },
        { "detune centre mark", 387, 140, white },
    };

    for (const auto& p : probes)
        EXPECT_TRUE (near (snapshot.getPixelAt (p.x, p.y), p.expected, gradientTolerance))
            << p.where << ": " << snapshot.getPixelAt (p.x, p.y).toDisplayString (true);

    // Every pixel is painted opaque.
    for (int y = 0; y < snapshot.getHeight(); y += 7)
        for (int x = 0; x < snapshot.getWidth(); x += 7)
            ASSERT_EQ (snapshot.getPixelAt (x, y).getAlpha(), 0xff) << x << ", " << y;
}

TEST_F (PanelPainting, HeadingsAreWhiteLettersOnThePanel)
{
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());

    // Counts nearly white pixels in an area. The limits below are low enough to allow for
    // differences in font rendering, yet bare panel has to give exactly 0.
    auto whitePixelsIn = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += near (snapshot.getPixelAt (x, y), juce::Colours::white, 8) ? 1 : 0;
        return count;
    };

    EXPECT_GT (whitePixelsIn ({ 675, 356, 72, 24 }), 40);   // "MIXER"
    EXPECT_GT (whitePixelsIn ({ 14, 356, 171, 24 }), 100);  // "CONTROLLERS"
    EXPECT_GT (whitePixelsIn ({ 8, 405, 184, 26 }), 40);    // the product name
    EXPECT_GT (whitePixelsIn ({ 463, 111, 11, 9 }), 5);     // oscillator 1's triangle glyph
    EXPECT_EQ (whitePixelsIn ({ 750, 10, 40, 40 }), 0);     // bare panel
}

TEST_F (PanelPainting, NothingPaintedDependsOnParameterValues)
{
    const auto before = paintPanelOnly (*editor);

    // Sends each parameter a new value between 0.5 and 1: 0 becomes 1, 0.5 becomes 0.75 and 1
    // becomes 0.5. Only 2/3 would map to itself.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (1.0f - p->getValue() * 0.5f);

    const auto after = paintPanelOnly (*editor);

    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            ASSERT_EQ (before.getPixelAt (x, y), after.getPixelAt (x, y)) << x << ", " << y;
}

TEST (PanelLayout, EveryTextLiesInsideThePanel)
{
    const juce::Rectangle<int> panel (0, 0, PanelLayout::width, PanelLayout::height);

    for (const auto& t : PanelLayout::texts())
        EXPECT_TRUE (panel.contains (t.area)) << t.text << " at " << t.area.toString();

    size_t segments = 0;
    for (const auto& line : PanelLayout::glyphPolylines())
    {
        // A line of n points has n - 1 segments. The size is unsigned, so this counts on no line
        // being empty.
        segments += line.size() - 1;
        for (const auto& p : line)
            EXPECT_TRUE (panel.toFloat().contains (p));
    }
    EXPECT_EQ (segments, (size_t) PanelLayout::numGlyphSegments);
}
