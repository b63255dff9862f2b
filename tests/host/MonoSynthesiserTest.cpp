/*
 * Drives a one-voice synthesiser with MIDI messages and checks which key sounds, using the log of
 * starts and stops that its voice keeps. The fixture wires synth and voice together, and its send
 * method renders one short block per message and returns what the voice logged during it. Tables
 * of steps pair messages with expected logs, so each step depends on the keys left held by the
 * steps before it. The remaining tests use the same fixture for what a log of notes alone doesn't
 * show: velocity, pitch wheel, rate changes, list capacity, allocations and the phrase callback.
 */
#include "host/MonoSynthesiser.h"
#include "host/RecordingVoice.h"
#include "host/VornSound.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
using Events = std::vector<std::string>;

constexpr int C4 = 60, E4 = 64, G4 = 67;

// Channels count from 1 here, as in JUCE, while the raw status bytes used further down count from
// 0.
juce::MidiMessage keyDown (int note, int velocity = 100, int channel = 1)
{
    // The cast picks JUCE's 0 to 127 velocity overload. A plain int would be ambiguous between
    // that one and the float overload.
    return juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (velocity));
}

// Each release carries velocity 64, which differs from the key-down velocities used here, so a
// release velocity mistaken for the latest one would show up.
juce::MidiMessage keyUp (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note, static_cast<juce::uint8> (64));
}

class MonoSynthesiserTest : public ::testing::Test
{
protected:
    MonoSynthesiserTest()
    {
        synth.addSound (new VornSound());
        // The synthesiser owns the voice it is given. addVoice returns the base type, so the cast
        // recovers the recording interface.
        voice = static_cast<RecordingVoice*> (synth.addVoice (new RecordingVoice()));
        // JUCE needs a sample rate before it can render, so this has to come before the first
        // send.
        synth.setCurrentPlaybackSampleRate (44100.0);
        voice->takeEvents(); // the rate change stopped the (idle) voice
    }

    // Delivers one message through the framework's block rendering, as a host would.
    Events send (const juce::MidiMessage& m)
    {
        juce::MidiBuffer midi;
        midi.addEvent (m, 0);
        synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
        // Taking the events also empties the log, so the next call returns only what its own
        // message caused.
        return voice->takeEvents();
    }

    MonoSynthesiser synth;
    // Not owned: it points into synth and is valid only as long as synth keeps its voice.
    RecordingVoice* voice = nullptr;
    juce::AudioBuffer<float> buffer { 1, 64 };
};

struct Step
{
    juce::MidiMessage message;
    // The complete log for this one message, in order. An empty list asserts that the voice was
    // left alone, not that the result is ignored.
    Events expected;
};

struct Scenario
{
    const char* name;
    MonoSynthesiser::NotePriority priority;
    std::vector<Step> steps;
};

