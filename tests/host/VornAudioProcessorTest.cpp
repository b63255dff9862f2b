/*
 * Drives VornAudioProcessor as a host would: it sets parameters through the tree, passes blocks of
 * audio and MIDI to processBlock and checks what comes back. Tests that must see what reaches the
 * synthesiser use the fixture, whose probe voice logs its events and keeps the samples it
 * rendered. The others keep the real voice, and where sound matters they render twice with one
 * thing changed and compare the two results. A processor has to be prepared before it renders, and
 * prepared again after its bus layout changes. Allocation checks put a counter around processBlock
 * alone, so that the test's own buffers stay out of the count.
 */
#include "host/RecordingVoice.h"
#include "host/VornAudioProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
// A block has to be longer than the output stage's delay, which is 61 samples at 48 kHz: several
// tests read a settled level from the last sample of a single block. Sample 127 then shows roughly
// what the voice wrote at sample 66.
constexpr int blockSize = 128;

// A steady level has passed the output stage's filters by the end of a block.
constexpr float settledTolerance = 1.0e-3f;

// Takes the value in the parameter's own range, such as 1.0 for the second entry of a choice, and
// converts it, because setValueNotifyingHost expects a value from 0 to 1.
void setPlain (VornAudioProcessor& processor, const char* id, float plainValue)
{
    auto* param = processor.getParameterTree().getParameter (id);
    // A failed assertion returns from this helper alone. The calling test is marked as failed but
    // carries on with the parameter unchanged.
    ASSERT_NE (param, nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// A processor whose synthesiser plays a recording voice instead of the real one.
class ProcessorWithProbe : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no recorded events or parameter values
    // carry over. The voice is swapped before prepareToPlay so that the preparation already acts
    // on the probe, which leaves events in its log.
    ProcessorWithProbe()
    {
        probe = new RecordingVoice();
        processor.replaceVoice (probe);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // The buffer has two channels because processBlock works in place: the mono input lies in
    // channel 0, and the stereo output later fills both.
    juce::AudioBuffer<float> inputBlock (float inputLevel) const
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, inputLevel);
        return buffer;
    }

    VornAudioProcessor processor;
    // For looking into the voice while the processor is alive; the fixture does not delete it.
    RecordingVoice* probe = nullptr;
};
} // namespace

TEST (VornAudioProcessor, AnswersTheHostAsASynth)
{
    VornAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tavrix");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // An index beyond the single program must be ignored, not stored.
    processor.setCurrentProgram (5);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());

    // These are assertions because the bus pointers are dereferenced right below; a missing bus
    // would give a null pointer.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::mono());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (VornAudioProcessor, AcceptsMonoInputWithMonoOrStereoOutputOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set input, output; bool supported; };
    const Case cases[] {
        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::mono(), Set::createLCR(), false },
        { Set::mono(), Set::quadraphonic(), false },
        { Set::mono(), Set::disabled(), false },
    };

    VornAudioProcessor processor;
    // The check asks about a layout without applying it, so one processor can serve all the rows,
    // and a row that fails does not stop those after it.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (VornAudioProcessor, ParameterListenerSetsPriorityAndInputSwitch)
{
    VornAudioProcessor processor;
    EXPECT_EQ (processor.getSynthesiser().getNotePriority(), MonoSynthesiser::newest);
    EXPECT_FALSE (processor.isExternalInputEnabled());

    // The effect is checked straight after the call, with no block rendered and no message loop
    // run in between, so the change has to take hold inside setValueNotifyingHost.
    setPlain (processor, "stealCriterion", 1.0f);
    EXPECT_EQ (processor.getSynthesiser().getNotePriority(), MonoSynthesiser::highest);

    // Despite the parameter's id, 1 lets the external input in and 0 shuts it out.
    setPlain (processor, "ext_input_mute", 1.0f);
    EXPECT_TRUE (processor.isExternalInputEnabled());
    setPlain (processor, "ext_input_mute", 0.0f);
    EXPECT_FALSE (processor.isExternalInputEnabled());
}

