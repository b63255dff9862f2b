// Presets against the player's setup, the undo history and the preset's name:
// a preset changes the sound only, a panel's load is one step to undo, and the
// state remembers which preset the sound came from.
#include "host/PlayingProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using juce::MidiMessage;

constexpr float valueTolerance = 1.0e-4f;
constexpr double centTolerance = 0.5;

// A full bend up reaches 8191 of the wheel's 8192 steps above the centre.
constexpr double fullBendShare = 8191.0 / 8192.0;

juce::String textOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// A sound made by a processor of its own, its cutoff away from the default.
// A preset block, or a session's block as presets were saved before they left
// the player's setup out (every parameter, the setup at its defaults).
enum class Written { asPreset, asOlderPreset };

juce::MemoryBlock soundWithCutoff (float cutoff, Written written = Written::asPreset, const Tuning* tuning = nullptr)
{
    VornAudioProcessor maker;
    auto* parameter = maker.getParameterTree().getParameter ("filter_cutoff_rate");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (cutoff));

    if (tuning != nullptr)
        maker.setTuning (*tuning);

    juce::MemoryBlock block;
    if (written == Written::asPreset)
        maker.getPresetInformation (block, "Bright");
    else
        maker.getStateInformation (block);
    return block;
}

class PresetLoading : public PlayingProcessor
{
public:
    // A rig as a player sets it up: channel 3, the Clean quality, and a bend
    // range of two semitones sent by the keyboard as registered parameter 0.
    void setUpTheRig()
    {
        set ("midi_channel", 3.0f);
        set ("osc_quality", 1.0f);
        play ({ MidiMessage::controllerEvent (3, 101, 0), MidiMessage::controllerEvent (3, 100, 0),
                MidiMessage::controllerEvent (3, 6, 2) });
    }

    void expectTheRig()
    {
        EXPECT_EQ (plain ("midi_channel"), 3.0f);
        EXPECT_EQ (plain ("osc_quality"), 1.0f);
        EXPECT_NEAR (plain ("pitch_bend_range"), 2.0f, valueTolerance);
        EXPECT_EQ (processor.getSynthesiser().getMidiChannel(), 3);
    }

    // How far a full bend up on this channel moves the sounding note, in cents.
    double fullBendCents (int channel)
    {
        play ({ MidiMessage::pitchWheel (channel, 8192) });
        play ({});
        const auto centred = voice().getLastOscillatorFrequency (0);
        play ({ MidiMessage::pitchWheel (channel, 16383) });
        play ({});
        const auto bent = centsBetween (voice().getLastOscillatorFrequency (0), centred);
        play ({ MidiMessage::pitchWheel (channel, 8192) });
        return bent;
    }

    juce::MemoryBlock stateOf()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void loadPreset (const juce::MemoryBlock& block, const juce::File& file = {})
    {
        ASSERT_TRUE (processor.loadPreset (block.getData(), (int) block.getSize(), file));
    }

    // A knob turned on the panel: one gesture.
    void turn (const char* id, float plainValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        parameter->beginChangeGesture();
        set (id, plainValue);
        parameter->endChangeGesture();
    }

    juce::String shownName()
    {
        const auto current = processor.getCurrentPreset();
        return current.getName() + (current.isEdited (processor.getParameters()) ? " *" : "");
    }
};
} // namespace

//==============================================================================
// Every way a preset reaches the processor changes the sound and leaves the
// setup, while a note plays on the rig's channel.
TEST_F (PresetLoading, EveryPresetLoadLeavesThePlayersSetup)
{
    using Load = std::function<void (VornAudioProcessor&, const juce::MemoryBlock&)>;
    const Load panel = [] (VornAudioProcessor& p, const juce::MemoryBlock& b) { p.loadPreset (b.getData(), (int) b.getSize()); };

    struct Case
    {
        const char* name;
        Written written;
        Load load;
    } cases[] {
        { "the panel's load", Written::asPreset, panel },
        { "the panel's load of an older preset", Written::asOlderPreset, panel },
        { "a host's preset", Written::asPreset,
          [] (VornAudioProcessor& p, const juce::MemoryBlock& b) { p.setStateInformation (b.getData(), (int) b.getSize()); } },
        { "a render's preset with its bindings", Written::asOlderPreset,
          [] (VornAudioProcessor& p, const juce::MemoryBlock& b)
          { p.loadPreset (b.getData(), (int) b.getSize(), {}, VornAudioProcessor::Bindings::fromPreset); } },
    };

    float cutoff = 300.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setUpTheRig();
        play ({ MidiMessage::noteOn (3, 62, 0.8f) });
        cutoff += 100.0f;

        c.load (processor, soundWithCutoff (cutoff, c.written));
        play ({});

        EXPECT_NEAR (plain ("filter_cutoff_rate"), cutoff, 0.01f) << "the sound changed";
        expectTheRig();
        EXPECT_TRUE (voice().isVoiceActive()) << "the held note plays on";
        EXPECT_EQ (voice().getCurrentlyPlayingNote(), 62);
        EXPECT_NEAR (fullBendCents (3), 200.0 * fullBendShare, centTolerance);

        play ({ MidiMessage::noteOn (1, 70, 0.8f) });
        EXPECT_EQ (voice().getCurrentlyPlayingNote(), 62) << "another channel is not heard";
        play ({ MidiMessage::noteOff (1, 70), MidiMessage::noteOff (3, 62) });
    }
}

