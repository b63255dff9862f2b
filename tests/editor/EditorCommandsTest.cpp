/*
 * Checks the editor's commands end to end: saving and loading presets, undo and redo, keyboard
 * shortcuts and panic. The tests act through the editor's buttons, controls and save and load
 * calls, then read the outcome from the processor, the files on disk and the controls themselves.
 * Time matters, because a gesture reaches the parameter tree on a timer, so a test that needs two
 * separate undo steps has to let the message loop run between them. Files go to a scratch folder
 * held by the fixture, and several tests count its entries to find leftovers.
 */
#include "editor/EditorTestSupport.h"
#include "support/ScratchFolder.h"

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
// Used as an absolute margin for small values and as a fraction for large ones: a cutoff of 1000
// is allowed to be off by 1 where it is multiplied by the value.
constexpr float valueTolerance = 1.0e-3f;

// Lowers this process's file-size limit to nothing for its lifetime: every
// write fails, even for root. SIGXFSZ would otherwise end the process.
class NoFileGrowth
{
public:
    // The signal is ignored before the limit drops and its handler comes back only after the limit
    // is restored, so the process is never at a zero limit with the default, fatal action in
    // place.
    NoFileGrowth()
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit none = saved;
        // Only the soft limit changes. An unprivileged process may raise that again up to the hard
        // limit, but could not undo a lowered hard limit.
        none.rlim_cur = 0;
        setrlimit (RLIMIT_FSIZE, &none);
    }

    ~NoFileGrowth()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};

class EditorCommands : public EditorFixture
{
protected:
    juce::String stateText()
    {
        // copyState() first flushes pending parameter values into the tree, so the text is current
        // without waiting for the tree's timer.
        return processor.getParameterTree().copyState().toXmlString();
    }

    juce::MemoryBlock stateBlock()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Moves every parameter away from where it is.
    void moveEveryParameter (float normalised)
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (normalised);
    }

    // Values are in plain units and in the order of getParameters(). A parameter that is not
    // ranged is left out, which would shift the later positions against a list of IDs.
    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
        return values;
    }

    // A hand rests between two gestures; the parameter tree catches up with
    // the controls on its own timer meanwhile.
    static void pause()
    {
        // Blocks here but keeps delivering messages, so timers fire during the wait; a plain sleep
        // on this thread would hold them back.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pauseBetweenGesturesMs);
    }

    // JUCE's parameter tree slows its timer to at most 500 ms while nothing changes, so 600 ms
    // leaves room for a tick even after a quiet spell.
    static constexpr int pauseBetweenGesturesMs = 600;

    // GoogleTest builds a new fixture for each test. The tests that count files rely on this
    // folder starting out empty.
    ScratchFolder scratch { "tavrix-editor-test" };
};
} // namespace

