#include "state/StateCodec.h"
#include "support/AllocationCounter.h"
#include "support/MidiTuningBytes.h"
#include "voice/VoiceRig.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
constexpr double halfCent = 0.5;
constexpr double settleSeconds = 0.05; // the 1 ms slide of glide-off, and then some

const char* const twelveToneEqualScale =
    "12 equal, written out\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";

const char* const nineteenToneEqualScale =
    "19 equal\n19\n63.157895\n126.315789\n189.473684\n252.631579\n315.789474\n378.947368\n442.105263\n"
    "505.263158\n568.421053\n631.578947\n694.736842\n757.894737\n821.052632\n884.210526\n947.368421\n"
    "1010.526316\n1073.684211\n1136.842105\n2/1\n";

const char* const justScale =
    "Just major on C\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";

const char* const mapA432 = "12\n0\n127\n60\n69\n432\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
const char* const mapWithoutBlackKeys = "12\n0\n127\n60\n69\n440\n12\n0\nx\n2\nx\n4\n5\nx\n7\nx\n9\nx\n11\n";

double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

// For the test report: errors this small read best in scientific notation.
std::string centsText (double error)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.3g", error);
    return text;
}

Tuning tuningOf (const juce::String& scale, const juce::String& mapping = {})
{
    auto result = Tuning().withScale ("scale", scale);

    if (result.tuning.has_value() && mapping.isNotEmpty())
        result = result.tuning->withMapping ("map", mapping);

    EXPECT_TRUE (result.tuning.has_value()) << result.problem;
    return result.tuning.value_or (Tuning());
}

juce::MidiMessage sysex (std::initializer_list<juce::uint8> body)
{
    const std::vector<juce::uint8> bytes (body);
    return juce::MidiMessage::createSysExMessage (bytes.data(), (int) bytes.size());
}

// Real-time single-note change: the key to a note and a 14-bit fraction of the next.
juce::MidiMessage retuneKey (int key, int note, int fraction)
{
    return sysex ({ 0x7f, 0x7f, 0x08, 0x02, 0x00, 0x01, (juce::uint8) key, (juce::uint8) note,
                    (juce::uint8) (fraction >> 7), (juce::uint8) (fraction & 0x7f) });
}

// A key held until the pitch settles: every oscillator's frequency then.
std::array<double, 3> frequenciesOf (VoiceRig& rig, int key)
{
    rig.noteOn (key);
    rig.render (settleSeconds);
    std::array<double, 3> hz {};
    for (int i = 0; i < 3; ++i)
        hz[(size_t) i] = rig.voice().getLastOscillatorFrequency (i);
    rig.noteOff (key);
    rig.render (settleSeconds);
    return hz;
}
} // namespace

TEST (TunedPlaying, TwelveToneEqualFromAScaleFileRendersBitIdenticalToNoTuning)
{
    const auto play = [] (bool withScale)
    {
        VoiceRig rig;
        rig.voice().setNoiseSeed (1);
        rig.set ("glide_enabler", 1.0f);
        rig.set ("glide_rate", 0.05f);
        rig.set ("keyboard_control_1", 1.0f);
        rig.set ("noise_mute", 1.0f);

        if (withScale)
            rig.processor.setTuning (tuningOf (twelveToneEqualScale, "0\n0\n127\n60\n69\n440.0\n0\n"));

        std::vector<float> out;
        for (int key : { 36, 60, 61, 97, 72 })
        {
            rig.noteOn (key);
            const auto part = rig.render (0.06);
            out.insert (out.end(), part.begin(), part.end());
        }

        return out;
    };

    EXPECT_EQ (play (true), play (false));
}

