/*
 * Checks the editor panel against a hand-written table that says where each control sits, how it
 * looks and which parameter it drives. Three tests walk that table, fetching the slider by name
 * and the parameter by id and comparing the two; one of them also pushes values both ways. The
 * rest cover the window size, stepped knobs, the button strip, and closing and reopening the
 * editor. The processor outlives the editor, so tests may destroy the editor and go on reading
 * parameters.
 */
#include "editor/LinearSliderLookAndFeel.h"
#include "editor/RotarySliderLookAndFeel.h"
#include "editor/EditorTestSupport.h"
#include "editor/ValueText.h"

#include <set>

namespace
{
// Absolute for values at rest. After a move it is multiplied by the width of the range, so a range
// 100 wide allows 0.01.
constexpr double valueTolerance = 1.0e-4;

enum Kind { knob, hSwitch, vSwitch };

// One row of the table. Fields that do not apply to a row's kind hold fillers, which stay
// uncompared because the test branches on kind first. The order of the fields matters: k and s
// fill them by position.
struct ExpectedControl
{
    const char* name;
    Kind kind;
    const char* id;
    juce::Rectangle<int> bounds;
    int capStyle;        // knobs
    int ticks;           // knobs
    juce::uint32 thumb;  // switches
};

ExpectedControl k (const char* name, const char* id, juce::Rectangle<int> b, int capStyle, int ticks)
{
    return { name, knob, id, b, capStyle, ticks, 0 };
}

// Takes the kind as an argument, unlike k, because a switch may lie either way.
ExpectedControl s (const char* name, Kind kind, const char* id, juce::Rectangle<int> b, juce::uint32 thumb)
{
    return { name, kind, id, b, -1, 0, thumb };
}

// Alpha comes first, then red, green and blue. The comparison includes alpha: white has 0xef, 239
// of 255, so an opaque white would not match.
constexpr juce::uint32 orange = 0xfff05b2c, blue = 0xff42a2c8, grey = 0xff8e8686, white = 0xefffffff;

// Bounds are x, y, width and height within the editor at its opening size: { 237, 38, 85, 75 }
// covers x from 237 up to 322. The number of rows must equal the number of sliders on the panel,
// so a new slider needs a row here.
const std::vector<ExpectedControl> expectedControls {
    k ("octave_osc1_slider", "osc1_octave", { 237, 38, 85, 75 }, 0, 6),
    k ("waveform_osc1_slider", "osc1_waveform", { 449, 38, 85, 75 }, 0, 6),
    k ("waveform_osc2_slider", "osc2_waveform", { 449, 151, 85, 75 }, 0, 6),
    k ("octave_osc3_slider", "osc3_octave", { 237, 264, 85, 75 }, 0, 6),
    k ("detune_osc2_slider", "osc2_detune", { 345, 145, 85, 87 }, 2, 17),
    k ("octave_osc2_slider", "osc2_octave", { 237, 151, 85, 75 }, 0, 6),
    k ("detune_osc3_slider", "osc3_detune", { 345, 258, 85, 87 }, 2, 17),
    k ("waveform_osc3_slider", "osc3_waveform", { 449, 264, 85, 75 }, 0, 6),
    k ("gain_osc1_slider", "osc1_gain", { 566, 38, 85, 75 }, 1, 11),
    k ("gain_osc2_slider", "osc2_gain", { 566, 151, 85, 75 }, 1, 11),
    k ("gain_osc3_slider", "osc3_gain", { 566, 264, 85, 75 }, 1, 11),
    s ("mute_osc1_slider", hSwitch, "osc1_mute", { 656, 56, 54, 40 }, blue),
    s ("mute_osc2_slider", hSwitch, "osc2_mute", { 656, 168, 54, 40 }, blue),
    s ("mute_osc3_slider", hSwitch, "osc3_mute", { 656, 280, 54, 40 }, blue),
    s ("mute_noise_slider", hSwitch, "noise_mute", { 656, 224, 54, 40 }, blue),
    k ("gain_noise_slider", "noise_gain", { 715, 207, 85, 75 }, 1, 11),
    k ("attack_loudness_slider", "attack_loudness", { 920, 264, 85, 75 }, 1, 11),
    k ("decay_loudness_slider", "decay_loudness", { 1027, 264, 85, 75 }, 1, 11),
    k ("sustain_loudness_slider", "sustain_loudness", { 1134, 264, 85, 75 }, 1, 11),
    k ("attack_filter_slider", "attack_filter", { 920, 140, 85, 75 }, 1, 11),
    k ("decay_filter_slider", "decay_filter", { 1027, 140, 85, 75 }, 1, 11),
    k ("contour_filter_slider", "filter_contour", { 1134, 38, 85, 75 }, 1, 11),
    k ("resonance_filter_slider", "filter_resonance", { 1027, 38, 85, 75 }, 1, 11),
    k ("cutoff_rate_filter_slider", "filter_cutoff_rate", { 920, 38, 85, 75 }, 1, 11),
    k ("sustain_filter_slider", "sustain_filter", { 1134, 140, 85, 75 }, 1, 11),
    s ("filter_modulation_enabler_slider", hSwitch, "filter_modulation_enabler", { 852, 56, 54, 40 }, orange),
    k ("rate_glide_slider", "glide_rate", { 1247, 140, 85, 75 }, 1, 11),
    s ("osc_modulation_enabler_slider", hSwitch, "osc_modulation_enabler", { 170, 113, 54, 40 }, orange),
    k ("rate_lfo_slider", "lfo_rate", { 19, 38, 85, 75 }, 1, 11),
    s ("waveform_lfo_slider", hSwitch, "lfo_waveform", { 124, 56, 54, 40 }, blue),
    s ("glide_enabler_slider", hSwitch, "glide_enabler", { 1339, 160, 54, 40 }, white),
    s ("release_enabler_slider", hSwitch, "release_enabler", { 1150, 354, 54, 40 }, white),
    s ("type_noise_slider", vSwitch, "noise_type", { 805, 218, 54, 54 }, blue),
    k ("gain_vorn_slider", "gain", { 1247, 264, 85, 75 }, 1, 11),
    s ("gain_enabler_slider", hSwitch, "gain_enabler", { 1339, 284, 54, 40 }, grey),
    s ("osc3_control_enabler_slider", vSwitch, "osc3_control_enabler", { 185, 274, 40, 54 }, orange),
    k ("modulation_mix_slider", "modulation_mix", { 19, 253, 85, 75 }, 1, 11),
    s ("mod_rx_slider", hSwitch, "modRx", { 123, 290, 54, 40 }, grey),
    s ("mod_sx_slider", hSwitch, "modSx", { 123, 250, 54, 40 }, grey),
    k ("pitch_wheel_slider", "tune_wheel", { 1278, 32, 85, 87 }, 2, 17),
    k ("gain_ext_input_slider", "ext_input_gain", { 715, 94, 85, 75 }, 1, 11),
    k ("modulation_wheel_slider", "modulation_wheel", { 56, 151, 85, 75 }, 1, 11),
    s ("keyboard_control1_slider", hSwitch, "keyboard_control_1", { 852, 107, 54, 40 }, orange),
    s ("keyboard_control2_slider", hSwitch, "keyboard_control_2", { 852, 158, 54, 40 }, orange),
    s ("mute_ext_input_slider", hSwitch, "ext_input_mute", { 656, 112, 54, 40 }, blue),
};

// The last branch takes whatever is neither knob nor hSwitch, so a new kind would count as
// vertical until it gets its own case.
juce::Slider::SliderStyle styleOf (Kind kind)
{
    return kind == knob ? juce::Slider::RotaryVerticalDrag
         : kind == hSwitch ? juce::Slider::LinearHorizontal
                           : juce::Slider::LinearVertical;
}

using VornEditorLayout = EditorFixture;
} // namespace