// In the logs, "cut" marks a note ended because another key takes the voice, and "tail" one ended
// by a key-up or an off message. With newest, 60 then 64 gives "off 60 cut", "on 64 ch1", and
// releasing 64 gives "off 64 tail", "on 60 ch1": the old note always stops before the next starts.
// In the all-sound-off case, key 60 on channel 1 stays held but silent after the off message, and
// sounds again only when the following key-up arrives.
const Scenario scenarios[] {
    { "newest: the latest key wins, release returns to the one below",
      MonoSynthesiser::newest,
      { { keyDown (C4), { "on 60 ch1" } },
        { keyDown (E4), { "off 60 cut", "on 64 ch1" } },
        { keyUp (E4), { "off 64 tail", "on 60 ch1" } },
        { keyUp (C4), { "off 60 tail" } } } },
    { "lowest: a higher key changes nothing until the lower is released",
      MonoSynthesiser::lowest,
      { { keyDown (C4), { "on 60 ch1" } },
        { keyDown (E4), {} },
        { keyUp (C4), { "off 60 tail", "on 64 ch1" } } } },
    { "highest: a lower key changes nothing until the higher is released",
      MonoSynthesiser::highest,
      { { keyDown (E4), { "on 64 ch1" } },
        { keyDown (C4), {} },
        { keyUp (E4), { "off 64 tail", "on 60 ch1" } } } },
    { "oldest: only releasing the first key moves on, to the next oldest",
      MonoSynthesiser::oldest,
      { { keyDown (C4), { "on 60 ch1" } },
        { keyDown (E4), {} },
        { keyDown (G4), {} },
        { keyUp (G4), {} },
        { keyUp (C4), { "off 60 tail", "on 64 ch1" } } } },
    { "a note-off for a key not in the list empties it and leaves the sound alone",
      MonoSynthesiser::newest,
      { { keyDown (C4), { "on 60 ch1" } },
        { keyUp (50), {} },
        { keyDown (E4), { "off 60 cut", "on 64 ch1" } },
        { keyUp (E4), { "off 64 tail" } } } },
    { "a key pressed again after the list emptied restarts the voice",
      MonoSynthesiser::newest,
      { { keyDown (C4), { "on 60 ch1" } },
        { keyUp (C4), { "off 60 tail" } },
        { keyDown (C4), { "on 60 ch1" } } } },
    { "velocity zero is a note-off",
      MonoSynthesiser::newest,
      { { keyDown (C4), { "on 60 ch1" } },
        { juce::MidiMessage (0x90, C4, 0), { "off 60 tail" } } } },
    { "all-notes-off on the playing channel releases and forgets every key",
      MonoSynthesiser::newest,
      { { keyDown (C4), { "on 60 ch1" } },
        { keyDown (E4), { "off 60 cut", "on 64 ch1" } },
        { juce::MidiMessage::allNotesOff (1), { "off 64 tail" } },
        { keyUp (E4), {} } } },
    { "all-sound-off on another channel forgets that channel's keys alone",
      MonoSynthesiser::newest,
      { { keyDown (C4), { "on 60 ch1" } },
        { keyDown (E4, 100, 2), { "off 60 cut", "on 64 ch2" } },
        { juce::MidiMessage::allSoundOff (2), { "off 64 tail" } },
        { keyUp (E4, 2), { "on 60 ch1" } },
        { keyUp (C4), { "off 60 tail" } } } },
    { "channels share one list; a resumed key starts on its own channel, where its key-up ends it",
      MonoSynthesiser::newest,
      { { keyDown (C4, 100, 1), { "on 60 ch1" } },
        { keyDown (E4, 100, 2), { "off 60 cut", "on 64 ch2" } },
        { keyUp (E4, 2), { "off 64 tail", "on 60 ch1" } },
        { keyUp (C4, 1), { "off 60 tail" } } } },
    { "the same note on another channel is another key; a key-up matches its key-down's channel",
      MonoSynthesiser::newest,
      { { keyDown (C4, 100, 1), { "on 60 ch1" } },
        { keyDown (C4, 100, 2), { "off 60 cut", "on 60 ch2" } },
        { keyUp (C4, 2), { "off 60 tail", "on 60 ch1" } },
        { keyDown (E4, 100, 3), { "off 60 cut", "on 64 ch3" } },
        { keyUp (E4, 3), { "off 64 tail", "on 60 ch1" } },
        { keyUp (C4, 1), { "off 60 tail" } } } },
    { "the first of two keys of one note released leaves the other sounding",
      MonoSynthesiser::newest,
      { { keyDown (C4, 100, 2), { "on 60 ch2" } },
        { keyDown (C4, 100, 3), { "off 60 cut", "on 60 ch3" } },
        { keyUp (C4, 2), {} },
        { keyUp (C4, 3), { "off 60 tail" } } } },
    { "lowest: the same note on another channel leaves the first key sounding",
      MonoSynthesiser::lowest,
      { { keyDown (C4, 100, 2), { "on 60 ch2" } },
        { keyDown (C4, 100, 3), {} },
        { keyUp (C4, 2), { "off 60 tail", "on 60 ch3" } },
        { keyUp (C4, 3), { "off 60 tail" } } } },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo (const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

// Each scenario gets a newly built fixture, so no held key carries over from one to the next.
class NotePriorityScenario : public MonoSynthesiserTest,
                             public ::testing::WithParamInterface<Scenario>
{
};
} // namespace

TEST_P (NotePriorityScenario, VoiceFollowsTheRule)
{
    synth.setNotePriority (GetParam().priority);

    int index = 0;
    for (const auto& step : GetParam().steps)
        EXPECT_EQ (send (step.message), step.expected) << "step " << index++;
}

// Test names may not contain spaces or punctuation, so the scenario names can't serve here. The
// index gives case0, case1 and so on.
INSTANTIATE_TEST_SUITE_P (Scenarios, NotePriorityScenario, ::testing::ValuesIn (scenarios),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

TEST_F (MonoSynthesiserTest, AKeyHeldTwiceStopsOnItsFirstReleaseWithoutRestarting)
{
    for (auto rule : { MonoSynthesiser::lowest, MonoSynthesiser::highest, MonoSynthesiser::oldest, MonoSynthesiser::newest })
    {
        SCOPED_TRACE (rule);
        synth.setNotePriority (rule);
        // All four rules share one synth, so each pass must begin with an empty list.
        synth.clearHeldNotes();

        EXPECT_EQ (send (keyDown (C4)), Events { "on 60 ch1" });
        EXPECT_EQ (send (keyDown (C4)), Events {});
        EXPECT_EQ (send (keyUp (C4)), Events { "off 60 tail" });
        // The list went from 60, 60 to 60: one release removes one entry, and the remaining one
        // doesn't restart the voice.
        EXPECT_EQ (synth.getHeldNotes(), std::vector<int> { C4 });
        // Releases the second press, so that no entry is left over.
        send (keyUp (C4));
    }
}

// A new sample rate stops the voice while keys stay held (the framework's
// doing). The next key sounds the rule's choice: the held key the rule keeps
// preferring must not count as sounding still, leaving every key silent.
TEST_F (MonoSynthesiserTest, AfterANewRateStopsTheVoiceTheNextKeySoundsTheRulesChoice)
{
    struct Case
    {
        MonoSynthesiser::NotePriority rule;
        int held, pressed;
        Events expected;
    };

    // With lowest, 60 is held and silent when 64 arrives. The rule still picks 60, the same key as
    // before the stop, so "on 60 ch1" proves that the voice was really started again.
    const Case cases[] {
        { MonoSynthesiser::lowest, C4, E4, { "on 60 ch1" } },
        { MonoSynthesiser::highest, E4, C4, { "on 64 ch1" } },
        { MonoSynthesiser::oldest, C4, E4, { "on 60 ch1" } },
        { MonoSynthesiser::newest, C4, E4, { "on 64 ch1" } },
    };

    auto rate = 44100.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rule);
        synth.setNotePriority (c.rule);
        synth.clearHeldNotes();

        ASSERT_EQ (send (keyDown (c.held)), Events { "on " + std::to_string (c.held) + " ch1" });
        // The rate must differ in each case, because JUCE ignores a rate equal to the current one.
        // The first case uses 45100, the next 46100.
        synth.setCurrentPlaybackSampleRate (rate += 1000.0);
        // No message was sent, so the log is read directly. This also keeps the stop out of the
        // next send's result.
        EXPECT_EQ (voice->takeEvents(), Events { "off " + std::to_string (c.held) + " cut" });

        EXPECT_EQ (send (keyDown (c.pressed)), c.expected);
        send (juce::MidiMessage::allNotesOff (1));
    }
}

