/*
 * Drives the editor and its processor together through MIDI controllers, the rate of play and the
 * computer keyboard, and checks what the knobs, menus and synthesiser show afterwards. Tests act
 * on the editor first, by a menu choice or a key, and then call play(), which runs an audio block
 * so that pending notes and controller moves take effect. Controls are addressed by their index in
 * PanelLayout::controls, which controlOf() finds from a parameter ID. The keyboard tests share the
 * held set, which stands in for the physical keys and must change before the editor is told that
 * anything happened.
 */
#include "editor/EditorTestSupport.h"

#include <set>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

class PanelMidi : public EditorFixture
{
protected:
    PanelMidi()
    {
        // Blocks are processed by hand in these tests, so the processor has to be prepared before
        // the first play().
        processor.prepareToPlay (sampleRate, blockSize);
        // The keyboard asks this query which keys are down, so the tests decide that through held
        // and no real key matters.
        editor->getComputerKeyboard().setKeyQuery ([this] (int keyCode) { return held.count (keyCode) > 0; });
    }

    // Gives the index that controllerMenu() and chooseControllerMenuItem() expect. An unknown ID
    // records a failure and returns 0, so the test carries on with the first control instead of
    // reading out of range.
    static int controlOf (const char* parameterID)
    {
        for (size_t i = 0; i < PanelLayout::controls.size(); ++i)
            if (juce::String (ParameterTable::idOf (PanelLayout::controls[i].parameter)) == parameterID)
                return (int) i;

        ADD_FAILURE() << "no control for " << parameterID;
        return 0;
    }

    // The menu's heading, and whether its Forget item can be chosen.
    juce::String menuHeading (int control) const
    {
        // The menu stays in a local because the iterator walks it in place; a temporary would be
        // gone before the first next(). An empty menu gives an empty heading.
        const auto menu = editor->controllerMenu (control);
        juce::PopupMenu::MenuItemIterator items (menu);
        return items.next() ? items.getItem().text : juce::String();
    }

    bool canForget (int control) const
    {
        const auto menu = editor->controllerMenu (control);
        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
            if (items.getItem().itemID == VornEditor::forgetItem)
                return items.getItem().isEnabled;
        // A menu without a Forget item counts the same as one where it is greyed out.
        return false;
    }

    // One audio block with the messages, then the hand-over the processor's timer makes.
    void play (std::vector<juce::MidiMessage> messages = {})
    {
        juce::MidiBuffer midi;
        // All messages land on sample 0, so they keep the order they were passed in and the whole
        // block follows them.
        for (const auto& m : messages)
            midi.addEvent (m, 0);

        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        processor.processBlock (buffer, midi);
        // Called directly so that controller moves have reached the parameters and knobs when
        // play() returns, without waiting for a timer.
        processor.handOverControllerMoves();
    }

    void press (int key)
    {
        // The key goes into held before the callbacks, since the query may be asked during either
        // of them. The block at the end carries the new note to the synthesiser.
        held.insert (key);
        editor->keyPressed (juce::KeyPress (key));
        editor->keyStateChanged (true);
        play();
    }

    void release (int key)
    {
        // A release has no key of its own in the callback: keyStateChanged() only says that
        // something changed, and the query then has to report this key as up.
        held.erase (key);
        editor->keyStateChanged (false);
        play();
    }

    int sounding() { return processor.getSynthesiser().getCurrentNote(); }
    std::vector<int> heldNotes() { return processor.getSynthesiser().getHeldNotes(); }

    // A set, so pressing a key that is already down leaves a single entry and one release clears
    // it.
    std::set<int> held;
};
} // namespace