TEST_F (VornEditorLayout, OpensAtOneHundredPercentAndAWindowsEdgeMayZoomIt)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1400);
    EXPECT_EQ (editor->getHeight(), 450);
    EXPECT_FLOAT_EQ (editor->getZoom(), 1.0f);
    EXPECT_TRUE (editor->isResizable()); // a size asked for becomes a zoom
}

TEST_F (VornEditorLayout, EveryControlInItsPlaceLookedAfterAndBoundToItsParameter)
{
    // Catches a slider that has no row, which the loop over the table could not notice. Only
    // direct children of the editor are counted.
    int sliders = 0;
    for (auto* child : editor->getChildren())
        sliders += dynamic_cast<juce::Slider*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (sliders, (int) expectedControls.size());

    for (const auto& c : expectedControls)
    {
        SCOPED_TRACE (c.name);
        auto& sl = slider (c.name);
        auto& p = parameter (c.id);

        EXPECT_EQ (sl.getBounds(), c.bounds);
        EXPECT_EQ (sl.getSliderStyle(), styleOf (c.kind));
        EXPECT_EQ (sl.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE (sl.isVisible());
        EXPECT_EQ (sl.getTitle(), p.getName (100));

        if (c.kind == knob)
        {
            auto* look = dynamic_cast<RotarySliderLookAndFeel*> (&sl.getLookAndFeel());
            // Stops the whole test, not just this row, since look is dereferenced next.
            ASSERT_NE (look, nullptr);
            EXPECT_EQ (look->getCapStyle(), c.capStyle);
            EXPECT_EQ (look->getTickCount(), c.ticks);
        }
        else
        {
            auto* look = dynamic_cast<LinearSliderLookAndFeel*> (&sl.getLookAndFeel());
            ASSERT_NE (look, nullptr);
            EXPECT_EQ (look->getThumbColour(), juce::Colour (c.thumb));
        }

        // The slider takes its range from the parameter.
        const auto& range = p.getNormalisableRange();
        EXPECT_NEAR (sl.getMinimum(), range.start, valueTolerance);
        EXPECT_NEAR (sl.getMaximum(), range.end, valueTolerance);
        EXPECT_NEAR (sl.getValue(), plain (c.id), valueTolerance);

        // Moving the control (well away from the default) moves the parameter...
        const auto away = p.getDefaultValue() < 0.5f ? 0.8 : 0.2;
        // The target is at least 0.3 of the travel from the default: a default of 0.4 goes to 0.8,
        // one of 0.5 to 0.2. The synchronous notification lets the parameter follow before it is
        // read below.
        sl.setValue (sl.proportionOfLengthToValue (away), juce::sendNotificationSync);
        // Compares with the value the slider settled on, not the one asked for, because switches
        // and choice knobs snap.
        EXPECT_NEAR (plain (c.id), sl.getValue(), valueTolerance * (range.end - range.start));
        // Without this, a slider that ignored the move would still agree with its parameter and
        // pass.
        EXPECT_NE (p.getValue(), p.getDefaultValue());

        // ...and moving the parameter moves the control.
        p.setValueNotifyingHost (0.0f);
        // Normalised 0 is the start of the range and 1 its end. The slider is read at once, with
        // no message loop run in between, so the update must arrive within the call.
        EXPECT_NEAR (sl.getValue(), range.start, valueTolerance);
        p.setValueNotifyingHost (1.0f);
        EXPECT_NEAR (sl.getValue(), range.end, valueTolerance);
    }

    // The note priority has no control on the panel.
    for (auto* child : editor->getChildren())
    {
        if (auto* sl = dynamic_cast<juce::Slider*> (child))
        {
            // Titles equal parameter names, as checked above, so a matching title would reveal a
            // control for this parameter.
            EXPECT_NE (sl->getTitle(), parameter ("stealCriterion").getName (100));
        }
    }
}

TEST_F (VornEditorLayout, SwitchesRestOnlyAtTheirEnds)
{
    for (const auto& c : expectedControls)
    {
        if (c.kind == knob)
            continue;

        SCOPED_TRACE (c.name);
        auto& sl = slider (c.name);

        // The values close in on the midpoint from both sides, so the switch must flip between
        // 0.49 and 0.51; 0.5 itself is left open. The first pair names the type for the braced
        // ones after it.
        for (const auto& [asked, expected] : { std::pair { 0.3, 0.0 }, { 0.49, 0.0 }, { 0.51, 1.0 }, { 0.8, 1.0 } })
        {
            sl.setValue (asked, juce::sendNotificationSync);
            EXPECT_EQ (sl.getValue(), expected) << "asked " << asked;
            EXPECT_EQ (plain (c.id), (float) expected);
        }
    }
}

TEST_F (VornEditorLayout, ChoiceKnobsStepThroughSixPositions)
{
    auto& octave = slider ("octave_osc2_slider");
    std::set<double> positions;

    // Tries 101 evenly spaced proportions, from 0 to 1 in steps of 0.01, far finer than the six
    // positions.
    for (int pixel = 0; pixel <= 300; pixel += 3)
    {
        octave.setValue (octave.proportionOfLengthToValue (pixel / 300.0), juce::sendNotificationSync);
        positions.insert (octave.getValue());
    }

    // The set keeps each distinct value once, so a skipped position and a stop between two
    // positions both fail.
    EXPECT_EQ (positions, (std::set<double> { 0, 1, 2, 3, 4, 5 }));
}

TEST_F (VornEditorLayout, ButtonsAlongTheBottomStrip)
{
    struct ExpectedButton
    {
        VornEditor::CommandButton which;
        const char* text;
        juce::Rectangle<int> bounds;
    };

    // Listed from right to left. Neighbours in a pair are 10 pixels apart (Load ends at 1290, Save
    // starts at 1300); 26 pixels separate the groups.
    const ExpectedButton expected[] = {
        { VornEditor::saveButton, "Save", { 1300, 413, 86, 24 } },
        { VornEditor::loadButton, "Load", { 1204, 413, 86, 24 } },
        { VornEditor::redoButton, "Redo", { 1092, 413, 86, 24 } },
        { VornEditor::undoButton, "Undo", { 996, 413, 86, 24 } },
        { VornEditor::panicButton, "Panic", { 884, 413, 86, 24 } },
    };

    int buttons = 0;
    for (auto* child : editor->getChildren())
        buttons += dynamic_cast<juce::TextButton*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (buttons, 5);

    for (const auto& b : expected)
    {
        SCOPED_TRACE (b.text);
        auto& button = editor->getButton (b.which);
        EXPECT_EQ (button.getButtonText(), b.text);
        EXPECT_EQ (button.getTitle(), b.text);
        EXPECT_EQ (button.getBounds(), b.bounds);
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff4d4d4d));
        EXPECT_TRUE (button.isVisible());
    }
}