TEST_F (MonoSynthesiserTest, ResumedKeyTakesTheLatestVelocity)
{
    send (keyDown (C4, 20));
    send (keyDown (E4, 127));
    EXPECT_FLOAT_EQ (voice->lastVelocity, 1.0f);
    send (keyUp (E4));
    // Key 60 was pressed at 20, about 0.16, but resumes at the 1.0 of the later key.
    EXPECT_FLOAT_EQ (voice->lastVelocity, 1.0f);
    // The release's own velocity of 64 has not replaced the stored one.
    EXPECT_FLOAT_EQ (synth.getLastVelocity(), 127.0f * (1.0f / 127.0f));
}

TEST_F (MonoSynthesiserTest, TiesPickTheEarliestEntry)
{
    synth.setNotePriority (MonoSynthesiser::lowest);
    send (keyDown (C4));
    send (keyDown (E4));
    send (keyDown (C4));
    // The list is 60, 64, 60, so two entries tie for lowest.
    EXPECT_EQ (synth.selectNote(), C4);
    EXPECT_EQ (synth.getCurrentNote(), C4);
}

TEST_F (MonoSynthesiserTest, ANewRuleAppliesFromTheNextMessage)
{
    send (keyDown (E4));
    send (keyDown (C4));
    EXPECT_EQ (synth.getCurrentNote(), C4);

    synth.setNotePriority (MonoSynthesiser::highest);
    // Highest would choose 64 from the held 64 and 60, yet 60 sounds on until a message arrives.
    EXPECT_EQ (synth.getCurrentNote(), C4); // nothing is re-evaluated at the change
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ (send (keyDown (G4)), (Events { "off 60 cut", "on 67 ch1" }));
}