TEST_F (PanelMidi, LearningAndForgettingThroughTheMenu)
{
    const auto oscGain = controlOf ("osc1_gain");
    const auto cutoff = controlOf ("filter_cutoff_rate");
    EXPECT_EQ (menuHeading (oscGain), "No MIDI controller");
    EXPECT_FALSE (canForget (oscGain));
    // The cutoff starts out bound to controller 74 and the oscillator gain to nothing, so both
    // states of the menu are seen before anything is learnt.
    EXPECT_EQ (menuHeading (cutoff), "MIDI controller 74");
    EXPECT_TRUE (canForget (cutoff));

    editor->chooseControllerMenuItem (oscGain, VornEditor::learnItem);
    EXPECT_EQ (menuHeading (oscGain), "Move a MIDI controller...");

    // Learnt on channel 3 but moved on channel 1 below: the binding goes by controller number, not
    // by the channel it was learnt on.
    play ({ juce::MidiMessage::controllerEvent (3, 22, 0) });
    EXPECT_EQ (menuHeading (oscGain), "MIDI controller 22");

    // The knob follows the controller, as it follows a host.
    auto& knob = slider ("gain_osc1_slider");
    play ({ juce::MidiMessage::controllerEvent (1, 22, 127) });
    EXPECT_EQ (knob.getValue(), 1.0);
    play ({ juce::MidiMessage::controllerEvent (1, 74, 0) });
    EXPECT_NEAR (slider ("cutoff_rate_filter_slider").getValue(), 10.0, 1.0e-3);

    editor->chooseControllerMenuItem (oscGain, VornEditor::forgetItem);
    EXPECT_EQ (menuHeading (oscGain), "No MIDI controller");
    // Value 0 would pull a bound knob away from 1.0, so a knob that stays there shows the binding
    // is gone.
    play ({ juce::MidiMessage::controllerEvent (1, 22, 0) });
    EXPECT_EQ (knob.getValue(), 1.0);

    // Learning can be called off, and a switch learns like a knob.
    editor->chooseControllerMenuItem (oscGain, VornEditor::learnItem);
    editor->chooseControllerMenuItem (oscGain, VornEditor::cancelLearningItem);
    const auto glide = controlOf ("glide_enabler");
    editor->chooseControllerMenuItem (glide, VornEditor::learnItem);
    // Only the glide switch is still learning here. Had the cancelled request survived, controller
    // 23 could have gone to the gain instead.
    play ({ juce::MidiMessage::controllerEvent (1, 23, 0) });
    EXPECT_EQ (menuHeading (oscGain), "No MIDI controller");
    EXPECT_EQ (menuHeading (glide), "MIDI controller 23");
    EXPECT_EQ (menuHeading (controlOf ("glide_rate")), "MIDI controller 5");

    // Reset is chosen on the gain's menu yet puts the glide switch back to controller 65: it acts
    // on all bindings, not on the control whose menu was opened.
    editor->chooseControllerMenuItem (oscGain, VornEditor::resetItem);
    EXPECT_EQ (menuHeading (glide), "MIDI controller 65");
    EXPECT_TRUE (processor.getControllerBindings().areDefaults());
}

TEST_F (PanelMidi, TheContextGestureAsksForTheMenuWithoutTurningTheKnob)
{
    // The menu itself needs a window manager; the test sees the request for it.
    auto* knob = dynamic_cast<PanelSlider*> (&slider ("cutoff_rate_filter_slider"));
    ASSERT_NE (knob, nullptr);
    int menusAskedFor = 0;
    // Replaces the panel's own handler, so the request is counted and no menu opens.
    knob->onContextMenu = [&] { ++menusAskedFor; };

    const auto before = knob->getValue();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 knob, knob, now, centre, now, 1, false);
    };

    // A drag first, so the slider has a drag of its own to remember.
    drag (*knob, 0.0f, -10.0f);
    const auto afterDrag = knob->getValue();
    // Proves that a left drag of 10 pixels does turn this knob; without it, the unchanged value at
    // the end would say nothing.
    EXPECT_NE (afterDrag, before);

    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    knob->mouseDown (event (centre, right));
    // The right button travels 60 pixels, six times the earlier drag, so a knob that took this for
    // a turn would show it clearly.
    knob->mouseDrag (event (centre.translated (0.0f, -60.0f), right));
    knob->mouseUp (event (centre.translated (0.0f, -60.0f), right));

    EXPECT_EQ (menusAskedFor, 1);
    EXPECT_EQ (knob->getValue(), afterDrag);
}

