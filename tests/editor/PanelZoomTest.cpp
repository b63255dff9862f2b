/*
 * Checks that zooming scales the whole panel as one picture while its layout stays at 100 %. The
 * editor sits in a parent component, and sizes on screen are measured in the parent's pixels,
 * where the zoom shows. Zoom is changed by each route the editor offers: directly, by a host's
 * scale factor, by a requested size, from the menu and by dragging the corner grip. The routes are
 * judged by getZoom(), most of them together with the resulting size or the reported changes. The
 * last test compares pictures to show that a zoomed panel is really drawn at the larger size.
 */
#include "editor/EditorTestSupport.h"
#include "editor/PanelLayout.h"
#include "editor/PanelZoom.h"
#include "support/ImageComparison.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float zoomTolerance = 1.0e-4f;
constexpr int pixelTolerance = 1; // rounding of a zoomed edge to whole pixels
constexpr double samePictureTolerance = 6.0; // mean per channel: type and edges round differently at each size

// The editor in a parent, as every wrapper holds it: what the parent sees is
// what the screen shows.
class ZoomedPanel : public EditorFixture
{
protected:
    ZoomedPanel()
    {
        // Large enough for the panel at 200 %, so no zoom is cut off by the parent.
        holder.setSize (PanelLayout::width * 2, PanelLayout::height * 2);
        holder.addAndMakeVisible (*editor);
        // Keeps each reported zoom in order, so a test can see missing and surplus reports alike.
        editor->onZoomChanged = [this] (float zoom) { reported.push_back (zoom); };
    }

    // Converts through the editor's transform. A component's own bounds would not do, because they
    // stay in 100 % pixels inside the editor.
    juce::Rectangle<int> onScreen (juce::Component& c) const { return holder.getLocalArea (&c, c.getLocalBounds()); }

    // Compares the four edges instead of position and size, so each edge may be off by one pixel
    // from rounding but errors cannot add up in the width.
    static void expectNear (juce::Rectangle<int> got, juce::Rectangle<float> want)
    {
        EXPECT_NEAR (got.getX(), want.getX(), pixelTolerance) << got.toString() << " vs " << want.toString();
        EXPECT_NEAR (got.getY(), want.getY(), pixelTolerance) << got.toString() << " vs " << want.toString();
        EXPECT_NEAR (got.getRight(), want.getRight(), pixelTolerance) << got.toString() << " vs " << want.toString();
        EXPECT_NEAR (got.getBottom(), want.getBottom(), pixelTolerance) << got.toString() << " vs " << want.toString();
    }

    // Returns a reference, so without a grip there is nothing to hand back and the test program
    // has to stop.
    ZoomCorner& corner() const
    {
        for (auto* child : editor->getChildren())
            if (auto* c = dynamic_cast<ZoomCorner*> (child))
                return *c;

        ADD_FAILURE() << "no zoom corner";
        std::abort();
    }

    juce::Component holder;
    std::vector<float> reported;
};
} // namespace

TEST_F (ZoomedPanel, DrawsThePanelAndEveryChildAsOnePicture)
{
    // A component added later, as the panel will grow, placed in 100 % pixels.
    juce::Component newcomer;
    const juce::Rectangle<int> newcomerArea { 100, 405, 300, 30 };
    editor->addAndMakeVisible (newcomer);
    newcomer.setBounds (newcomerArea);

    auto& knob = slider ("gain_vorn_slider");
    // Taken at 100 %, before the loop, as the base that each zoom multiplies.
    const auto knobArea = knob.getBounds();
    auto& save = editor->getButton (VornEditor::saveButton);
    const auto saveArea = save.getBounds();

    // The zooms follow one another without a reset, so an error that builds up would show; ending
    // on 1.0 also checks the way back. At 1.5 the newcomer's 100, 405, 300, 30 should appear as
    // 150, 607.5, 450, 45.
    for (const auto zoom : { 0.5f, 0.75f, 1.37f, 1.5f, 2.0f, 1.0f })
    {
        SCOPED_TRACE (zoom);
        editor->setZoom (zoom);
        EXPECT_NEAR (editor->getZoom(), zoom, zoomTolerance);
        EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (PanelLayout::width, PanelLayout::height))
            << "the layout stays at 100 %";

        expectNear (onScreen (*editor), juce::Rectangle<float> ((float) PanelLayout::width, (float) PanelLayout::height) * zoom);
        expectNear (onScreen (newcomer), newcomerArea.toFloat() * zoom);
        expectNear (onScreen (knob), knobArea.toFloat() * zoom);
        expectNear (onScreen (save), saveArea.toFloat() * zoom);
        EXPECT_EQ (PanelZoom::sizeAt (zoom).getWidth(), onScreen (*editor).getWidth());
    }

    // The newcomer lives on the stack and is not owned by the editor, so it is taken out before it
    // goes out of scope.
    editor->removeChildComponent (&newcomer);
}

