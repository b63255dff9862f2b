#include "editor/ZoomCorner.h"

#include "editor/PanelLayout.h"

namespace
{
constexpr int gripLines = 3;
constexpr float gripThickness = 1.0f;
const juce::Colour gripColour { 0x99ffffff };
} // namespace

ZoomCorner::ZoomCorner (std::function<float()> current, std::function<void (float)> set, std::function<void()> menu)
    : currentZoom (std::move (current)), setZoom (std::move (set)), showMenu (std::move (menu))
{
    setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    setTitle ("Zoom");
    setHelpText ("Drag to zoom the panel; click for the zoom menu");
}

void ZoomCorner::paint (juce::Graphics& g)
{
    // Three short diagonals, the usual sign of a corner that can be dragged.
    g.setColour (gripColour);
    const auto size = (float) juce::jmin (getWidth(), getHeight());

    for (int i = 1; i <= gripLines; ++i)
    {
        const auto inset = size * (float) i / (float) (gripLines + 1);
        g.drawLine (size - inset, size, size, size - inset, gripThickness);
    }
}

float ZoomCorner::zoomForCornerAt (juce::Point<float> pointer) noexcept
{
    // The corner moves along the panel's diagonal: take the point on it
    // nearest the pointer.
    const auto w = (float) PanelLayout::width, h = (float) PanelLayout::height;
    return (pointer.x * w + pointer.y * h) / (w * w + h * h);
}

void ZoomCorner::mouseDown (const juce::MouseEvent& e)
{
    zoomAtPress = currentZoom();
    pressOnScreen = e.getScreenPosition().toFloat();
}

void ZoomCorner::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;

    // Screen positions, not the grip's own: the grip moves and scales as the
    // panel zooms under the pointer. The corner moves as far as the pointer
    // has, so it does not jump to where the grip was taken.
    const auto moved = e.getScreenPosition().toFloat() - pressOnScreen;
    const auto corner = juce::Point<float> ((float) PanelLayout::width, (float) PanelLayout::height) * zoomAtPress + moved;
    setZoom (zoomForCornerAt (corner));
}

void ZoomCorner::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown())
        showMenu();
}