// Oscillator 1 and the keyboard-controlled oscillator 3 against the same key untuned.
TEST (TunedPlaying, TunedKeysSoundWithinHalfACent)
{
    struct Case
    {
        const char* name;
        const char* scale;
        const char* mapping;
        int key;
        double hz; // what the key should sound, at 8' with no tune or detune
    };

    // Without a map the scale starts on middle C at its equal-tempered pitch.
    const auto middleC = 440.0 * std::pow (2.0, -9.0 / 12.0);
    const Case cases[] {
        { "19 equal, middle C", nineteenToneEqualScale, "", 60, middleC },
        { "19 equal, one step up", nineteenToneEqualScale, "", 61, middleC * std::pow (2.0, 1.0 / 19.0) },
        { "19 equal, 5 steps up", nineteenToneEqualScale, "", 65, middleC * std::pow (2.0, 5.0 / 19.0) },
        { "19 equal, key 69 nine steps up", nineteenToneEqualScale, "", 69, middleC * std::pow (2.0, 9.0 / 19.0) },
        { "19 equal, 19 keys make an octave", nineteenToneEqualScale, "", 79, middleC * 2.0 },
        { "just, major third", justScale, "", 64, middleC * 5.0 / 4.0 },
        { "just, fifth", justScale, "", 67, middleC * 3.0 / 2.0 },
        { "just, an octave below the minor seventh", justScale, "", 58, middleC * 9.0 / 5.0 / 2.0 },
        { "A = 432 Hz map", twelveToneEqualScale, mapA432, 69, 432.0 },
        { "A = 432 Hz map, middle C", twelveToneEqualScale, mapA432, 60, 432.0 * std::pow (2.0, -0.75) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceRig untuned, tuned;
        tuned.processor.setTuning (tuningOf (c.scale, c.mapping));

        // The same key untuned plays its equal-tempered pitch: the ratio of the
        // two, whatever octave and tune stand, is the tuning's.
        const auto plain = frequenciesOf (untuned, c.key);
        const auto played = frequenciesOf (tuned, c.key);
        const auto equalHz = 440.0 * std::pow (2.0, (c.key - 69) / 12.0);

        for (size_t osc : { 0u, 2u })
        {
            const auto error = cents (played[osc] / plain[osc]) - cents (c.hz / equalHz);
            ::testing::Test::RecordProperty (std::string (c.name) + " osc" + std::to_string (osc + 1) + " cents error",
                                             centsText (error));
            EXPECT_LT (std::abs (error), halfCent) << "oscillator " << osc + 1 << ": " << error << " cents";
        }
    }
}

TEST (TunedPlaying, ASingleNoteTuningMessageMovesTheSoundingKey)
{
    VoiceRig rig;
    rig.noteOn (60);
    rig.render (settleSeconds);
    const auto before = rig.voice().getLastOscillatorFrequency (0);

    // Middle C to a quarter tone above C#: 61 and half of the next semitone.
    rig.send (retuneKey (60, 61, 0x2000));
    rig.render (settleSeconds);
    const auto error = cents (rig.voice().getLastOscillatorFrequency (0) / before) - 150.0;
    ::testing::Test::RecordProperty ("single-note retune cents error", centsText (error));
    EXPECT_LT (std::abs (error), halfCent) << error << " cents";

    // The next press of the key plays the new pitch; a loaded scale replaces it.
    rig.noteOff (60);
    rig.render (settleSeconds);
    EXPECT_LT (std::abs (cents (frequenciesOf (rig, 60)[0] / before) - 150.0), halfCent);

    rig.processor.setTuning (Tuning());
    EXPECT_LT (std::abs (cents (frequenciesOf (rig, 60)[0] / before)), halfCent);
}

// Real-time tuning messages retune the sounding note at once; the others
// leave it as it sounds, and the next note takes them. So does a key struck
// again after a non-real-time retune followed by a real-time one of another key.
TEST (TunedPlaying, NonRealTimeRetunesWaitForTheNextNote)
{
    using namespace midiTuningBytes;
    constexpr int key = 64; // E, which the scale/octave messages move

    struct Case
    {
        const char* name;
        std::vector<Bytes> messages;
        bool atOnce;
        double nextNoteCents; // the key's retune, heard on the next note
    };

    const Case cases[] {
        { "real-time single note", { singleNote (0x7f, { { key, key, 0x40, 0x00 } }) }, true, 50.0 },
        { "non-real-time single note", { singleNote (0x7f, { { key, key, 0x40, 0x00 } }, true) }, false, 50.0 },
        { "real-time scale/octave", { scaleOctave (false, { 0x03, 0x7f, 0x7f }, 30, realTime) }, true, 30.0 },
        { "non-real-time scale/octave", { scaleOctave (true, { 0x03, 0x7f, 0x7f }, 30) }, false, 30.0 },
        { "non-real-time bulk dump", { bulkDump() }, false, 25.0 },
        { "non-real-time, then real-time for another key",
          { bulkDump(), singleNote (0x7f, { { key + 1, key, 0, 0 } }) }, false, 25.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceRig rig;
        rig.noteOn (key);
        rig.render (settleSeconds);
        const auto before = rig.voice().getLastOscillatorFrequency (0);

        for (const auto& m : c.messages)
            rig.send (juce::MidiMessage (m.data(), (int) m.size()));

        rig.render (settleSeconds);
        const auto sounding = cents (rig.voice().getLastOscillatorFrequency (0) / before);
        EXPECT_LT (std::abs (sounding - (c.atOnce ? c.nextNoteCents : 0.0)), halfCent) << sounding << " cents";

        rig.noteOff (key);
        rig.render (settleSeconds);
        const auto next = cents (frequenciesOf (rig, key)[0] / before);
        EXPECT_LT (std::abs (next - c.nextNoteCents), halfCent) << next << " cents";
    }
}

TEST (TunedPlaying, GlideRunsBetweenTheTunedNotes)
{
    VoiceRig rig;
    rig.processor.setTuning (tuningOf (nineteenToneEqualScale));
    rig.set ("glide_enabler", 1.0f);
    rig.set ("glide_rate", 0.2f);

    const auto& keys = rig.processor.getSynthesiser().getKeyTuning();
    const auto from = keys.noteOf (60), to = keys.noteOf (79); // an octave apart in 19 equal

    rig.noteOn (60);
    rig.render (0.5);
    EXPECT_NEAR (rig.voice().getLastPitch(), from, 1.0e-9);

    rig.noteOn (79); // legato
    rig.render (0.1);
    const auto halfway = rig.voice().getLastPitch();
    EXPECT_GT (halfway, from + 3.0);
    EXPECT_LT (halfway, to - 3.0);

    rig.render (0.2);
    EXPECT_NEAR (rig.voice().getLastPitch(), to, 1.0e-9);
    EXPECT_NEAR (to - from, 12.0, 1.0e-6) << "19 keys up is one octave, not 19 semitones";
}

TEST (TunedPlaying, FilterKeyTrackingFollowsTheTuning)
{
    VoiceRig rig;
    rig.processor.setTuning (tuningOf (nineteenToneEqualScale));
    rig.set ("keyboard_control_1", 1.0f);
    rig.set ("keyboard_control_2", 1.0f); // the full tracking: the cutoff moves with the pitch
    rig.set ("filter_cutoff_rate", 100.0f);

    rig.noteOn (60);
    rig.render (settleSeconds);
    const auto low = rig.voice().getLastCutoffFrequency();
    rig.noteOn (79);
    rig.render (settleSeconds);
    const auto high = rig.voice().getLastCutoffFrequency();

    EXPECT_NEAR (cents (high / low), 1200.0, halfCent) << "an octave in 19 equal, not 19 semitones";
}

TEST (TunedPlaying, UnmappedKeysPlayNothingAndLeaveTheHeldNoteSounding)
{
    VoiceRig rig;
    rig.processor.setTuning (tuningOf (twelveToneEqualScale, mapWithoutBlackKeys));

    rig.noteOn (61);
    rig.render (settleSeconds);
    EXPECT_FALSE (rig.voice().isVoiceActive());

    rig.noteOn (60);
    rig.noteOn (63); // unmapped: 60 keeps sounding
    rig.render (settleSeconds);
    EXPECT_EQ (rig.voice().getCurrentlyPlayingNote(), 60);
    rig.noteOff (63); // nor does its release disturb the held key
    rig.noteOn (62);
    rig.noteOff (62);
    rig.render (settleSeconds);
    EXPECT_EQ (rig.voice().getCurrentlyPlayingNote(), 60);
    EXPECT_EQ (rig.processor.getSynthesiser().getHeldNotes(), std::vector<int> { 60 });
}

TEST (TunedPlaying, TuningMessagesInTheBlockAllocateNothing)
{
    VoiceRig rig;
    rig.render (0.01);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    midi.addEvent (retuneKey (60, 62, 0), 3);
    midi.addEvent (sysex ({ 0x7e, 0x7f, 0x08, 0x07, 0x00, 0x00, 0x01, 61, 61, 0x10, 0x00 }), 4);
    midi.addEvent (sysex ({ 0x7e, 0x7f, 0x08, 0x08, 0x03, 0x7f, 0x7f,
                            0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b }), 5);
    midi.addEvent (sysex ({ 0x7f, 0x7f, 0x08, 0x02, 0x00, 0x05 }), 6); // damaged
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 7);

    juce::AudioBuffer<float> buffer (2, rig.blockSize);

    for (int round = 0; round < 3; ++round)
    {
        buffer.clear();
        AllocationCounter allocations;
        rig.processor.processBlock (buffer, midi);
        EXPECT_EQ (allocations.count(), 0) << "round " << round;
    }

    // The scale/octave message came last: E is 4 cents up.
    EXPECT_NEAR (rig.processor.getSynthesiser().getKeyTuning().noteOf (64), 64.04, 1.0e-9);
}

// Scale/octave messages name their channels; the synthesiser listening on
// one channel takes only those that include it.
TEST (TunedPlaying, ScaleOctaveMessagesHeedTheMidiChannelSetting)
{
    const auto eFortyCentsUpOn = [] (juce::uint8 ff, juce::uint8 gg, juce::uint8 hh)
    {
        return sysex ({ 0x7e, 0x7f, 0x08, 0x08, ff, gg, hh,
                        0x40, 0x40, 0x40, 0x40, 0x40 + 40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40 });
    };

    VoiceRig rig;
    rig.set ("midi_channel", 3.0f);
    const auto& keys = rig.processor.getSynthesiser().getKeyTuning();

    rig.send (eFortyCentsUpOn (0x00, 0x00, 0x01)); // channel 1 only
    rig.send (eFortyCentsUpOn (0x02, 0x7f, 0x7b)); // every channel but 3
    rig.render (0.01);
    EXPECT_TRUE (keys.isTwelveToneEqual());

    rig.send (eFortyCentsUpOn (0x00, 0x00, 0x04)); // channel 3
    rig.render (0.01);
    EXPECT_NEAR (keys.noteOf (64), 64.4, 1.0e-9);
}

TEST (TunedPlaying, TheStateKeepsTheTuningOnlyWhenThereIsOne)
{
    VornAudioProcessor plain;
    juce::MemoryBlock defaultState;
    plain.getStateInformation (defaultState);

    // Loaded and reset: the state is byte for byte the default one.
    VornAudioProcessor tuned;
    tuned.setTuning (tuningOf (justScale, mapA432));
    juce::MemoryBlock tunedState;
    tuned.getStateInformation (tunedState);
    tuned.setTuning (Tuning());
    juce::MemoryBlock resetState;
    tuned.getStateInformation (resetState);
    EXPECT_EQ (resetState, defaultState);
    EXPECT_NE (tunedState, defaultState);

    // A new instance restores the texts and the keys exactly.
    VornAudioProcessor restored;
    restored.setStateInformation (tunedState.getData(), (int) tunedState.getSize());
    EXPECT_EQ (restored.getTuning().getScaleText(), juce::String (justScale));
    EXPECT_EQ (restored.getTuning().getMappingText(), juce::String (mapA432));
    EXPECT_EQ (restored.getTuning().getName(), "scale / map");
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, tunedState);

    const auto& keys = restored.getSynthesiser().getKeyTuning();
    const auto expected = tuningOf (justScale, mapA432);
    for (int key = 0; key < KeyTuning::numKeys; ++key)
        EXPECT_EQ (keys.noteOf (key), expected.getKeys().noteOf (key)) << key;

    // A host's state without a tuning plays 12-tone equal; a preset without
    // one leaves the player's tuning alone, and one with a tuning brings it.
    restored.loadPreset (defaultState.getData(), (int) defaultState.getSize());
    EXPECT_FALSE (restored.getTuning().isDefault());
    restored.setStateInformation (defaultState.getData(), (int) defaultState.getSize());
    EXPECT_TRUE (restored.getTuning().isDefault());
    EXPECT_TRUE (restored.getSynthesiser().getKeyTuning().isTwelveToneEqual());
    restored.loadPreset (tunedState.getData(), (int) tunedState.getSize());
    EXPECT_EQ (restored.getTuning().getName(), "scale / map");

    // A tuning element whose text no longer reads is passed over: the rest loads.
    auto document = StateCodec::parse (tunedState.getData(), (int) tunedState.getSize());
    ASSERT_NE (document, nullptr);
    document->getChildByName (Tuning::elementTag)->getChildByName ("SCALE")->setAttribute ("text", "d\n1\nnot a pitch\n");
    juce::MemoryBlock spoiled;
    juce::AudioProcessor::copyXmlToBinary (*document, spoiled);
    VornAudioProcessor fresh;
    fresh.setStateInformation (spoiled.getData(), (int) spoiled.getSize());
    EXPECT_TRUE (fresh.getTuning().isDefault());
}