TEST_F (ProcessorWithProbe, ExternalInputReachesTheVoiceOnlyWhenSwitchedOn)
{
    for (const bool inputOn : { false, true })
    {
        SCOPED_TRACE (inputOn);
        setPlain (processor, "ext_input_mute", inputOn ? 1.0f : 0.0f);
        // Emptied so that the size check below counts the samples of this pass alone.
        probe->renderedChannel0.clear();

        auto buffer = inputBlock (0.25f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        processor.processBlock (buffer, midi);

        ASSERT_EQ (probe->renderedChannel0.size(), static_cast<size_t> (blockSize));
        // The probe sits before the output stage's filters, so its samples must match the input
        // exactly. The processor's output, below, can be compared just once it has settled and
        // within a tolerance.
        for (auto s : probe->renderedChannel0)
            ASSERT_EQ (s, inputOn ? 0.25f : 0.0f);
        EXPECT_NEAR (buffer.getSample (0, blockSize - 1), inputOn ? OutputStage::softClip (0.25f) : 0.0f, settledTolerance);
    }
}

TEST_F (ProcessorWithProbe, BothOutputChannelsCarryTheVoice)
{
    probe->signal = 0.5f;
    auto buffer = inputBlock (0.0f);
    buffer.setSample (1, 3, 0.9f); // whatever the right channel held is replaced
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (buffer.getSample (0, blockSize - 1), OutputStage::softClip (0.5f), settledTolerance);
    // Exact equality over the whole block, since the right channel has to be a copy of the left. A
    // trace of the 0.9 left at sample 3 would show here.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
}

TEST_F (ProcessorWithProbe, MonoOutputIsNotCopied)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    // The fixture prepared the processor for stereo output, so it is prepared again for the new
    // layout before it renders.
    processor.prepareToPlay (sampleRate, blockSize);

    probe->signal = 0.5f;
    // With a single channel there is no right channel to write to; copying the left one across
    // would go outside the buffer.
    juce::AudioBuffer<float> buffer (1, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, blockSize - 1), OutputStage::softClip (0.5f), settledTolerance);
}