TEST_F (VornEditorLayout, AReopenedEditorShowsTheCurrentValues)
{
    setPlain ("filter_cutoff_rate", 440.0f);
    setPlain ("osc2_mute", 1.0f);
    // Closes the old editor first. The argument of the next reset is evaluated before the old
    // object is deleted, so without this line both would briefly exist.
    editor.reset();

    editor.reset (dynamic_cast<VornEditor*> (processor.createEditor()));
    EXPECT_NEAR (slider ("cutoff_rate_filter_slider").getValue(), 440.0, 0.01);
    EXPECT_EQ (slider ("mute_osc2_slider").getValue(), 1.0);
}

TEST_F (VornEditorLayout, OpeningClosingAndDestroyingDuringADragLeaveNothingBehind)
{
    // Each pass builds the new editor before the previous one is deleted, so two are attached to
    // the same parameters for a moment.
    for (int i = 0; i < 20; ++i)
        editor.reset (dynamic_cast<VornEditor*> (processor.createEditor()));

    // Destroyed in the middle of a gesture: the parameter must not call back
    // into a slider that no longer exists.
    auto& knob = slider ("gain_osc1_slider");
    const auto before = plain ("osc1_gain");
    // The final false leaves the button held, so the gesture is still open when the editor goes.
    drag (knob, 0.0f, -60.0f, false);
    // Proves that the drag took hold; otherwise the teardown below would test nothing.
    EXPECT_NE (plain ("osc1_gain"), before);
    // The reference knob dangles from here on; only the processor may be used.
    editor.reset();

    setPlain ("osc1_gain", 0.5f);
    EXPECT_FLOAT_EQ (plain ("osc1_gain"), 0.5f);
}