TEST_F (ZoomedPanel, KeepsWithinFiftyToTwoHundredPercent)
{
    struct Case { const char* what; float asked, expected; };
    // The order matters: "not a number" comes right after "too large" and expects the 2.0 that row
    // left behind.
    const Case cases[] {
        { "too small", 0.1f, 0.5f },
        { "negative", -1.0f, 0.5f },
        { "too large", 5.0f, 2.0f },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), 2.0f }, // keeps the last
        { "infinite", std::numeric_limits<float>::infinity(), 2.0f },
        { "smallest", 0.5f, 0.5f },
        { "largest", 2.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor->setZoom (c.asked);
        EXPECT_FLOAT_EQ (editor->getZoom(), c.expected);
        EXPECT_EQ (onScreen (*editor).getWidth(), juce::roundToInt ((float) PanelLayout::width * c.expected));
    }
}

TEST_F (ZoomedPanel, AHostsScaleIsTheZoomAndEveryChangeIsReported)
{
    // The LV2 wrapper passes ui:scaleFactor to setScaleFactor.
    editor->setScaleFactor (1.5f);
    EXPECT_FLOAT_EQ (editor->getZoom(), 1.5f);
    EXPECT_EQ (onScreen (*editor).getWidth(), 2100);

    editor->setZoom (1.5f); // no change: nothing to report
    editor->setZoom (0.75f);
    // Three calls but two reports: the host's scale is reported like any other zoom, and asking
    // again for 1.5 is not.
    EXPECT_EQ (reported, (std::vector<float> { 1.5f, 0.75f }));
}

TEST_F (ZoomedPanel, ASizeAskedForBecomesTheZoomThatFits)
{
    // What a window's edge or a host asks, in the panel's pixels at the zoom
    // it has; the panel keeps its shape and its layout.
    struct Case { const char* what; float zoomBefore; int width, height; float expected; };
    // The expected zoom is the old one times the smaller of width / 1400 and height / 450, held
    // within 0.5 and 2. For 700 x 1000 the ratios are 0.5 and 2.22, so 0.5 wins. From 200 %, 700 x
    // 225 is half the layout both ways, and 2.0 * 0.5 = 1.0.
    const Case cases[] {
        { "half as large again", 1.0f, 2100, 675, 1.5f },
        { "wider only: the height limits", 1.0f, 2100, 450, 1.0f },
        { "taller only: the width limits", 1.0f, 700, 1000, 0.5f },
        { "from 200 % to half of it", 2.0f, 700, 225, 1.0f },
        { "tiny", 1.0f, 100, 30, 0.5f },
        { "huge", 1.0f, 9000, 9000, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor->setZoom (c.zoomBefore);
        editor->setBounds (0, 0, c.width, c.height);
        EXPECT_NEAR (editor->getZoom(), c.expected, zoomTolerance);
        // The size asked for is not kept as the editor's own size: it turns into zoom, and the
        // bounds go back to the layout's.
        EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (PanelLayout::width, PanelLayout::height));
    }

    // The framework's window asks its editor's limits before it resizes: the
    // panel's shape, from 50 to 200 % on screen.
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    for (const auto& asked : { juce::Rectangle<int> (0, 0, 5000, 600), juce::Rectangle<int> (0, 0, 300, 600) })
    {
        // checkBounds changes the rectangle in place, so it works on a copy.
        auto bounds = asked;
        // The last four flags name the edges being pulled, here bottom and right. One request is
        // wider than the 2800 allowed and the other narrower than 700, so both limits are tried
        // along with the shape.
        limits->checkBounds (bounds, { 0, 0, 1400, 450 }, {}, false, false, true, true);
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 1400.0 / 450.0, 0.01) << bounds.toString();
        EXPECT_GE (bounds.getWidth(), 700);
        EXPECT_LE (bounds.getWidth(), 2800);
    }
}

TEST_F (ZoomedPanel, TheMenuOffersTheStepsAndTicksTheCurrentOne)
{
    editor->setZoom (1.25f);

    std::vector<int> items, ticked;
    const auto menu = editor->zoomMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Items with ID 0 cannot be chosen, such as separators and headings; the real steps use
        // their percentage as ID.
        if (item.itemID == 0)
            continue;

        items.push_back (item.itemID);
        if (item.isTicked)
            ticked.push_back (item.itemID);
        EXPECT_EQ (item.text, juce::String (item.itemID) + " %");
    }

    EXPECT_EQ (items, (std::vector<int> { 50, 75, 100, 125, 150, 175, 200 }));
    EXPECT_EQ (ticked, (std::vector<int> { 125 }));

    for (const auto item : items)
    {
        editor->chooseZoomMenuItem (item);
        EXPECT_FLOAT_EQ (editor->getZoom(), (float) item / 100.0f);
    }

    // The loop ended on 200 %. JUCE reports a dismissed menu as 0, and neither that nor an ID the
    // menu does not offer may change the zoom.
    editor->chooseZoomMenuItem (0); // dismissed
    editor->chooseZoomMenuItem (1000);
    EXPECT_FLOAT_EQ (editor->getZoom(), 2.0f);
}