TEST_F (EditorCommands, SaveThenLoadRestoresTheSoundAndLeavesThePlayersSetup)
{
    moveEveryParameter (0.7f);
    const auto saved = allValues();
    const auto file = scratch.folder.getChildFile ("bright.xml");

    ASSERT_TRUE (editor->savePresetTo (file));
    EXPECT_EQ (processor.getDocumentsFolder(), scratch.folder);

    // Differs from the saved 0.7, so a parameter the load fails to restore shows up. The values
    // read next are also what the player's setup must still hold afterwards.
    moveEveryParameter (0.2f);
    const auto setupMeanwhile = allValues();
    const auto elsewhere = scratch.folder.getChildFile ("sub");
    elsewhere.createDirectory();
    // Points the folder away from where the save left it; otherwise the check after the load would
    // pass even if loading never touched it.
    processor.setDocumentsFolder (elsewhere);

    editor->loadPresetFrom (file);
    EXPECT_EQ (processor.getDocumentsFolder(), scratch.folder);

    const auto loaded = allValues();
    const auto ids = processor.parameterIds();
    ASSERT_EQ (loaded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
    {
        // Position i must mean the same parameter in both value lists and in the IDs. Setup
        // parameters are expected to keep the value from just before the load, the others the
        // saved one.
        const auto wanted = ParameterLayout::isPlayerSetup (ids[(int) i]) ? setupMeanwhile[i] : saved[i];
        // The margin is relative plus absolute: a wanted value of 1000 may be off by 1.001, and a
        // wanted 0 still gets 0.001.
        EXPECT_NEAR (loaded[i], wanted, valueTolerance * std::abs (wanted) + valueTolerance) << ids[(int) i];
    }

    // The controls follow the load.
    EXPECT_NEAR (slider ("gain_osc1_slider").getValue(), plain ("osc1_gain"), valueTolerance);
}

TEST_F (EditorCommands, SavingOverAPresetLeavesExactlyOneStateBlock)
{
    // The text is 24 characters repeated 1000 times, 24,000 bytes. If a shorter preset were
    // written over it in place, the old tail would remain and the byte comparison below would
    // fail.
    const auto file = scratch.folder.getChildFile ("old.xml");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("an older, longer preset ", 1000)));

    setPlain ("filter_cutoff_rate", 500.0f);
    ASSERT_TRUE (editor->savePresetTo (file));

    juce::MemoryBlock content, preset;
    ASSERT_TRUE (file.loadFileAsData (content));
    // The name passed in matches the file's name without its extension, and no parameter changes
    // after the save, so the two blocks can be compared byte for byte.
    processor.getPresetInformation (preset, "old");
    EXPECT_EQ (content, preset);
    EXPECT_NE (VornAudioProcessor::parseStateBlock (content.getData(), (int) content.getSize()), nullptr);

    // Nothing left beside it.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counts hidden entries too, so a temporary file with a leading dot would be noticed.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (EditorCommands, AFailedSaveKeepsTheOldPreset)
{
    const auto file = scratch.folder.getChildFile ("keep.xml");
    setPlain ("osc2_detune", 3.0f);
    ASSERT_TRUE (editor->savePresetTo (file));
    juce::MemoryBlock original;
    ASSERT_TRUE (file.loadFileAsData (original));

    // Changes the sound first, so that a save which did get through would alter the file's bytes.
    setPlain ("osc2_detune", -5.0f);
    {
        // The limit covers the whole process, so the inner block keeps it to the save alone.
        // Reading the file back does not depend on it.
        NoFileGrowth diskFull;
        EXPECT_FALSE (editor->savePresetTo (file));
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, original);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "temporary file left behind";

    // A folder that has gone away: nothing is written anywhere.
    const auto gone = scratch.folder.getChildFile ("gone");
    // The parent folder is never created, so the save has to report failure and must not create
    // the folder on its own.
    EXPECT_FALSE (editor->savePresetTo (gone.getChildFile ("preset.xml")));
    EXPECT_FALSE (gone.exists());
}

TEST_F (EditorCommands, LoadingAnythingButAPresetChangesNothing)
{
    moveEveryParameter (0.4f);
    const auto before = stateText();

    // Carries JUCE's genuine binary header around well-formed XML, so only the root element's name
    // tells it from a preset.
    auto stateOfAnotherTree = [this]
    {
        juce::MemoryBlock block;
        juce::XmlElement other ("SomeOtherSynth");
        other.setAttribute ("gain", 1.0);
        juce::AudioProcessor::copyXmlToBinary (other, block);
        return block;
    }();

    auto truncated = stateBlock();
    // Shrinking keeps the leading bytes, so the block still begins as a real one and breaks off
    // part way.
    truncated.setSize (truncated.getSize() / 2);

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };

    const juce::String bareXml = processor.getParameterTree().copyState().toXmlString();
    const Case cases[] = {
        { "empty file", {} },
        { "bare XML without the header", juce::MemoryBlock (bareXml.toRawUTF8(), bareXml.getNumBytesAsUTF8()) },
        { "another program's state", stateOfAnotherTree },
        { "half a state block", truncated },
        { "noise", juce::MemoryBlock ("\x01\x02garbage\xff\xfe", 11) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.folder.getChildFile ("not-a-preset.xml");
        // The second condition lets the empty case through whatever replaceWithData() reports for
        // zero bytes.
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()) || c.content.isEmpty());
        editor->loadPresetFrom (file);
        EXPECT_EQ (stateText(), before);
    }

    editor->loadPresetFrom (scratch.folder.getChildFile ("missing.xml"));
    EXPECT_EQ (stateText(), before);
}