// The keyboard's bend range reaches the sound at once and its parameter a
// little later: a preset loaded in between must not lose it.
TEST_F (PresetLoading, ABendRangeOnItsWayToItsParameterOutlivesALoad)
{
    play ({ MidiMessage::controllerEvent (1, 101, 0), MidiMessage::controllerEvent (1, 100, 0),
            MidiMessage::controllerEvent (1, 6, 2) }, false);
    loadPreset (soundWithCutoff (500.0f, Written::asOlderPreset));
    processor.handOverControllerMoves();

    EXPECT_NEAR (plain ("pitch_bend_range"), 2.0f, valueTolerance);
    play ({ MidiMessage::noteOn (1, 62, 0.8f) });
    EXPECT_NEAR (fullBendCents (1), 200.0 * fullBendShare, centTolerance);
}

TEST_F (PresetLoading, ASessionBringsTheSetupBack)
{
    setUpTheRig();
    const auto session = stateOf();

    VornAudioProcessor restored;
    restored.setStateInformation (session.getData(), (int) session.getSize());
    auto& tree = restored.getParameterTree();
    EXPECT_EQ (tree.getRawParameterValue ("midi_channel")->load(), 3.0f);
    EXPECT_EQ (tree.getRawParameterValue ("osc_quality")->load(), 1.0f);
    EXPECT_NEAR (tree.getRawParameterValue ("pitch_bend_range")->load(), 2.0f, valueTolerance);
    EXPECT_EQ (restored.getSynthesiser().getMidiChannel(), 3);
}

TEST_F (PresetLoading, APresetCarriesItsNameAndNoSetupAndASessionIsNoPreset)
{
    setUpTheRig();
    juce::MemoryBlock preset;
    processor.getPresetInformation (preset, "Warm & \"Round\"");
    const auto presetText = textOf (preset);
    const auto sessionText = textOf (stateOf());

    for (const auto* id : ParameterLayout::playerSetup)
    {
        EXPECT_FALSE (presetText.contains ("\"" + juce::String (id) + "\"")) << id;
        EXPECT_TRUE (sessionText.contains ("\"" + juce::String (id) + "\"")) << id;
    }

    EXPECT_FALSE (sessionText.contains ("<" + CurrentPreset::presetTag + " "));

    // A host's preset is a restore like any other: the panel's history goes.
    turn ("osc2_detune", 2.0f);
    ASSERT_TRUE (processor.getUndoManager().canUndo());
    processor.setStateInformation (preset.getData(), (int) preset.getSize());
    EXPECT_EQ (processor.getCurrentPreset().getName(), "Warm & \"Round\"");
    EXPECT_EQ (processor.getCurrentPreset().getFile(), juce::File());
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

//==============================================================================
TEST_F (PresetLoading, ALoadIsOneStepToUndoWithItsNameAndNotTheSetup)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto first = scratch.getChildFile ("First.xml"), second = scratch.getChildFile ("Second.xml");
    auto& undo = processor.getUndoManager();

    loadPreset (soundWithCutoff (640.0f), first);
    turn ("filter_cutoff_rate", 2000.0f);
    EXPECT_EQ (shownName(), "First *");

    loadPreset (soundWithCutoff (300.0f), second);
    EXPECT_EQ (shownName(), "Second");
    turn ("midi_channel", 5.0f); // the setup after the load

    ASSERT_TRUE (undo.undo()); // the channel
    ASSERT_TRUE (undo.undo()); // the load
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 2000.0f, 0.01f);
    EXPECT_EQ (shownName(), "First *");
    EXPECT_EQ (processor.getCurrentPreset().getFile(), first);

    ASSERT_TRUE (undo.undo()); // the knob
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 640.0f, 0.01f);
    EXPECT_EQ (shownName(), "First");

    ASSERT_TRUE (undo.redo());
    ASSERT_TRUE (undo.redo());
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 300.0f, 0.01f);
    EXPECT_EQ (shownName(), "Second");

    // The channel moved again outside the history: no step of a load takes it back.
    set ("midi_channel", 7.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (plain ("midi_channel"), 7.0f);
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 2000.0f, 0.01f);
}

