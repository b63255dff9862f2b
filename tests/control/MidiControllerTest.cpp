#include "host/PlayingProcessor.h"
#include "support/AllocationCounter.h"
#include "voice/VornVoice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// A processor playing as a host plays it, with a way to send it controllers.
class Controllers : public PlayingProcessor
{
public:
    void move (int controller, int value, int channel = 1)
    {
        play ({ juce::MidiMessage::controllerEvent (channel, controller, value) });
    }

    juce::MemoryBlock stateOf()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
};

// A voice that only writes down the settings it is given, from any thread.
class SettingsVoice final : public juce::SynthesiserVoice,
                            public juce::AudioProcessorValueTreeState::Listener
{
public:
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int, float, juce::SynthesiserSound*, int) override {}
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    using juce::SynthesiserVoice::renderNextBlock;

    void parameterChanged (const juce::String& id, float value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        settings[id.toStdString()] = value;
    }

    std::optional<float> setting (const std::string& id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = settings.find (id);
        return found != settings.end() ? std::optional<float> (found->second) : std::nullopt;
    }

private:
    std::mutex mutex;
    std::map<std::string, float> settings;
};

// Tells what a host's wrapper is told.
struct HostListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.emplace_back (index, value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { stateChanged |= details.nonParameterStateChanged; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestures.push_back (index); }

    std::vector<std::pair<int, float>> changes;
    std::vector<int> gestures;
    bool stateChanged = false;
};
} // namespace

TEST_F (Controllers, StandardControllersMoveTheirParametersOverTheWholeRange)
{
    struct Case { int controller; int value; const char* id; float expected; };
    const Case cases[] {
        { 74, 0, "filter_cutoff_rate", 10.0f },
        { 74, 127, "filter_cutoff_rate", 20000.0f },
        { 71, 127, "filter_resonance", 8.0f },
        { 73, 0, "attack_loudness", 0.001f },
        { 75, 127, "decay_loudness", 10.0f },
        { 5, 127, "glide_rate", 2.0f },
        { 7, 0, "gain", 0.0f },
        { 65, 63, "glide_enabler", 0.0f }, // a switch flips at the controller's half-way point
        { 65, 64, "glide_enabler", 1.0f },
        { 65, 0, "glide_enabler", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.controller);
        SCOPED_TRACE (c.value);
        move (c.controller, c.value);
        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-4f * (1.0f + c.expected));
    }
}

TEST_F (Controllers, TheCutoffSweepsThroughTheKnobsMappingNotInHertz)
{
    // Half-way along the controller is half-way along the knob's travel: far
    // below the middle of the range in hertz.
    move (74, 64);
    auto& cutoff = *processor.getParameterTree().getParameter ("filter_cutoff_rate");
    EXPECT_NEAR (cutoff.getValue(), 64.0f / 127.0f, 1.0e-3f);
    EXPECT_LT (plain ("filter_cutoff_rate"), 5000.0f);
}

TEST_F (Controllers, OnlyBoundControllersMoveParameters)
{
    move (1, 127);    // the modulation wheel keeps its own role inside the voice
    move (20, 127);   // nothing bound
    move (121, 0);    // reset all controllers: a channel mode message
    move (74, 10, 16); // any channel
    EXPECT_LT (plain ("filter_cutoff_rate"), 100.0f);

    move (74, 127);
    EXPECT_EQ (plain ("modulation_wheel"), 0.0f);
}

TEST_F (Controllers, TheSoundFollowsWithinTheBlockBeforeTheParameter)
{
    auto* voice = dynamic_cast<VornVoice*> (processor.getSynthesiser().getVoice (0));
    ASSERT_NE (voice, nullptr);

    struct Case { int value; bool bright; };
    for (const auto& c : { Case { 0, false }, Case { 127, true } })
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, c.value), 10);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        processor.processBlock (buffer, midi);

        // The parameter has not been told yet; the voice has.
        EXPECT_EQ (plain ("filter_cutoff_rate"), 10000.0f);
        if (c.bright)
            EXPECT_GT (voice->getLastCutoffFrequency(), 15000.0);
        else
            EXPECT_LT (voice->getLastCutoffFrequency(), 100.0);
    }
}