TEST_F (EditorCommands, UndoAndRedoStepThroughGestures)
{
    auto& knob = slider ("cutoff_rate_filter_slider");
    const auto start = plain ("filter_cutoff_rate");

    drag (knob, 0.0f, -50.0f);
    // Lets the tree take in the first drag, so that the second becomes an undo step of its own.
    pause();
    const auto afterFirst = plain ("filter_cutoff_rate");
    ASSERT_GT (afterFirst, start);

    drag (knob, 0.0f, -40.0f); // Undo follows at once: the editor must not lose this gesture
    const auto afterSecond = plain ("filter_cutoff_rate");
    ASSERT_GT (afterSecond, afterFirst);

    click (editor->getButton (VornEditor::undoButton));
    EXPECT_NEAR (plain ("filter_cutoff_rate"), afterFirst, valueTolerance);
    EXPECT_NEAR (knob.getValue(), afterFirst, valueTolerance);

    click (editor->getButton (VornEditor::undoButton));
    EXPECT_NEAR (plain ("filter_cutoff_rate"), start, valueTolerance);
    EXPECT_NEAR (knob.getValue(), start, valueTolerance);

    // Both gestures are undone by now; a further click must neither change the value nor use up
    // the redo steps tried next.
    click (editor->getButton (VornEditor::undoButton)); // nothing left: nothing happens
    EXPECT_NEAR (plain ("filter_cutoff_rate"), start, valueTolerance);

    click (editor->getButton (VornEditor::redoButton));
    EXPECT_NEAR (plain ("filter_cutoff_rate"), afterFirst, valueTolerance);
    click (editor->getButton (VornEditor::redoButton));
    EXPECT_NEAR (plain ("filter_cutoff_rate"), afterSecond, valueTolerance);
    EXPECT_NEAR (knob.getValue(), afterSecond, valueTolerance);

    click (editor->getButton (VornEditor::redoButton));
    EXPECT_NEAR (plain ("filter_cutoff_rate"), afterSecond, valueTolerance);
}

// A load through the panel is one step: Undo brings back the edited sound
// under the name it had, with its mark, and Redo the preset again.
TEST_F (EditorCommands, UndoAfterALoadBringsBackTheEditedSound)
{
    const auto file = scratch.folder.getChildFile ("preset.xml");
    setPlain ("osc1_gain", 0.8f);
    ASSERT_TRUE (editor->savePresetTo (file));

    // Waits before reading, so it also gives the drag before it time to reach the tree as a
    // finished step ahead of the load.
    const auto shownName = [this]
    {
        pause(); // the strip looks again once the tree has caught up
        return editor->getPresetStrip().getButton (PresetStrip::nameButton).getButtonText();
    };

    drag (slider ("gain_osc1_slider"), 0.0f, 60.0f);
    const auto edited = plain ("osc1_gain");
    ASSERT_LT (edited, 0.8f);
    EXPECT_EQ (shownName(), juce::String ("preset") + PresetStrip::editedMark);

    editor->loadPresetFrom (file);
    EXPECT_NEAR (plain ("osc1_gain"), 0.8f, valueTolerance);
    EXPECT_EQ (shownName(), "preset");

    // One click has to reverse the whole load, value and name together; a load split into several
    // steps would fail here.
    click (editor->getButton (VornEditor::undoButton));
    EXPECT_NEAR (plain ("osc1_gain"), edited, valueTolerance);
    EXPECT_NEAR (slider ("gain_osc1_slider").getValue(), edited, valueTolerance);
    EXPECT_EQ (shownName(), juce::String ("preset") + PresetStrip::editedMark);

    click (editor->getButton (VornEditor::redoButton));
    EXPECT_NEAR (plain ("osc1_gain"), 0.8f, valueTolerance);
    EXPECT_EQ (shownName(), "preset");
}

// While the panel has the keyboard focus Ctrl+Z undoes, Ctrl+Shift+Z and
// Ctrl+Y redo and Ctrl+S saves, each as the platform delivers it (with Ctrl
// held the character is a control code); none moves the computer keyboard,
// whose Z and X alone still do.
TEST_F (EditorCommands, ShortcutsUndoRedoAndSaveWithoutMovingTheKeyboard)
{
    const auto file = scratch.folder.getChildFile ("quick.xml");
    auto answer = file;
    int asked = 0;
    // Stands in for the file dialog. It captures locals by reference, so changing answer later
    // changes the reply, and it must not be called once the test body has returned.
    editor->setSaveQuestion ([&] (const juce::File& folder)
    {
        ++asked;
        EXPECT_EQ (folder, processor.getDocumentsFolder());
        return answer;
    });

    auto& knob = slider ("cutoff_rate_filter_slider");
    const auto start = plain ("filter_cutoff_rate");
    drag (knob, 0.0f, -50.0f);
    const auto moved = plain ("filter_cutoff_rate");
    ASSERT_GT (moved, start);

    constexpr auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;

    // The rows run in order on one undo history: each cutoff follows from the rows before it, and
    // timesAsked is a running total. The last argument of each key is its control code, the
    // letter's low five bits: 'z' is 0x7a, giving 0x1a, and 's' is 0x73, giving 0x13.
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        float cutoff;
        int timesAsked;
    } cases[] {
        { "Ctrl+Z undoes", juce::KeyPress ('z', ctrl, 0x1a), start, 0 },
        { "Ctrl+Shift+Z redoes", juce::KeyPress ('Z', ctrl | shift, 0x1a), moved, 0 },
        { "Ctrl+Z again", juce::KeyPress ('z', ctrl, 0x1a), start, 0 },
        { "Ctrl+Y redoes", juce::KeyPress ('y', ctrl, 0x19), moved, 0 },
        { "Ctrl+S saves", juce::KeyPress ('s', ctrl, 0x13), moved, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (editor->keyPressed (c.key));
        EXPECT_NEAR (plain ("filter_cutoff_rate"), c.cutoff, valueTolerance * c.cutoff);
        EXPECT_EQ (asked, c.timesAsked);
        EXPECT_EQ (editor->getComputerKeyboard().getLowestNote(), ComputerKeyboard::defaultLowestNote);
    }

    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (editor->getPresetStrip().getButton (PresetStrip::nameButton).getButtonText(), "quick");

    // A dismissed question writes nothing.
    file.deleteFile();
    // An empty File is the reply of a dismissed dialog. The earlier file is deleted first, so its
    // absence afterwards proves that nothing was written.
    answer = juce::File();
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('s', ctrl, 0x13)));
    EXPECT_EQ (asked, 2);
    EXPECT_FALSE (file.existsAsFile());

    // Without Ctrl the key shifts the computer keyboard down an octave. The drag is still there to
    // be undone, so the cutoff check would catch a mistaken undo.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z')));
    EXPECT_EQ (editor->getComputerKeyboard().getLowestNote(), ComputerKeyboard::defaultLowestNote - ComputerKeyboard::octave);
    EXPECT_NEAR (plain ("filter_cutoff_rate"), moved, valueTolerance * moved) << "Z alone undoes nothing";
}