// Clean sounds later than Classic (the oscillators' longer impulses, the
// ladder's oversampler). While it is on the reported latency grows by as
// much, measured on the sound itself, so a host keeps either in time with the
// other tracks; hosts hear of a change from the message thread, never from
// the audio thread.
TEST (VornAudioProcessor, LatencyGrowsByTheCleanQualitysDelayWhileItIsOn)
{
    // The search range in samples. It must stay well below the note's period, or a lag one whole
    // period off could match as well: note 33 is 55 Hz, about 873 samples at 48 kHz. The compared
    // span ends at sample 21600, so even with a lag of 200 it stays inside the 188 blocks, or
    // 24064 samples, that are rendered.
    constexpr int longestDelay = 200;
    constexpr double noteSeconds = 0.5, comparedFrom = 0.2, comparedTo = 0.45;

    struct LatencyWatch : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
            {
                ++changes;
                // Sticky: one notice from another thread is enough to keep the flag set.
                offMessageThread |= ! juce::MessageManager::existsAndIsCurrentThread();
            }
        }

        int changes = 0;
        bool offMessageThread = false;
    };

    struct Played
    {
        std::vector<float> samples;
        int latency;
    };

    // Renders one held note at the given quality and returns its samples with the latency reported
    // for it. On the way it checks when, and on which thread, the listener is told.
    const auto play = [] (int quality)
    {
        VornAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        setPlain (processor, "osc_quality", (float) quality);
        LatencyWatch watch;
        // Added after preparing and setting the quality, so that the watch counts just what is
        // announced from the rendering on.
        processor.addListener (&watch);

        // A low A: its period is far longer than the delay looked for.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 33, 0.8f), 0);
        Played played { {}, 0 };

        // A thread of its own plays the audio thread, so that the listener can tell it from the
        // message thread. It is joined at once, which is why the samples and the watch need no
        // lock.
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int done = 0; done < (int) (noteSeconds * sampleRate); done += blockSize)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                midi.clear();
                played.samples.insert (played.samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            }
        });
        audio.join();
        EXPECT_EQ (watch.changes, 0) << "the audio thread told the host";

        processor.reportLatency();
        // Classic's latency has not moved since prepareToPlay, so there is nothing to announce;
        // Clean's has, and takes exactly one notice.
        EXPECT_EQ (watch.changes, quality == 0 ? 0 : 1);
        EXPECT_FALSE (watch.offMessageThread);
        played.latency = processor.getLatencySamples();

        // Back to Classic, back to its latency.
        setPlain (processor, "osc_quality", 0.0f);
        processor.reportLatency();
        // The output stage gives its delay as a fraction of samples, while a host is told a whole
        // number, rounded to the nearest.
        EXPECT_EQ (processor.getLatencySamples(), static_cast<int> (std::nearbyint (processor.getOutputStage().getLatencyInSamples())));
        // The watch is declared after the processor and so is destroyed first; left registered, it
        // would be a dangling pointer in the processor's listener list.
        processor.removeListener (&watch);
        return played;
    };

    const auto classic = play (0), clean = play (1);
    EXPECT_EQ (classic.latency, 61) << "the output stage's, at 48 kHz";

    const auto from = (size_t) (comparedFrom * sampleRate), to = (size_t) (comparedTo * sampleRate);
    // Multiplies Classic by Clean read lag samples later. If Clean sounded 20 samples late,
    // clean[i + 20] would line up with classic[i] and the sum would peak at a lag of 20.
    const auto correlation = [&] (int lag)
    {
        double sum = 0.0;
        for (auto i = from; i < to; ++i)
            sum += (double) classic.samples[i] * clean.samples[i + (size_t) lag];
        return sum;
    };

    // Starting from 0 with a strict comparison keeps the smallest of equal lags, so two renders
    // without any delay between them end at 0 and fail the last check.
    int heardDelay = 0;
    for (int lag = 1; lag <= longestDelay; ++lag)
        if (correlation (lag) > correlation (heardDelay))
            heardDelay = lag;

    EXPECT_EQ (clean.latency - classic.latency, heardDelay);
    EXPECT_GT (heardDelay, 0);
}

TEST (VornAudioProcessor, ProcessBlockNeverAllocates)
{
    VornAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Steps of 8 with offsets up to 3 put the last message at sample 123, inside the block, and
    // the wheel peaks at 12000, inside its 14-bit range. Most note-offs name another key than the
    // note-on just before (at i = 8, on 48 but off 56), so notes overlap.
    for (int i = 0; i < blockSize; i += 8)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 40 + i % 40, 0.8f), i);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i + 1);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 100 * i), i + 2);
        midi.addEvent (juce::MidiMessage::noteOff (1 + i % 16, 40 + (i * 7) % 40), i + 3);
    }

    for (int round = 0; round < 4; ++round)
    {
        buffer.clear();
        // There is no warm-up round: the very first block after prepareToPlay must already find
        // its memory reserved.
        AllocationCounter allocations;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (allocations.count(), 0) << "round " << round;
    }
}

