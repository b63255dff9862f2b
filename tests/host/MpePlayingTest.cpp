// MPE as a controller plays it: a configuration message, then notes on the
// member channels, each with its own bend, pressure and timbre.
#include "host/PlayingProcessor.h"
#include "support/AllocationCounter.h"
#include "voice/VoiceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using juce::MidiMessage;
using Messages = std::vector<MidiMessage>;

// The pitch and the cutoff are computed, not measured: a bend is exact to
// far below a cent. What is heard is measured, within a cent.
constexpr double computedCentTolerance = 0.01;
constexpr double heardCentTolerance = 1.0;

constexpr int wheelCentre = 8192;
constexpr int quarterUp = wheelCentre + 2048, quarterDown = wheelCentre - 2048;

constexpr double centsPerSemitone = 100.0;

Messages operator+ (Messages a, const Messages& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

MidiMessage wheel (int channel, int position) { return MidiMessage::pitchWheel (channel, position); }
MidiMessage cc (int channel, int controller, int value) { return MidiMessage::controllerEvent (channel, controller, value); }
MidiMessage pressure (int channel, int value) { return MidiMessage::channelPressureChange (channel, value); }
MidiMessage keyDown (int channel, int key) { return MidiMessage::noteOn (channel, key, (juce::uint8) 100); }

// A registered parameter set by its coarse value, as controllers send it.
Messages rpn (int channel, int number, int value)
{
    return { cc (channel, 101, 0), cc (channel, 100, number), cc (channel, 6, value) };
}

// An MPE configuration message: a zone's master channel and its members.
Messages configuration (int masterChannel, int members)
{
    return rpn (masterChannel, 6, members);
}

const Messages lowerZone = configuration (1, 15);
const Messages upperZone = configuration (16, 15);

double frequencyOfNote (double note)
{
    return 440.0 * std::exp2 ((note - 69.0) / 12.0);
}

constexpr auto centsBetween = PlayingProcessor::centsBetween;

// One processor as a host plays it, a block for each call.
struct Player
{
    Player() { processor.prepareToPlay (PlayingProcessor::sampleRate, PlayingProcessor::blockSize); }

    void play (const Messages& messages)
    {
        PlayingProcessor::processBlock (processor, messages);
        processor.handOverControllerMoves();
    }

    void set (const char* id, float plainValue)
    {
        auto* param = processor.getParameterTree().getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    float plain (const char* id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }

    VornVoice& voice() { return *dynamic_cast<VornVoice*> (processor.getSynthesiser().getVoice (0)); }

    // Oscillator 1 from the note the key plays (in the tuning), and the cutoff from a frequency.
    double pitchCents (int key)
    {
        const auto note = processor.getSynthesiser().getKeyTuning().noteOf (key);
        return centsBetween (voice().getLastOscillatorFrequency (0), frequencyOfNote (note));
    }

    double cutoffCents (double hz) { return centsBetween (voice().getLastCutoffFrequency(), hz); }

    VornAudioProcessor processor;
};

// Counts the times the host is told that the state beside the parameters changed.
struct HostWatch final : juce::AudioProcessorListener
{
    explicit HostWatch (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostWatch() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++told;
    }

    juce::AudioProcessor& processor;
    int told = 0;
};
} // namespace

// A note follows its own channel's wheel over the members' range, and its
// master channel's over the bend range; no other channel's.
TEST (MpePlaying, TheNoteBendsByItsOwnChannelAndItsMasters)
{
    constexpr int key = 60;

    // Without MPE the wheel spans 0 to 16383 over twice the bend range.
    const auto withoutMpe = centsPerSemitone * (quarterUp * 24.0 / 16383.0 - 12.0);

    const struct
    {
        const char* name;
        Messages setup;
        int channel;
        Messages bends;
        double expectedCents;
        float expectedBendRange;
    } cases[] {
        { "without MPE a quarter up is a quarter of the bend range", {}, 2, { wheel (2, quarterUp) }, withoutMpe, 12.0f },
        { "a member's quarter up: 12 of its 48 semitones", lowerZone, 2, { wheel (2, quarterUp) }, 1200.0, 2.0f },
        { "a member's whole bend down", lowerZone, 2, { wheel (2, 0) }, -4800.0, 2.0f },
        { "the master's quarter up: half a semitone of its 2", lowerZone, 2, { wheel (1, quarterUp) }, 50.0, 2.0f },
        { "master and member add", lowerZone, 2, { wheel (1, quarterUp), wheel (2, quarterDown) }, -1150.0, 2.0f },
        { "another member's bend is not this note's", lowerZone, 2, { wheel (3, 16383) }, 0.0, 2.0f },
        { "a bend sent before the note", lowerZone + Messages { wheel (2, quarterDown) }, 2, {}, -1200.0, 2.0f },
        { "the members' range from registered parameter 0 on any member", lowerZone + rpn (5, 0, 12), 2,
          { wheel (2, quarterUp) }, 300.0, 2.0f },
        { "with its cents", lowerZone + rpn (5, 0, 12) + Messages { cc (5, 38, 50) }, 2, { wheel (2, quarterUp) }, 312.5, 2.0f },
        { "the bend range from registered parameter 0 on the master", lowerZone + rpn (1, 0, 7), 2, { wheel (1, 0) },
          -700.0, 7.0f },
        { "the upper zone", upperZone, 15, { wheel (15, quarterUp), wheel (16, quarterDown) }, 1150.0, 2.0f },
        { "a note on the master channel has the master's wheel alone", lowerZone, 1,
          { wheel (1, quarterUp), wheel (2, 16383) }, 50.0, 2.0f },
        { "a channel outside the zones bends as without MPE", configuration (1, 7), 12, { wheel (12, 16383) }, 200.0, 2.0f },
    };

    double worstError = 0.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player;
        player.play (c.setup);
        player.play ({ keyDown (c.channel, key) });
        player.play (c.bends);
        player.play ({});

        EXPECT_NEAR (player.pitchCents (key), c.expectedCents, computedCentTolerance);
        EXPECT_NEAR (player.plain ("pitch_bend_range"), c.expectedBendRange, 1.0e-4f);
        worstError = std::max (worstError, std::abs (player.pitchCents (key) - c.expectedCents));
    }

    ::testing::Test::RecordProperty ("worst computed error in cents", (testing::Message() << worstError).GetString());
}