TEST_F (EditorCommands, PanicCutsTheNoteAndForgetsHeldKeys)
{
    auto& synth = processor.getSynthesiser();
    auto& voice = *synth.getVoice (0);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    // Renders blocks in a row, with the message, if there is one, at the first sample of the first
    // block. Forty blocks of 64 samples are 2560 samples, about 53 ms at 48 kHz.
    auto play = [&] (std::optional<juce::MidiMessage> m, int blocks)
    {
        float loudest = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (m && b == 0)
                midi.addEvent (*m, 0);
            buffer.clear();
            processor.processBlock (buffer, midi);
            loudest = buffer.getMagnitude (0, blockSize);
        }
        return loudest; // of the last block
    };

    EXPECT_GT (play (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 40), 0.01f);
    ASSERT_EQ (synth.getHeldNotes().size(), 1u);

    click (editor->getButton (VornEditor::panicButton));
    // Checked before another block is rendered, so the click itself must have stopped the voice.
    EXPECT_FALSE (voice.isVoiceActive()); // no release tail
    EXPECT_TRUE (synth.getHeldNotes().empty());
    EXPECT_EQ (play (std::nullopt, 8), 0.0f); // once the output stage's delay has passed

    // The next key starts a fresh note, and letting it go resumes nothing.
    EXPECT_GT (play (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 40), 0.01f);
    EXPECT_EQ (voice.getCurrentlyPlayingNote(), 64);
    // If panic had left note 60 in the held list, this release would find it there and the list
    // would not end up empty.
    play (juce::MidiMessage::noteOff (1, 64), 1);
    EXPECT_TRUE (synth.getHeldNotes().empty());
}

TEST_F (EditorCommands, SaveAlwaysWritesAnXmlFileTheLoadDialogLists)
{
    struct Case
    {
        const char* typed;
        const char* written;
    };

    const Case cases[] = {
        { "mypatch", "mypatch.xml" },
        { "bass.v2", "bass.v2.xml" }, // added, not swapped
        { "plain.xml", "plain.xml" },
        { "Loud.XML", "Loud.xml" },   // the dialog's "*.xml" is case-sensitive here
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        setPlain ("filter_cutoff_rate", 700.0f);
        ASSERT_TRUE (editor->savePresetTo (scratch.folder.getChildFile (c.typed)));

        const auto written = scratch.folder.getChildFile (c.written);
        // Compares the full listing, so a second file under the typed name would fail as well as a
        // wrong extension.
        EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, false, "*"),
                   juce::Array<juce::File> { written })
            << "only the .xml file";
        EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, false, "*.xml").size(), 1);
        EXPECT_EQ (editor->getPresetStrip().getButton (PresetStrip::nameButton).getButtonText(),
                   written.getFileNameWithoutExtension());

        // Moves away from the saved 700, so only a load that really reads the file can bring it
        // back.
        setPlain ("filter_cutoff_rate", 300.0f);
        editor->loadPresetFrom (written);
        EXPECT_NEAR (plain ("filter_cutoff_rate"), 700.0f, 0.01f);
        // Clears the folder for the next row, whose listing must hold its own file alone.
        written.deleteFile();
    }
}