TEST_F (Controllers, TheHostSeesOneGestureForARunOfMoves)
{
    HostListener host;
    processor.addListener (&host);

    for (int value = 0; value < 4; ++value)
        move (74, value * 30);

    processor.removeListener (&host);

    const auto cutoff = indexOf ("filter_cutoff_rate");
    EXPECT_EQ (host.gestures, std::vector<int> { cutoff });
    ASSERT_EQ (host.changes.size(), 4u);
    EXPECT_EQ (host.changes.back().first, cutoff);
    EXPECT_NEAR (host.changes.back().second, 90.0f / 127.0f, 1.0e-3f);
}

TEST_F (Controllers, ARunOfMovesIsOneUndoStep)
{
    for (int value = 0; value <= 100; value += 25)
        move (7, value);

    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_NEAR (plain ("gain"), 0.3f, 1.0e-6f);
}

TEST_F (Controllers, LearningBindsTheNextControllerThatMovesAndTakesItFromItsOwner)
{
    const auto& bindings = processor.getControllerBindings();
    const auto oscGain = indexOf ("osc1_gain");
    HostListener host;
    processor.addListener (&host);

    processor.learnController (oscGain);
    EXPECT_TRUE (bindings.isLearning (oscGain));
    move (123, 0); // all notes off is no sound controller
    EXPECT_TRUE (bindings.isLearning (oscGain));

    move (74, 30); // the cutoff's controller: the oscillator takes it
    EXPECT_FALSE (bindings.isLearning (oscGain));
    EXPECT_EQ (bindings.controllerFor (oscGain), 74);
    EXPECT_EQ (bindings.controllerFor (indexOf ("filter_cutoff_rate")), ControllerBindings::none);
    EXPECT_TRUE (host.stateChanged);
    processor.removeListener (&host);

    EXPECT_EQ (plain ("filter_cutoff_rate"), 10000.0f); // the learning move moved nothing
    EXPECT_FLOAT_EQ (plain ("osc1_gain"), 0.3f);
    move (74, 127);
    EXPECT_EQ (plain ("osc1_gain"), 1.0f);
    EXPECT_EQ (plain ("filter_cutoff_rate"), 10000.0f);

    // Learning again moves the binding to the new controller.
    processor.learnController (oscGain);
    move (21, 0);
    EXPECT_EQ (bindings.controllerFor (oscGain), 21);
    EXPECT_EQ (bindings.parameterFor (74), ControllerBindings::none);
    EXPECT_EQ (plain ("osc1_gain"), 1.0f);
    move (21, 0);
    EXPECT_EQ (plain ("osc1_gain"), 0.0f);
}

TEST_F (Controllers, ForgettingCancellingAndResetting)
{
    const auto& bindings = processor.getControllerBindings();
    const auto cutoff = indexOf ("filter_cutoff_rate");

    processor.forgetController (cutoff);
    EXPECT_EQ (bindings.controllerFor (cutoff), ControllerBindings::none);
    move (74, 0);
    EXPECT_EQ (plain ("filter_cutoff_rate"), 10000.0f);

    processor.learnController (indexOf ("gain"));
    processor.cancelControllerLearning();
    move (30, 127);
    processor.learnController (cutoff);
    processor.forgetController (cutoff); // forgetting a control that learns stops it learning
    move (31, 127);
    EXPECT_EQ (bindings.parameterFor (31), ControllerBindings::none);
    EXPECT_EQ (bindings.parameterFor (30), ControllerBindings::none);
    EXPECT_FALSE (bindings.areDefaults());

    processor.resetControllers();
    EXPECT_TRUE (bindings.areDefaults());
    for (const auto& binding : ControllerBindings::defaults)
        EXPECT_EQ (bindings.parameterFor (binding.controller), indexOf (ParameterTable::idOf (binding.parameter))) << ParameterTable::idOf (binding.parameter);
}

//==============================================================================
TEST_F (Controllers, DefaultBindingsLeaveTheStateBlockAsItWas)
{
    const auto untouched = stateOf();
    EXPECT_FALSE (juce::String::fromUTF8 (static_cast<const char*> (untouched.getData()) + 8, (int) untouched.getSize() - 9)
                      .contains (ControllerBindings::elementTag));

    processor.learnController (indexOf ("gain"));
    move (30, 0);
    EXPECT_NE (stateOf(), untouched);

    processor.resetControllers();
    EXPECT_EQ (stateOf(), untouched);
}