// A block carrying a sysex and more short messages than the processor keeps
// room for: every note still reaches the voice, once and in order, and
// nothing is allocated.
TEST_F (ProcessorWithProbe, AStormOfMessagesBesideASysexLosesNoneAndAllocatesNothing)
{
    constexpr int notePairs = 6000; // 12,000 messages, nearly twice the room
    const juce::uint8 sysexBody[] = { 0x7d, 0x01, 0x02, 0x03 };

    // The messages' positions run from the first sample towards the last. Where the two are equal,
    // the whole crowd falls between two neighbouring samples.
    struct Layout
    {
        const char* name;
        int firstSample;
        int lastSample;
    };

    const Layout layouts[] = {
        { "spread over the block", 0, blockSize - 1 },
        { "all on one sample", 5, 5 },
        { "all on the last sample", blockSize - 1, blockSize - 1 },
    };

    probe->takeEvents(); // what preparing did
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);

        juce::MidiBuffer notes;
        for (int i = 0; i < notePairs; ++i)
        {
            const auto note = 48 + i % 24;
            // Multiplying before the integer division spreads the pairs evenly: over the whole
            // block, i = 3000 gives 127 * 3000 / 6000 = 63 and the last pair lands on 126.
            // Positions never go down, and MidiBuffer keeps messages at one position in the order
            // they were added, so each note-on stays ahead of its note-off.
            const auto position = layout.firstSample + (layout.lastSample - layout.firstSample) * i / notePairs;
            notes.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), position);
            notes.addEvent (juce::MidiMessage::noteOff (1, note), position);
        }

        auto withSysex = notes;
        // Goes in behind the notes already at that sample. In the spread layout these are the
        // first 48 pairs, so the sysex has notes on both sides; in the other two it follows all of
        // them.
        withSysex.addEvent (juce::MidiMessage::createSysExMessage (sysexBody, (int) sizeof (sysexBody)), layout.firstSample);

        // Each block gets its own copy: the processor empties the buffer it is
        // given, which is its (lack of) MIDI output.
        probe->recording = false;
        buffer.clear();
        {
            // The copy is made before the counter starts, and the probe's recording is off, since
            // both the copy and a growing log could allocate on their own account.
            auto block = withSysex;
            AllocationCounter allocations;
            processor.processBlock (buffer, block);
            EXPECT_EQ (allocations.count(), 0);
        }

        probe->recording = true;
        buffer.clear();
        // The run without the sysex gives the reference. Its size is checked first, because two
        // runs that lost the same messages would still compare equal.
        processor.processBlock (buffer, notes);
        const auto expected = probe->takeEvents();
        ASSERT_EQ (expected.size(), (size_t) (2 * notePairs));

        buffer.clear();
        processor.processBlock (buffer, withSysex);
        EXPECT_EQ (probe->takeEvents(), expected);
    }
}

// Undo is the panel's. A host automating parameters for a long session, with
// state saves between its moves, leaves nothing to undo (and never touches the
// undo history from its saving thread); a gesture in between is one step, and
// undoing it brings back the value its gesture started from.
TEST (VornAudioProcessor, AutomationStaysOutOfTheUndoHistory)
{
    constexpr int rounds = 3000;
    // Gives a different value in each round and stays below 1 (the last is 3000 / 3001), so that
    // no move repeats the value already set.
    const auto valueAt = [] (int round) { return (float) round / (float) (rounds + 1); };

    VornAudioProcessor processor;
    auto& tree = processor.getParameterTree();
    auto* automated = tree.getParameter ("filter_cutoff_rate");
    auto* alongside = tree.getParameter ("gain");
    auto& undo = processor.getUndoManager();
    juce::MemoryBlock state;

    for (int round = 1; round <= rounds; ++round)
    {
        automated->setValueNotifyingHost (valueAt (round));
        // A save follows each of the host's moves, so a move that slipped into the undo history
        // through saving would show up in the checks at the end.
        processor.getStateInformation (state);
        alongside->setValueNotifyingHost (round % 2 == 0 ? 0.2f : 0.8f);
        processor.getStateInformation (state);

        // Halfway through, at round 1500, so that the host's moves lie on both sides of the
        // gesture and could neither join its undo step nor start a new one after it unnoticed.
        if (round == rounds / 2)
        {
            // A knob turned on the panel, between the host's moves.
            auto* knob = tree.getParameter ("filter_resonance");
            // The begin and end calls are what set this move apart from the host's, which use
            // setValueNotifyingHost alone.
            knob->beginChangeGesture();
            knob->setValueNotifyingHost (0.9f);
            knob->endChangeGesture();
        }
    }

    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1) << "the panel's gesture, nothing of the host's";
    ASSERT_TRUE (undo.undo());
    // Nothing earlier in the loop moved the resonance, so the gesture started from the default.
    EXPECT_FLOAT_EQ (tree.getParameter ("filter_resonance")->getValue(),
                     tree.getParameter ("filter_resonance")->getDefaultValue());
    EXPECT_FLOAT_EQ (automated->getValue(), valueAt (rounds)) << "undo leaves the host's automation alone";
    EXPECT_FALSE (undo.canUndo());
    ASSERT_TRUE (undo.redo());
    EXPECT_FLOAT_EQ (tree.getParameter ("filter_resonance")->getValue(), 0.9f);
}