TEST_F (PanelMidi, PresetsLoadedThroughThePanelKeepTheBindings)
{
    // The bindings differ from the defaults while the preset is saved and are reset before it is
    // loaded. If loading brought bindings along, areDefaults() would turn false.
    editor->chooseControllerMenuItem (controlOf ("filter_cutoff_rate"), VornEditor::forgetItem);
    const auto preset = juce::File::createTempFile (".xml");
    ASSERT_TRUE (editor->savePresetTo (preset));

    editor->chooseControllerMenuItem (0, VornEditor::resetItem);
    editor->loadPresetFrom (preset);
    EXPECT_TRUE (processor.getControllerBindings().areDefaults());

    // So does a host loading the same bytes: they say they are a preset.
    juce::MemoryBlock block;
    preset.loadFileAsData (block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (processor.getControllerBindings().areDefaults());
    preset.deleteFile();
}

//==============================================================================
TEST_F (PanelMidi, LetterKeysPlayLikeAKeyboard)
{
    struct Case { int key; int note; };
    const Case cases[] { { 'a', 60 }, { 'w', 61 }, { 's', 62 }, { 'd', 64 }, { 'f', 65 }, { 'h', 69 },
                         { 'j', 71 }, { 'k', 72 }, { 'l', 74 }, { ';', 76 }, { '\'', 77 } };

    for (const auto& c : cases)
    {
        // The trace prints the key as its character code, so a failure on 'a' reads 97.
        SCOPED_TRACE (c.key);
        press (c.key);
        EXPECT_EQ (sounding(), c.note);
        release (c.key);
        EXPECT_TRUE (heldNotes().empty());
    }
}

TEST_F (PanelMidi, HeldKeysFollowNotePriority)
{
    press ('a');
    press ('k');
    // 72 is both the newest and the highest held note, so this holds under either of those
    // priorities.
    EXPECT_EQ (sounding(), 72);
    EXPECT_EQ (heldNotes(), (std::vector<int> { 60, 72 }));
    EXPECT_NEAR (processor.getSynthesiser().getLastVelocity(), VornAudioProcessor::keyboardVelocity / 127.0f, 1.0e-6f);

    release ('k');
    EXPECT_EQ (sounding(), 60); // the held key sounds again, as with a MIDI keyboard

    // Auto-repeat sends more presses but no new note.
    editor->keyPressed (juce::KeyPress ('a'));
    editor->keyStateChanged (true);
    play();
    EXPECT_EQ (heldNotes(), (std::vector<int> { 60 }));

    // Keys let go while the panel had no focus are released when it loses it.
    editor->focusLost (juce::Component::focusChangedByMouseClick);
    // 'a' is still in held, so the query would report it as down; the note ends because focus was
    // lost. The block is needed for that to reach the synthesiser.
    play();
    EXPECT_TRUE (heldNotes().empty());
}

TEST_F (PanelMidi, OctaveKeysShiftTheRangeWithinMidi)
{
    auto& keyboard = editor->getComputerKeyboard();

    // The octave moves from 60 to 72 while 'a' is down. Its release must still end note 60, or
    // that note would be left hanging.
    press ('a');
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('x')));
    EXPECT_EQ (keyboard.getLowestNote(), 72);
    release ('a'); // stops the note it started, not one an octave up
    EXPECT_TRUE (heldNotes().empty());

    press ('a');
    EXPECT_EQ (sounding(), 72);
    release ('a');

    // Twenty octaves are 240 semitones, more than the 128 MIDI notes, so the limit is reached from
    // any starting point, here and on the way down.
    for (int i = 0; i < 20; ++i)
        editor->keyPressed (juce::KeyPress ('X')); // shifted letters count as well
    EXPECT_EQ (keyboard.getLowestNote(), ComputerKeyboard::highestLowestNote);

    for (int i = 0; i < 20; ++i)
        editor->keyPressed (juce::KeyPress ('z'));
    EXPECT_EQ (keyboard.getLowestNote(), ComputerKeyboard::lowestLowestNote);

    // Other keys and shortcuts are left to the application.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('q')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0)));
    // 'a' plays a note on its own, but with Ctrl held it must be passed on.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('s')));
}