TEST_F (ZoomedPanel, DraggingTheCornerGripZoomsWithTheCornerUnderThePointer)
{
    struct Case { const char* what; float zoomBefore; juce::Point<float> moved; float expected; };
    // The movement is projected onto the panel's diagonal: the zoom changes by (dx * 1400 + dy *
    // 450) / (1400² + 450²). For (140, 45) that is 216250 / 2162500 = 0.1, giving 1.1. Moving only
    // right by 350 gives about 0.227, and the far drags stop at the limits.
    const Case cases[] {
        { "down and right", 1.0f, { 140.0f, 45.0f }, 1.1f },
        { "right only", 1.0f, { 350.0f, 0.0f }, 1.0f + 350.0f * 1400.0f / (1400.0f * 1400.0f + 450.0f * 450.0f) },
        { "up and left, from 150 %", 1.5f, { -700.0f, -225.0f }, 1.0f },
        { "far out", 1.0f, { 4000.0f, 4000.0f }, 2.0f },
        { "far in", 1.0f, { -4000.0f, -4000.0f }, 0.5f },
    };

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor->setZoom (c.zoomBefore);
        auto& grip = corner();

        // Events carry positions in the grip's own pixels, which change as
        // the panel zooms: make each from the screen position wanted.
        const auto pressAt = grip.localPointToGlobal (grip.getLocalBounds().getCentre().toFloat());
        auto event = [&] (juce::Point<float> screen, bool dragged)
        {
            // Converted when each event is made, because the first drag step already moves and
            // scales the grip. A local position worked out earlier would stand for another place
            // on screen.
            const auto local = grip.getLocalPoint (nullptr, screen);
            return juce::MouseEvent (source, local, left, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &grip, &grip, now, grip.getLocalPoint (nullptr, pressAt), now, 1, dragged);
        };

        grip.mouseDown (event (pressAt, false));
        // Stopping half-way shows that the zoom is worked out from the press: the first row goes
        // to 1.05 and then 1.1, not 1.15.
        grip.mouseDrag (event (pressAt + c.moved * 0.5f, true));
        grip.mouseDrag (event (pressAt + c.moved, true));
        // Checked before the button is let go, so the zoom has to follow the pointer during the
        // drag.
        EXPECT_NEAR (editor->getZoom(), c.expected, 0.002f);
        grip.mouseUp (event (pressAt + c.moved, true));
    }
}

TEST_F (ZoomedPanel, IsPaintedAtTheZoomNotStretched)
{
    const auto atHundred = editor->createComponentSnapshot (editor->getLocalBounds());

    editor->setZoom (2.0f);
    // The parent measures 2800 x 900, exactly the panel at 200 %, so its snapshot holds the panel
    // and no margin.
    const auto onScreenPicture = holder.createComponentSnapshot (holder.getLocalBounds());
    ASSERT_EQ (onScreenPicture.getWidth(), 2800);
    ASSERT_EQ (onScreenPicture.getHeight(), 900);

    // The same panel: averaged down, it is the 100 % picture.
    EXPECT_LT (ImageComparison::meanDifference (ImageComparison::shrunkBy (onScreenPicture, 2), atHundred),
               samePictureTolerance);

    // Drawn at 200 %, every line and letter at that size: much nearer the
    // panel painted directly at twice the size than the 100 % picture stretched.
    const auto paintedLarge = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    // What the screen would show if the panel were drawn once at 100 % and enlarged; it serves as
    // the picture to stay away from.
    const auto stretched = atHundred.rescaled (2800, 900, juce::Graphics::highResamplingQuality);
    const auto fromPainted = ImageComparison::meanDifference (onScreenPicture.convertedToFormat (juce::Image::RGB),
                                                              paintedLarge.convertedToFormat (juce::Image::RGB));
    const auto fromStretched = ImageComparison::meanDifference (onScreenPicture.convertedToFormat (juce::Image::RGB),
                                                                stretched.convertedToFormat (juce::Image::RGB));
    // A relative limit: the picture on screen must be more than three times closer to the large
    // painting than to the stretched one, which leaves room for small rendering differences.
    EXPECT_LT (fromPainted * 3.0, fromStretched) << fromPainted << " vs " << fromStretched;
}