TEST_F (Controllers, BindingsTravelWithTheHostsStateButNotWithPresets)
{
    processor.forgetController (indexOf ("filter_cutoff_rate"));
    processor.learnController (indexOf ("lfo_rate"));
    move (1, 64); // the wheel can drive a control as well
    const auto custom = stateOf();

    VornAudioProcessor restored;
    restored.setStateInformation (custom.getData(), (int) custom.getSize());
    const auto& bindings = restored.getControllerBindings();
    EXPECT_EQ (bindings.controllerFor (indexOf ("lfo_rate")), 1);
    EXPECT_EQ (bindings.parameterFor (74), ControllerBindings::none);
    EXPECT_EQ (bindings.parameterFor (7), indexOf ("gain"));

    juce::MemoryBlock written;
    restored.getStateInformation (written);
    EXPECT_EQ (written, custom);

    // A preset is a sound: loading one keeps the player's bindings.
    VornAudioProcessor player;
    player.loadPreset (custom.getData(), (int) custom.getSize());
    EXPECT_TRUE (player.getControllerBindings().areDefaults());

    // A state block written before bindings existed brings the defaults.
    VornAudioProcessor fresh;
    juce::MemoryBlock old;
    fresh.getStateInformation (old);
    restored.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_TRUE (bindings.areDefaults());

    // A block that is refused changes nothing, bindings included.
    restored.setStateInformation (custom.getData(), (int) custom.getSize());
    restored.setStateInformation ("VC2!", 4);
    EXPECT_EQ (bindings.controllerFor (indexOf ("lfo_rate")), 1);
}