TEST_F (PresetLoading, UndoingALoadTakesBackTheTuningItBrought)
{
    const auto fiveEqual = Tuning().withScale ("five", "five\n5\n240.0\n480.0\n720.0\n960.0\n2/1\n").tuning;
    ASSERT_TRUE (fiveEqual.has_value());

    loadPreset (soundWithCutoff (640.0f, Written::asPreset, &*fiveEqual));
    EXPECT_EQ (processor.getTuning().getName(), "five");

    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_TRUE (processor.getTuning().isDefault());
    EXPECT_TRUE (processor.getSynthesiser().getKeyTuning().isTwelveToneEqual());

    ASSERT_TRUE (processor.getUndoManager().redo());
    EXPECT_EQ (processor.getTuning().getName(), "five");
}

// A gesture that ends where it began takes its own step away; a load made
// while it was open is a later step and stays.
TEST_F (PresetLoading, AGestureEndingUnchangedAcrossALoadLeavesTheLoadToUndo)
{
    auto* gain = processor.getParameterTree().getParameter ("gain");
    gain->beginChangeGesture();
    loadPreset (soundWithCutoff (640.0f)); // the same gain as now
    gain->endChangeGesture();
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 640.0f, 0.01f) << "the load stands";

    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 10000.0f, 0.1f);
    ASSERT_TRUE (processor.getUndoManager().redo());
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 640.0f, 0.01f);
}

//==============================================================================
// A restart, a session reopened or a host's preset: the state names the
// preset the sound came from, edited or not, and writes itself back the same.
TEST_F (PresetLoading, TheStateNamesThePresetTheSoundCameFrom)
{
    const auto warm = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Warm.xml");

    const auto byHand = [] (const juce::String& element)
    {
        const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VornParameters>") + element
                        + "</VornParameters>";
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* name;
        std::function<void (PresetLoading&)> load;
        bool edit;
        const char* shown;
        juce::File file;
    } cases[] {
        { "a file", [&] (PresetLoading& t) { t.loadPreset (soundWithCutoff (640.0f), warm); }, false, "Warm", warm },
        { "a file, edited", [&] (PresetLoading& t) { t.loadPreset (soundWithCutoff (640.0f), warm); }, true, "Warm *", warm },
        { "a host's preset",
          [] (PresetLoading& t)
          {
              const auto block = soundWithCutoff (640.0f);
              t.processor.setStateInformation (block.getData(), (int) block.getSize());
          },
          false, "Bright", {} },
        { "a host's preset, edited",
          [] (PresetLoading& t)
          {
              const auto block = soundWithCutoff (640.0f);
              t.processor.setStateInformation (block.getData(), (int) block.getSize());
          },
          true, "Bright *", {} },
        { "no preset, edited", [] (PresetLoading&) {}, true, "Default *", {} },
        { "a file named by a path that is not whole",
          [&] (PresetLoading& t)
          {
              const auto block = byHand ("<CurrentPreset name=\"Odd\" file=\"presets/Odd.xml\" edited=\"0\"/>");
              t.processor.setStateInformation (block.getData(), (int) block.getSize());
          },
          false, "Odd", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setStateInformation (byHand ({}).getData(), (int) byHand ({}).getSize());
        c.load (*this);

        if (c.edit)
            turn ("osc2_detune", 3.0f);

        const auto saved = stateOf();
        VornAudioProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        const auto current = restored.getCurrentPreset();

        EXPECT_EQ (current.getName() + (current.isEdited (restored.getParameters()) ? " *" : ""), c.shown);
        EXPECT_EQ (current.getFile(), c.file);

        juce::MemoryBlock writtenBack;
        restored.getStateInformation (writtenBack);
        EXPECT_EQ (textOf (writtenBack), textOf (saved));
    }
}