TEST_F (MonoSynthesiserTest, PitchWheelIsStoredPerChannelForTheNextNote)
{
    // The low seven bits come first: 0x40 * 128 + 0x00 is 8192. The status byte's low digit 2
    // means channel 3.
    send (juce::MidiMessage (0xE2, 0x00, 0x40)); // centre, on channel 3
    send (keyDown (C4, 100, 3));
    EXPECT_EQ (voice->lastPitchWheel, 8192);

    send (juce::MidiMessage (0xE1, 0x34, 0x12)); // channel 2
    send (keyDown (E4, 100, 2));
    // 18 * 128 + 52 is 2356, the value sent on channel 2 before its key went down.
    EXPECT_EQ (voice->lastPitchWheel, 0x12 * 128 + 0x34);
}

TEST_F (MonoSynthesiserTest, HeldNotesAreBoundedAndNeverAllocate)
{
    // Far more key presses than the list holds, none released, ending on two
    // keys that appear nowhere else.
    std::vector<int> pressed;
    // The 44 extra presses plus the two below overfill the list by 46. Keys repeat after 99, so
    // 120 and 121 stay unique.
    for (int i = 0; i < MonoSynthesiser::maxHeldNotes + 44; ++i)
        pressed.push_back (i % 100);
    pressed.push_back (120);
    pressed.push_back (121);

    juce::MidiBuffer midi;
    for (size_t i = 0; i < pressed.size(); ++i)
        midi.addEvent (keyDown (pressed[i]), static_cast<int> (i));
    // One event falls on each sample, and the additional sample keeps the last event inside the
    // block.
    juce::AudioBuffer<float> block (1, static_cast<int> (pressed.size()) + 1);
    // The log holds strings, and adding to it could allocate and spoil the count.
    voice->recording = false;

    {
        // Messages and buffers are built before this scope, so only the rendering is counted.
        AllocationCounter allocations;
        synth.renderNextBlock (block, midi, 0, block.getNumSamples());
        EXPECT_EQ (allocations.count(), 0);
    }

    // The oldest keys were forgotten; the newest are all still there in order.
    const std::vector<int> newest (pressed.end() - MonoSynthesiser::maxHeldNotes, pressed.end());
    EXPECT_EQ (synth.getHeldNotes(), newest);
    EXPECT_EQ (synth.getCurrentNote(), 121);

    // Releasing the newest key still hands the voice to the one pressed before it.
    voice->recording = true;
    EXPECT_EQ (send (keyUp (121)), (Events { "off 121 tail", "on 120 ch1" }));
}

// A phrase starts with a key pressed while no other key is held, and only
// then: not with a legato key, nor with a held key sounding again when the
// newer one is let go.
TEST_F (MonoSynthesiserTest, APhraseStartsOnlyWithAKeyFromSilence)
{
    struct PhraseLog final : MonoSynthesiser::PhraseListener
    {
        explicit PhraseLog (RecordingVoice& v) : voice (v) {}
        // Writes into the voice's own log, which makes the order visible: "phrase" has to come
        // before the "on" it announces.
        void phraseStarts() noexcept override { voice.events.push_back ("phrase"); }
        RecordingVoice& voice;
    } log (*voice);

    synth.setPhraseListener (&log);

    const Step steps[] {
        { keyDown (C4), { "phrase", "on 60 ch1" } },
        { keyDown (E4), { "off 60 cut", "on 64 ch1" } },   // legato
        { keyUp (E4), { "off 64 tail", "on 60 ch1" } },    // back to the held key
        { keyDown (C4, 100, 2), { "off 60 cut", "on 60 ch2" } }, // the same note again on another channel: a key of its own
        { keyUp (C4), {} },
        { keyUp (C4, 2), { "off 60 tail" } },
        { keyDown (G4), { "phrase", "on 67 ch1" } },       // from silence again
        { juce::MidiMessage::allNotesOff (1), { "off 67 tail" } },
        { keyDown (E4), { "phrase", "on 64 ch1" } },       // every key forgotten: silence
    };

    int index = 0;
    for (const auto& step : steps)
        EXPECT_EQ (send (step.message), step.expected) << "step " << index++;

    // The listener is a local that dies with this test body, before the fixture's synth does, so
    // the synth must let go of it first.
    synth.setPhraseListener (nullptr);
}