TEST_F (Controllers, StrangeBindingEntriesAreSkipped)
{
    const auto block = [] (const juce::String& bindings)
    {
        juce::MemoryOutputStream out;
        const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VornParameters><PARAM id=\"gain\" value=\"0.5\"/>")
                          + "<MIDI_CONTROLLERS>" + bindings + "</MIDI_CONTROLLERS></VornParameters>";
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const auto entry = [] (const char* controller, const char* parameter)
    {
        return juce::String ("<BINDING controller=\"") + controller + "\" parameter=\"" + parameter + "\"/>";
    };

    struct Case { const char* what; juce::String bindings; int controller; const char* id; };
    const Case cases[] {
        { "a plain entry", entry ("12", "gain"), 12, "gain" },
        { "an unknown parameter", entry ("12", "volume") + entry ("13", "gain"), 13, "gain" },
        { "a channel mode controller", entry ("120", "gain"), -1, "gain" },
        { "a number too large", entry ("1000012", "gain"), -1, "gain" },
        { "a negative number", entry ("-12", "gain"), -1, "gain" },
        { "not a number", entry ("twelve", "gain"), -1, "gain" },
        { "no controller", "<BINDING parameter=\"gain\"/>", -1, "gain" },
        { "the later of two entries for one parameter", entry ("12", "gain") + entry ("14", "gain"), 14, "gain" },
        { "the later of two entries for one controller", entry ("12", "osc1_gain") + entry ("12", "gain"), 12, "gain" },
        { "other elements", "<OTHER controller=\"12\" parameter=\"gain\"/>" + entry ("15", "gain"), 15, "gain" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto b = block (c.bindings);
        VornAudioProcessor loaded;
        loaded.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (loaded.getControllerBindings().controllerFor (indexOf (c.id)), c.controller);
        EXPECT_EQ (loaded.getParameterTree().getRawParameterValue ("gain")->load(), 0.5f);
        EXPECT_EQ (loaded.getControllerBindings().parameterFor (74), ControllerBindings::none); // nothing else bound
    }
}

//==============================================================================
TEST_F (Controllers, AStormOfControllersAndKeysNeverAllocates)
{
    // Every controller on every channel in every block, with notes and the
    // computer keyboard, while a control learns: the audio thread neither
    // allocates nor waits.
    juce::MidiBuffer storm;
    storm.ensureSize (32768);
    juce::AudioBuffer<float> buffer (2, blockSize);

    processor.learnController (indexOf ("noise_gain"));

    for (int round = 0; round < 8; ++round)
    {
        storm.clear();
        storm.addEvent (juce::MidiMessage::noteOn (1, 40 + round, 0.9f), 0);
        for (int channel = 1; channel <= 16; ++channel)
            for (int controller = 0; controller < 128; ++controller)
                storm.addEvent (juce::MidiMessage::controllerEvent (channel, controller, (controller * 7 + round * 31) % 128),
                                (channel * 128 + controller) % blockSize);
        storm.addEvent (juce::MidiMessage::noteOff (1, 40 + round), blockSize - 1);

        processor.playKeyboardNote (60 + round, true);
        processor.playKeyboardNote (60 + round, round % 2 == 0);
        buffer.clear();

        {
            AllocationCounter allocations;
            processor.processBlock (buffer, storm);
            EXPECT_EQ (allocations.count(), 0) << "round " << round;
        }

        if (round == 4)
            processor.handOverControllerMoves(); // the message thread takes its turn now and then
    }

    processor.handOverControllerMoves();
    EXPECT_NE (processor.getControllerBindings().controllerFor (indexOf ("noise_gain")), ControllerBindings::none);
}

TEST_F (Controllers, KeyboardNotesPlayThroughTheMidiPath)
{
    auto& synth = processor.getSynthesiser();

    processor.playKeyboardNote (60, true);
    processor.playKeyboardNote (64, true);
    play ({});
    EXPECT_EQ (synth.getCurrentNote(), 64);
    EXPECT_EQ (synth.getHeldNotes(), (std::vector<int> { 60, 64 }));
    EXPECT_NEAR (synth.getLastVelocity(), VornAudioProcessor::keyboardVelocity / 127.0f, 1.0e-6f);

    processor.playKeyboardNote (64, false);
    play ({});
    EXPECT_EQ (synth.getCurrentNote(), 60); // note priority brings the held key back

}

// While no audio runs the keys keep moving: far more presses and releases than
// the queue holds. When audio comes back, every key sounds as it is held now:
// none is left hanging, none is lost.
TEST_F (Controllers, AFullKeyboardQueueLeavesNoNoteHanging)
{
    auto& synth = processor.getSynthesiser();

    for (int round = 0; round < 3 * KeyboardNoteQueue::capacity; ++round)
    {
        processor.playKeyboardNote (70 + round % 5, true);
        processor.playKeyboardNote (70 + round % 5, false);
    }

    processor.playKeyboardNote (60, true);  // held at the end
    processor.playKeyboardNote (72, true);
    processor.playKeyboardNote (72, false); // and let go again
    play ({});

    EXPECT_EQ (synth.getHeldNotes(), (std::vector<int> { 60 }));
    EXPECT_EQ (synth.getCurrentNote(), 60);

    processor.playKeyboardNote (60, false);
    play ({});
    EXPECT_TRUE (synth.getHeldNotes().empty());
}

// Learning is cancelled while the audio thread takes a controller for it: once
// the cancel has returned, nothing may bind, whichever came first.
TEST_F (Controllers, ACancelledLearnNeverBinds)
{
    const auto oscGain = indexOf ("osc1_gain");
    ControllerBindings bindings (processor.parameterIds());

    for (int round = 0; round < 2000; ++round)
    {
        bindings.learn (oscGain);
        std::thread audio ([&bindings] { bindings.controllerMoved (21); });
        bindings.cancelLearning();
        audio.join();

        ASSERT_FALSE (bindings.completeLearning()) << "round " << round;
        ASSERT_EQ (bindings.controllerFor (oscGain), ControllerBindings::none) << "round " << round;
    }
}

// The hand-over gives a controller's move to its parameter some milliseconds
// late. Should the controller move again meanwhile, the sound keeps the newer
// value: handing over the older one must not take the sound back.
TEST_F (Controllers, HandingAMoveOverNeverTakesTheSoundBack)
{
    struct MovesAgain final : juce::AudioProcessorParameter::Listener
    {
        explicit MovesAgain (Controllers& t) : test (t) {}

        // Called while the hand-over sets the parameter, before the tree passes
        // the change on: the audio thread's turn, with a newer move.
        void parameterValueChanged (int, float) override
        {
            if (std::exchange (armed, false))
                test.play ({ juce::MidiMessage::controllerEvent (1, 74, 127) }, false);
        }

        void parameterGestureChanged (int, bool) override {}

        Controllers& test;
        bool armed = true;
    } movesAgain (*this);

    auto* cutoff = processor.getParameterTree().getParameter ("filter_cutoff_rate");
    play ({ juce::MidiMessage::controllerEvent (1, 74, 0) }, false); // the sound goes to 10 Hz
    cutoff->addListener (&movesAgain);
    processor.handOverControllerMoves(); // hands 10 Hz over, while the controller goes to the top
    cutoff->removeListener (&movesAgain);

    play ({}, false);
    EXPECT_NEAR (voice().getLastCutoffFrequency(), 20000.0, 1.0) << "the sound stayed with the newer move";
    processor.handOverControllerMoves();
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 20000.0f, 1.0f) << "and the parameter caught up";
}