TEST_F (VornEditorLayout, DraggingAControlShowsItsValueInItsUnit)
{
    // Every control speaks through the one table of units.
    for (const auto& c : expectedControls)
    {
        SCOPED_TRACE (c.name);
        auto& sl = slider (c.name);
        EXPECT_EQ (sl.getTextFromValue (sl.getValue()), ValueText::of (parameter (c.id), plain (c.id)));
    }

    setPlain ("filter_cutoff_rate", 440.0f);
    setPlain ("osc1_mute", 0.0f);
    auto& cutoff = slider ("cutoff_rate_filter_slider");
    // Fixed texts anchor the loop above, which would also pass if slider and table were wrong
    // together.
    EXPECT_EQ (cutoff.getTextFromValue (cutoff.getValue()), "440 Hz");
    EXPECT_EQ (slider ("mute_osc1_slider").getTextFromValue (0.0), "Off");

    // The pop-up appears with the drag, inside the panel (so it scales with
    // it), and goes when the knob is let go.
    drag (cutoff, 0.0f, -30.0f, false);
    auto* popup = cutoff.getCurrentPopupDisplay();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), editor.get());
    EXPECT_TRUE (popup->isVisible());
    // Both rectangles are in the editor's coordinates, as the editor is the parent. An overlap is
    // enough; the pop-up need not lie wholly inside.
    EXPECT_TRUE (editor->getLocalBounds().intersects (popup->getBounds()));

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = cutoff.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // Ends the held drag by hand: no buttons down, one click, and the last argument marks the
    // mouse as dragged.
    cutoff.mouseUp (juce::MouseEvent (source, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f,
                                      0.0f, 0.0f, 0.0f, &cutoff, &cutoff, now, at, now, 1, true));
    // Asks the slider again, since the earlier popup pointer may no longer be valid.
    EXPECT_EQ (cutoff.getCurrentPopupDisplay(), nullptr);
}