TEST (VornAudioProcessor, PresetFolderIsAnExistingFolder)
{
    VornAudioProcessor processor;
    // isDirectory is false for a missing path as well as for a plain file, so this one check
    // covers both.
    EXPECT_TRUE (processor.getDocumentsFolder().isDirectory());
}

// A host's input may carry NaNs and infinities. With the external input on,
// they become silence before the voice: its filter is not poisoned, and what
// follows sounds as if they had never come.
TEST (VornAudioProcessor, NonFiniteInputIsSilenceToTheVoice)
{
    // Renders 20 blocks of a note with a sine at the external input, one sample of which is
    // replaced by the given value: sample 17 of block 3, number 401 of the whole run.
    const auto renderWith = [] (float badValue)
    {
        VornAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        setPlain (processor, "ext_input_mute", 1.0f);
        setPlain (processor, "ext_input_gain", 1.0f);

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int b = 0; b < 20; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, 0.9f), 0);

            // The phase counts on over the blocks, so the sine has no jump at their edges and the
            // replaced sample is the one irregularity.
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (0, i, 0.3f * std::sin (0.05f * (float) (b * blockSize + i)));
            if (b == 3)
                buffer.setSample (0, 17, badValue);

            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        return out;
    };

    // The reference has a zero at that place, not the sine's own value, because silence is what
    // the bad sample must turn into.
    const auto clean = renderWith (0.0f);

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        const auto out = renderWith (bad);
        ASSERT_EQ (out.size(), clean.size());
        // Starts at the first sample and asks for exact equality. A NaN in the output fails as
        // well, since it equals nothing, itself included.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], clean[i]) << "sample " << i;
    }
}

// Long messages are passed over where they lie: the same short messages with
// and without sysex beside them give the same sound, sample for sample, even
// in a block of thousands of messages.
TEST (VornAudioProcessor, SysexBesideTheNotesChangesNothing)
{
    const juce::uint8 sysexBody[] = { 0x7d, 0x01, 0x02, 0x03 };
    constexpr int blocks = 6;

    // Builds a new processor for each render, so both start from the same state and the sysex is
    // the single difference between them.
    const auto renderWith = [&] (bool withSysex)
    {
        VornAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            // One crowded block among small ones; the blocks after it show whether the crowd left
            // the two renders in different states.
            const auto count = b == 2 ? 4000 : 6;
            for (int i = 0; i < count; ++i)
            {
                // 37 shares no factor with 128, so the positions visit the whole block before one
                // repeats. In block 0 they run 0, 37, 74, 111, 20, 57: out of order as added, and
                // sorted by the MidiBuffer.
                const auto position = (i * 37 + b * 11) % blockSize;
                // An odd message releases the note of the even one before it: i = 2 starts note 54
                // and i = 3 ends it. Where the position wraps round the block's end, the release
                // comes before its note, which then sounds on.
                midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 40 + (i * 7) % 30, 0.8f)
                                          : juce::MidiMessage::noteOff (1, 40 + ((i - 1) * 7) % 30), position);
                if (withSysex && i % 3 == 0)
                    midi.addEvent (juce::MidiMessage::createSysExMessage (sysexBody, (int) sizeof (sysexBody)), position);
            }

            buffer.clear();
            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        return out;
    };

    EXPECT_EQ (renderWith (true), renderWith (false));
}