// A host may change a parameter on a thread of its own while the hand-over
// sets the same one: the framework passes the host's value on from the
// hand-over's thread, which must reach the sound. Several parameters handed
// over at once each keep theirs, the host's change or the controller's.
TEST_F (Controllers, AHostsChangeDuringAHandOverReachesTheSound)
{
    struct HostChangesIt final : juce::AudioProcessorParameter::Listener
    {
        // Called while the hand-over sets the parameter, before the tree reads
        // it: the host sets it from its own thread, which then waits for the
        // parameter's listeners until the hand-over has told them.
        void parameterValueChanged (int, float) override
        {
            if (! std::exchange (armed, false))
                return;

            host = std::thread ([this] { parameter->setValueNotifyingHost (hostValue); });
            while (parameter->getValue() != hostValue)
                std::this_thread::yield();
        }

        void parameterGestureChanged (int, bool) override {}

        juce::RangedAudioParameter* parameter = nullptr;
        float hostValue = 0.0f;
        bool armed = true;
        std::thread host;
    };

    struct Case
    {
        const char* changedByTheHost;
        float hostPlainValue;
    } cases[] { { "filter_cutoff_rate", 5000.0f }, { "filter_resonance", 6.0f }, { "attack_loudness", 2.0f } };

    const char* const moved[] { "filter_cutoff_rate", "filter_resonance", "attack_loudness" };
    constexpr int controllers[] { 74, 71, 73 };
    constexpr int controllerValue = 20;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.changedByTheHost);
        auto* sound = new SettingsVoice();
        processor.replaceVoice (sound);

        HostChangesIt hostChangesIt;
        hostChangesIt.parameter = processor.getParameterTree().getParameter (c.changedByTheHost);
        hostChangesIt.hostValue = hostChangesIt.parameter->convertTo0to1 (c.hostPlainValue);

        std::vector<juce::MidiMessage> moves;
        for (const auto controller : controllers)
            moves.push_back (juce::MidiMessage::controllerEvent (1, controller, controllerValue));
        play (moves, false);

        hostChangesIt.parameter->addListener (&hostChangesIt);
        processor.handOverControllerMoves();
        hostChangesIt.parameter->removeListener (&hostChangesIt);
        hostChangesIt.host.join();

        for (const auto* id : moved)
        {
            auto* parameter = processor.getParameterTree().getParameter (id);
            const auto wanted = juce::String (id) == c.changedByTheHost
                                  ? c.hostPlainValue
                                  : parameter->convertFrom0to1 ((float) controllerValue / 127.0f);
            EXPECT_NEAR (plain (id), wanted, wanted * 1.0e-4f) << id << ": the parameter";
            const auto set = sound->setting (id);
            ASSERT_TRUE (set.has_value()) << id;
            EXPECT_NEAR (*set, wanted, wanted * 1.0e-4f) << id << ": the sound";
        }
    }
}

// Controllers arrive on the audio thread while the message thread hands their
// moves over, learns, forgets and resets, and a host automates the bound
// parameters from a thread of its own. Run in the ThreadSanitizer build
// (-DTAVRIX_SANITIZER=thread) this proves the hand-over race-free; in other
// builds it is a smoke test.
TEST_F (Controllers, ControllersWhileThePanelRebinds)
{
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        const char* const automated[] { "filter_cutoff_rate", "filter_resonance", "gain", "glide_rate" };

        for (int step = 0; ! done.load(); ++step)
        {
            auto* parameter = processor.getParameterTree().getParameter (automated[step % 4]);
            parameter->setValueNotifyingHost ((float) (step % 100) / 100.0f);
            std::this_thread::yield();
        }
    });

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int block = 0; block < 2000; ++block)
        {
            midi.clear();
            if (block % 40 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 24, 0.9f), 0);
            for (int controller = 0; controller < 128; controller += 3)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, (block + controller) % 128), controller);

            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        done = true;
    });

    for (int round = 0; ! done.load(); ++round)
    {
        processor.learnController (round % VornAudioProcessor::numParameters);
        processor.handOverControllerMoves();
        if (round % 7 == 0)
            processor.forgetController (round % VornAudioProcessor::numParameters);
        if (round % 11 == 0)
            processor.resetControllers();
        processor.playKeyboardNote (60 + round % 12, round % 2 == 0);
        std::this_thread::yield();
    }

    audio.join();
    host.join();
    processor.handOverControllerMoves();
}