// The same bends, heard: the rendered note's pitch against the expected one.
TEST (MpePlaying, TheBendsAreHeardWithinACent)
{
    constexpr int key = 57; // A3: the bends land on A4 and a quarter tone near it

    const struct
    {
        const char* name;
        Messages bends;
        double expectedHz;
    } cases[] {
        { "a member's quarter up", { wheel (2, quarterUp) }, 440.0 },
        { "the master's quarter up", { wheel (1, quarterUp) }, frequencyOfNote (57.5) },
        { "both", { wheel (2, quarterUp), wheel (1, quarterUp) }, frequencyOfNote (69.5) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceRig rig (48000.0, 256);
        for (const auto& m : lowerZone + c.bends + Messages { keyDown (2, key) })
            rig.send (m);
        rig.render (0.2);

        const auto heard = estimateFrequency (rig.render (1.0), rig.sampleRate);
        const auto error = centsBetween (heard, c.expectedHz);
        EXPECT_NEAR (error, 0.0, heardCentTolerance) << heard << " Hz";
        ::testing::Test::RecordProperty (c.name, (testing::Message() << error << " cents").GetString());
    }
}

// Pressure reaches the note from its own channel, the modulation wheel from
// the zone's master channel; both as vibrato through the modulation.
TEST (MpePlaying, PressureComesFromTheNotesChannelAndTheWheelFromTheMaster)
{
    constexpr float aftertouchAmount = 0.5f;

    // At a modulation amount of 1 the default mix swings the LFO's triangle
    // 4,800 cents from peak to peak; the wheel alone reaches 1/24 of that.
    constexpr double fullSwingCents = 4800.0;
    constexpr double wheelSwingCents = fullSwingCents * 127.0 / 3048.0;
    const auto pressed = [] (int value) { return fullSwingCents * aftertouchAmount * value / 127.0; };

    const struct
    {
        const char* name;
        Messages beforeNote, afterNote;
        double expectedSwingCents; // 0: none at all
    } cases[] {
        { "its own channel's pressure", {}, { pressure (2, 127) }, pressed (127) },
        { "pressure sent before the note", { pressure (2, 100) }, {}, pressed (100) },
        { "another member's pressure", {}, { pressure (3, 127) }, 0.0 },
        { "the master's pressure", {}, { pressure (1, 127) }, 0.0 },
        { "the master's modulation wheel", {}, { cc (1, 1, 127) }, wheelSwingCents },
        { "the master's wheel before the note", { cc (1, 1, 127) }, {}, wheelSwingCents },
        { "a member's modulation wheel", {}, { cc (2, 1, 127) }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player;
        player.set ("osc_modulation_enabler", 1.0f);
        player.set ("aftertouch_amount", aftertouchAmount);
        player.play (lowerZone + c.beforeNote);
        player.play ({ keyDown (2, 69) });
        player.play (c.afterNote);

        const auto [low, high] = PlayingProcessor::pitchRange (player.processor, 80); // 0.43 s: more than a cycle of the 3 Hz LFO
        if (c.expectedSwingCents > 0.0)
        {
            // Blocks sample the triangle's peaks a little short of their tips.
            EXPECT_LE (high - low, c.expectedSwingCents + 0.5);
            EXPECT_GT (high - low, 0.95 * c.expectedSwingCents);
        }
        else
        {
            EXPECT_LT (high - low, computedCentTolerance);
        }
    }
}

// Controller 74 on the note's channel moves its cutoff by the timbre amount:
// two octaves each way at 100 %, from its centre at 64. The cutoff knob stays.
TEST (MpePlaying, TimbreMovesTheCutoffOfItsOwnNote)
{
    constexpr double cutoffHz = 1000.0;

    const struct
    {
        const char* name;
        float amount;
        Messages beforeNote, afterNote;
        double expectedCents;
    } cases[] {
        { "74 at 0", 1.0f, {}, { cc (2, 74, 0) }, -2400.0 },
        { "74 at 64, the centre", 1.0f, {}, { cc (2, 74, 64) }, 0.0 },
        { "74 at 127", 1.0f, {}, { cc (2, 74, 127) }, 2400.0 },
        { "74 at 96", 1.0f, {}, { cc (2, 74, 96) }, 2400.0 * 32.0 / 63.0 },
        { "half the amount", 0.5f, {}, { cc (2, 74, 127) }, 1200.0 },
        { "no amount", 0.0f, {}, { cc (2, 74, 0) }, 0.0 },
        { "sent before the note", 1.0f, { cc (2, 74, 0) }, {}, -2400.0 },
        { "another member's", 1.0f, {}, { cc (3, 74, 0) }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player;
        player.set ("filter_cutoff_rate", (float) cutoffHz);
        player.set ("mpe_timbre_to_cutoff", c.amount);
        player.play (lowerZone + c.beforeNote);
        player.play ({ keyDown (2, 60) });
        player.play (c.afterNote);
        player.play ({});

        EXPECT_NEAR (player.cutoffCents (cutoffHz), c.expectedCents, computedCentTolerance);
        EXPECT_FLOAT_EQ (player.plain ("filter_cutoff_rate"), (float) cutoffHz) << "the knob stays";
        ::testing::Test::RecordProperty (c.name, (testing::Message() << player.voice().getLastCutoffFrequency() << " Hz").GetString());
    }
}

// With MPE on, controllers bound to knobs (74 to the cutoff, 7 to the gain
// and the rest) and learning answer the master channel; a member's do nothing
// to the knobs.
TEST (MpePlaying, TheBindingsAnswerTheMasterChannel)
{
    Player player;
    player.play (lowerZone);

    player.play ({ cc (2, 74, 0), cc (3, 7, 0), cc (15, 71, 127) });
    EXPECT_NEAR (player.plain ("filter_cutoff_rate"), 10000.0f, 1.0f);
    EXPECT_FLOAT_EQ (player.plain ("gain"), 0.3f);
    EXPECT_FLOAT_EQ (player.plain ("filter_resonance"), 0.2f);

    player.play ({ cc (1, 74, 0) });
    EXPECT_NEAR (player.plain ("filter_cutoff_rate"), 10.0f, 1.0e-3f);

    const auto noise = player.processor.parameterIds().indexOf ("noise_gain");
    player.processor.learnController (noise);
    player.play ({ cc (2, 20, 64) });
    EXPECT_EQ (player.processor.getControllerBindings().controllerFor (noise), ControllerBindings::none)
        << "a member's controller is not learned";
    player.play ({ cc (1, 20, 64) });
    EXPECT_EQ (player.processor.getControllerBindings().controllerFor (noise), 20);

    // Channels outside the zones keep their bindings.
    Player small;
    small.play (configuration (1, 3));
    small.play ({ cc (9, 74, 0) });
    EXPECT_NEAR (small.plain ("filter_cutoff_rate"), 10.0f, 1.0e-3f);
}

// When the note priority hands the voice to a key on another channel, the
// voice takes that channel's bend and timbre; each channel keeps its own.
TEST (MpePlaying, APriorityMoveTakesTheOtherChannelsExpression)
{
    constexpr double cutoffHz = 1000.0;
    Player player;
    player.set ("filter_cutoff_rate", (float) cutoffHz);
    player.set ("mpe_timbre_to_cutoff", 1.0f);
    player.play (lowerZone);

    const struct
    {
        const char* step;
        Messages messages;
        int soundingKey;
        double pitchCents, cutoffCents;
    } steps[] {
        { "a key on channel 2, bent up and bright", { wheel (2, quarterUp), cc (2, 74, 127), keyDown (2, 60) }, 60, 1200.0, 2400.0 },
        { "a newer key on channel 3, bent down and dark", { wheel (3, quarterDown), cc (3, 74, 0), keyDown (3, 64) }, 64, -1200.0,
          -2400.0 },
        { "released: back to channel 2's key as it was", { MidiMessage::noteOff (3, 64) }, 60, 1200.0, 2400.0 },
        { "channel 3 moves while it does not sound", { wheel (3, wheelCentre), cc (3, 74, 64) }, 60, 1200.0, 2400.0 },
        { "the master bends whichever sounds", { wheel (1, quarterDown) }, 60, 1150.0, 2400.0 },
        { "channel 3 again, as it was left", { keyDown (3, 64) }, 64, -50.0, 0.0 },
        { "and channel 2 once more", { MidiMessage::noteOff (3, 64) }, 60, 1150.0, 2400.0 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.step);
        player.play (s.messages);
        player.play ({});
        EXPECT_EQ (player.processor.getSynthesiser().getCurrentNote(), s.soundingKey);
        EXPECT_NEAR (player.pitchCents (s.soundingKey), s.pitchCents, computedCentTolerance);
        EXPECT_NEAR (player.cutoffCents (cutoffHz), s.cutoffCents, computedCentTolerance);
    }
}

// With glide on, a move to another finger's key glides from the pitch that
// sounded, the first finger's bend and all; a bend within a note moves at once.
TEST (MpePlaying, AMoveToAnotherFingerGlidesFromThePitchThatSounded)
{
    constexpr double glideSeconds = 0.1;
    constexpr int settleBlocks = 30; // longer than the glide
    constexpr double glideSamples = glideSeconds * PlayingProcessor::sampleRate;
    constexpr double glideCentTolerance = 2.0; // a few samples of the glide

    Player player;
    player.set ("glide_enabler", 1.0f);
    player.set ("glide_rate", (float) glideSeconds);
    player.play (lowerZone + Messages { wheel (2, quarterUp), keyDown (2, 60) });
    for (int b = 0; b < settleBlocks; ++b)
        player.play ({});
    ASSERT_NEAR (player.pitchCents (60), 1200.0, computedCentTolerance) << "72, as channel 2 bends 60";

    // From 72 towards 52 (64 bent down an octave); the key-down comes a
    // sample into the block, which glides for the rest of it.
    player.play ({ wheel (3, quarterDown), keyDown (3, 64) });
    const auto glided = (PlayingProcessor::blockSize - 1) / glideSamples;
    const auto expectedNote = 72.0 + (52.0 - 72.0) * glided;
    EXPECT_NEAR (player.pitchCents (64), centsPerSemitone * (expectedNote - 64.0), glideCentTolerance);

    for (int b = 0; b < settleBlocks; ++b)
        player.play ({});
    EXPECT_NEAR (player.pitchCents (64), -1200.0, computedCentTolerance);

    player.play ({ wheel (3, wheelCentre) });
    EXPECT_NEAR (player.pitchCents (64), 0.0, computedCentTolerance) << "within the note, no glide";
}

// The configuration message switches a zone on with MPE's bend ranges, or
// off with no members; the host is told, since the zones are in its state.
TEST (MpePlaying, ConfigurationMessagesSwitchZones)
{
    const struct
    {
        const char* name;
        int listening; // the MIDI channel chosen, 0 for all
        Messages messages;
        int lowerMembers, upperMembers;
        float bendRange, memberBendRange;
        bool hostTold;
    } cases[] {
        { "the lower zone", 0, lowerZone, 15, 0, 2.0f, 48.0f, true },
        { "the upper zone", 0, upperZone, 0, 15, 2.0f, 48.0f, true },
        { "both", 0, configuration (1, 7) + configuration (16, 7), 7, 7, 2.0f, 48.0f, true },
        { "again, after the members' range was set", 0, lowerZone + rpn (2, 0, 12) + lowerZone, 15, 0, 2.0f, 48.0f, true },
        { "no members: off, the ranges as they were", 0, lowerZone + rpn (1, 0, 12) + rpn (2, 0, 24) + configuration (1, 0),
          0, 0, 12.0f, 24.0f, true },
        { "on a channel that masters no zone", 0, configuration (5, 15), 0, 0, 12.0f, 48.0f, false },
        { "a fine data entry alone", 0, Messages { cc (1, 101, 0), cc (1, 100, 6), cc (1, 38, 15) }, 0, 0, 12.0f, 48.0f, false },
        { "on a channel not listened to", 3, lowerZone, 0, 0, 12.0f, 48.0f, false },
        { "on the channel listened to", 16, upperZone, 0, 15, 2.0f, 48.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player;
        player.set ("midi_channel", (float) c.listening);
        HostWatch host (player.processor);
        player.play (c.messages);

        const auto zones = player.processor.getMpeZones();
        EXPECT_EQ (zones.getMembers (MpeZones::Zone::lower), c.lowerMembers);
        EXPECT_EQ (zones.getMembers (MpeZones::Zone::upper), c.upperMembers);
        EXPECT_NEAR (player.plain ("pitch_bend_range"), c.bendRange, 1.0e-4f);
        EXPECT_FLOAT_EQ (zones.getMemberBendRange (c.upperMembers > 0 ? MpeZones::Zone::upper : MpeZones::Zone::lower),
                         c.memberBendRange);
        EXPECT_EQ (host.told > 0, c.hostTold) << host.told;
    }
}

// The zones are the player's setup: a session keeps them, a preset leaves them.
TEST (MpePlaying, TheZonesTravelWithTheSessionNotWithPresets)
{
    const auto stateOf = [] (VornAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };
    const auto textOf = [] (const juce::MemoryBlock& block)
    {
        const auto xml = VornAudioProcessor::parseStateBlock (block.getData(), (int) block.getSize());
        return xml != nullptr ? xml->toString() : juce::String();
    };

    Player setUp;
    setUp.play (configuration (16, 10) + rpn (15, 0, 24));
    const auto zones = setUp.processor.getMpeZones();
    ASSERT_EQ (zones.getMembers (MpeZones::Zone::upper), 10);
    ASSERT_EQ (zones.getMemberBendRange (MpeZones::Zone::upper), 24.0f);

    const auto session = stateOf (setUp.processor);
    juce::MemoryBlock preset;
    setUp.processor.getPresetInformation (preset, "Upper");
    EXPECT_TRUE (textOf (session).contains ("<MPE "));
    EXPECT_FALSE (textOf (preset).contains ("<MPE")) << "a preset holds no zones";

    Player plain;
    const auto plainSession = stateOf (plain.processor);
    EXPECT_FALSE (textOf (plainSession).contains ("<MPE")) << "no zones, nothing written";
    juce::MemoryBlock plainPreset;
    plain.processor.getPresetInformation (plainPreset, "Plain");

    Player restored;
    restored.processor.setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_EQ (restored.processor.getMpeZones(), zones);

    restored.processor.loadPreset (plainPreset.getData(), (int) plainPreset.getSize());
    EXPECT_EQ (restored.processor.getMpeZones(), zones) << "the panel's preset load";
    restored.processor.setStateInformation (plainPreset.getData(), (int) plainPreset.getSize());
    EXPECT_EQ (restored.processor.getMpeZones(), zones) << "a host's preset";

    restored.processor.setStateInformation (plainSession.getData(), (int) plainSession.getSize());
    EXPECT_EQ (restored.processor.getMpeZones(), MpeZones()) << "a session without zones plays without MPE";
}

// With MPE off, the member channels' messages and the timbre amount change
// nothing: every sample is as it was.
TEST (MpePlaying, WithoutMpeTheTimbreAmountChangesNothing)
{
    const auto render = [] (float amount)
    {
        Player player;
        player.set ("mpe_timbre_to_cutoff", amount);
        player.set ("filter_cutoff_rate", 2000.0f);

        std::vector<float> samples;
        for (int b = 0; b < 24; ++b)
        {
            Messages messages;
            if (b == 1)
                messages = { keyDown (2, 57), wheel (2, quarterUp), cc (2, 74, 20), pressure (2, 90) };
            if (b == 6)
                messages = rpn (2, 0, 48) + Messages { keyDown (3, 60), cc (3, 74, 120), wheel (3, 300) };
            if (b == 12)
                messages = { MidiMessage::noteOff (3, 60), cc (2, 74, 127), wheel (1, 16000) };

            juce::MidiBuffer midi;
            int position = 0;
            for (const auto& m : messages)
                midi.addEvent (m, position += 40);

            juce::AudioBuffer<float> buffer (2, PlayingProcessor::blockSize);
            buffer.clear();
            player.processor.processBlock (buffer, midi);
            samples.insert (samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }
        return samples;
    };

    EXPECT_EQ (render (1.0f), render (0.0f));
}

// A note switched out of MPE while it sounds follows its channel's wheel
// over the bend range again, and its timbre no longer moves the cutoff.
TEST (MpePlaying, SwitchedOffWhileANoteSounds)
{
    constexpr double cutoffHz = 1000.0;
    Player player;
    player.set ("filter_cutoff_rate", (float) cutoffHz);
    player.set ("mpe_timbre_to_cutoff", 1.0f);
    player.play (lowerZone + Messages { wheel (2, quarterUp), cc (2, 74, 127), keyDown (2, 60) });
    player.play ({});
    ASSERT_NEAR (player.pitchCents (60), 1200.0, computedCentTolerance);

    player.play (configuration (1, 0));
    player.play ({});
    EXPECT_NEAR (player.pitchCents (60), centsPerSemitone * (quarterUp * 4.0 / 16383.0 - 2.0), computedCentTolerance);
    EXPECT_NEAR (player.cutoffCents (cutoffHz), 0.0, computedCentTolerance);
}

// A bent note on a member channel through the changes a session sees: it
// sounds on with its expression, and the next note on another member takes its own.
TEST (MpePlaying, ExpressionHoldsAcrossPresetsRestoresRatesChannelsQualityAndTuning)
{
    constexpr double cutoffHz = 1000.0;
    enum class Change { presetStep, stateRestore, rateChange, channelChange, clean, tuning };

    const auto soundBlocks = [&]
    {
        Player sound;
        sound.set ("filter_cutoff_rate", (float) cutoffHz);
        sound.set ("mpe_timbre_to_cutoff", 1.0f);
        sound.play (lowerZone);
        std::pair<juce::MemoryBlock, juce::MemoryBlock> blocks;
        sound.processor.getPresetInformation (blocks.first, "Timbre");
        sound.processor.getStateInformation (blocks.second);
        return blocks;
    };
    const auto [preset, session] = soundBlocks();

    const auto nineteenEqual = Tuning().withScale ("19 equal", "19 equal\n1\n63.157895\n");
    ASSERT_TRUE (nineteenEqual.tuning.has_value()) << nineteenEqual.problem;

    for (auto change : { Change::presetStep, Change::stateRestore, Change::rateChange, Change::channelChange, Change::clean,
                         Change::tuning })
    {
        SCOPED_TRACE ((int) change);
        Player player;
        player.set ("filter_cutoff_rate", (float) cutoffHz);
        player.set ("mpe_timbre_to_cutoff", 1.0f);
        if (change == Change::tuning)
            player.processor.setTuning (*nineteenEqual.tuning);

        player.play (lowerZone + Messages { wheel (2, quarterUp), cc (2, 74, 127), keyDown (2, 62) });
        player.play ({});
        ASSERT_NEAR (player.pitchCents (62), 1200.0, computedCentTolerance);

        switch (change)
        {
            case Change::presetStep:    player.processor.loadPreset (preset.getData(), (int) preset.getSize()); break;
            case Change::stateRestore:  player.processor.setStateInformation (session.getData(), (int) session.getSize()); break;
            case Change::rateChange:    player.processor.prepareToPlay (96000.0, PlayingProcessor::blockSize); break;
            case Change::channelChange: player.set ("midi_channel", 5.0f); break;
            case Change::clean:         player.set ("osc_quality", 1.0f); break;
            case Change::tuning:        break;
        }

        player.play ({});
        EXPECT_TRUE (player.processor.getMpeZones().isOn());

        // A new rate starts the voice afresh; anything else leaves the note sounding.
        if (change != Change::rateChange)
        {
            EXPECT_NEAR (player.pitchCents (62), 1200.0, computedCentTolerance);
            EXPECT_NEAR (player.cutoffCents (cutoffHz), 2400.0, computedCentTolerance);
        }

        player.play ({ wheel (3, quarterDown), cc (3, 74, 0), keyDown (3, 64) });
        player.play ({});
        EXPECT_EQ (player.processor.getSynthesiser().getCurrentNote(), 64);
        EXPECT_NEAR (player.pitchCents (64), -1200.0, computedCentTolerance);
        EXPECT_NEAR (player.cutoffCents (cutoffHz), -2400.0, computedCentTolerance);
    }
}

// Everything MPE brings, in every block: the audio thread never allocates.
TEST (MpePlaying, PlayingNeverAllocates)
{
    Player player;
    player.set ("mpe_timbre_to_cutoff", 1.0f);
    player.set ("aftertouch_amount", 1.0f);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    juce::AudioBuffer<float> buffer (2, PlayingProcessor::blockSize);

    for (int round = 0; round < 8; ++round)
    {
        midi.clear();
        int position = 0;
        const auto add = [&] (const Messages& messages)
        {
            for (const auto& m : messages)
                midi.addEvent (m, position++ % PlayingProcessor::blockSize);
        };

        add (configuration (round % 2 == 0 ? 1 : 16, 15 - round));
        for (int channel = 2; channel <= 15; ++channel)
            add (rpn (channel, 0, 12 + round) + Messages { wheel (channel, 1000 * round), cc (channel, 74, 16 * round),
                                                          pressure (channel, 10 * round), keyDown (channel, 40 + channel),
                                                          cc (1, 1, 8 * round), wheel (1, 2000 * round) });
        for (int channel = 2; channel <= 15; channel += 3)
            add ({ MidiMessage::noteOff (channel, 40 + channel) });

        buffer.clear();
        {
            AllocationCounter allocations;
            player.processor.processBlock (buffer, midi);
            EXPECT_EQ (allocations.count(), 0) << "round " << round;
        }

        player.processor.handOverControllerMoves();
    }
}
