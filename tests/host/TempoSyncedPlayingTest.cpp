// The LFO synced to the host's tempo, played through the processor as a host
// plays it: the play head's reports and MIDI in, the sound or the LFO's phase
// out.
#include "midifile/MidiBlockFeed.h"
#include "midifile/MidiFileReader.h"
#include "host/PlayingProcessor.h"
#include "midifile/TempoMapPlayHead.h"
#include "host/VornAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "support/SyncedTune.h"
#include "voice/NoteValues.h"
#include "voice/VornVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// A square's turn heard within this of the song's grid is on it.
constexpr double gridTolerance = 0.001;

// Phases computed from the song's position against phases stepped sample by
// sample over a few seconds: the steps' rounding stays far below this.
constexpr double phaseTolerance = 1.0e-9;

constexpr int eighth = 10; // lfo_sync_rate's 1/8
constexpr int dottedQuarter = 5; // 1/4.

double frac (double x) { return x - std::floor (x); }

// Phases compared round the circle: 0.9999999 and 0 are neighbours.
double phaseDistance (double a, double b)
{
    const auto d = frac (a - b);
    return std::min (d, 1.0 - d);
}

void setPlain (VornAudioProcessor& processor, const char* id, float plainValue)
{
    auto* param = processor.getParameterTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

MidiFileReader::Contents tune()
{
    const auto bytes = squareLfoTurns::tuneFile();
    return MidiFileReader::read (bytes.getData(), bytes.getSize());
}

// The tune through the processor with its tempo map as the play head, as
// tavrix-render plays it; channel 0.
std::vector<float> play (const MidiFileReader::Contents& contents, VornAudioProcessor& processor, double rate, int block)
{
    processor.prepareToPlay (rate, block);
    TempoMapPlayHead playHead (contents.tempoMap, rate);
    processor.setPlayHead (&playHead);

    MidiBlockFeed feed (contents.events, rate);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> out;
    const auto total = (juce::int64) std::ceil (contents.endTime * rate);

    for (juce::int64 start = 0; start < total; start += block)
    {
        buffer.clear();
        feed.fill (midi, start, block);
        playHead.moveTo (start);
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }

    processor.setPlayHead (nullptr);
    return out;
}
} // namespace

TEST (TempoSyncedPlaying, ASquaresTurnsLieOnTheSongsGridThroughTempoChanges)
{
    struct Case { double rate; int block; };
    const Case cases[] { { 48000.0, 256 }, { 44100.0, 97 }, { 96000.0, 1024 } };
    const auto contents = tune();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));
        VornAudioProcessor processor;
        for (const auto& s : squareLfoTurns::patch)
            setPlain (processor, s.id, s.value);
        setPlain (processor, "lfo_sync_rate", eighth);

        const auto sound = play (contents, processor, c.rate, c.block);
        const auto latency = processor.getLatencySamples() / c.rate;
        const auto heard = squareLfoTurns::turnSeconds (sound, c.rate);
        const auto error = squareLfoTurns::largestError (heard, squareLfoTurns::gridTurns (0.5, latency), 0.05,
                                                         squareLfoTurns::tuneSecondsAt (squareLfoTurns::tuneQuarterNotes) - 0.05);

        std::cout << "grid error at " << c.rate << " Hz, block " << c.block << ": " << error * 1000.0 << " ms over "
                  << heard.size() << " turns\n";
        EXPECT_LT (error, gridTolerance);
    }
}

//==============================================================================
namespace
{
// A host's play head that says whatever the test tells it for the next block.
class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return report; }
    juce::Optional<PositionInfo> report;
};

// What the play head reports for one block: a playing or stopped song, no
// report at all (as an LV2 host between its reports), the time alone (as the
// framework's stand-alone player), or a song that plays without a position.
struct Report
{
    enum Kind { playing, stopped, nothing, timeOnly, withoutPosition };

    Kind kind;
    double quarterNotes = 0.0;
    double bpm = 120.0;
};

juce::Optional<PositionInfo> infoOf (const Report& r)
{
    if (r.kind == Report::nothing)
        return {};

    PositionInfo info;
    info.setTimeInSeconds (r.quarterNotes);

    if (r.kind == Report::timeOnly)
        return info;

    info.setIsPlaying (r.kind != Report::stopped);
    info.setBpm (r.bpm);

    if (r.kind != Report::withoutPosition)
        info.setPpqPosition (r.quarterNotes);

    return info;
}

// A synced LFO heard on the cutoff of a held note, played block by block
// under a scripted play head.
class SyncedLfo : public PlayingProcessor
{
public:
    static constexpr double rate = sampleRate;
    static constexpr int block = blockSize;
    static constexpr double tempoWithoutHost = 90.0;

    SyncedLfo()
    {
        processor.setPlayHead (&playHead);
        processor.setTempoWithoutHost (tempoWithoutHost);

        for (const auto* id : { "lfo_sync", "filter_modulation_enabler" })
            set (id, 1.0f);
        set ("modulation_wheel", 0.3f);
        set ("lfo_sync_rate", dottedQuarter);
    }

    ~SyncedLfo() override { processor.setPlayHead (nullptr); }

    double cycle() { return NoteValues::quarterNotesAt ((int) plain ("lfo_sync_rate")); }

    // One block under this report; the LFO's phase for the block's next sample.
    double processUnder (const Report& report, const std::vector<juce::MidiMessage>& messages = {})
    {
        playHead.report = infoOf (report);
        play (messages);
        return voice().getLfoPhase();
    }

    // The phase a locked LFO has after a block starting at this place, its
    // cycles counted from cycleStart.
    double lockedPhaseAfter (double quarterNotes, double bpm, double cycleStart = 0.0)
    {
        return frac ((quarterNotes + block * bpm / 60.0 / rateNow - cycleStart) / cycle());
    }

    // The phase a free LFO running at this tempo has a block after this one.
    double freePhaseAfter (double phase, double bpm)
    {
        return frac (phase + block * bpm / 60.0 / cycle() / rate);
    }

    double rateNow = rate; // the processor's, once a test changes it
    ScriptedPlayHead playHead;
    const juce::MidiMessage noteOn = juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100);
    const juce::MidiMessage noteOff = juce::MidiMessage::noteOff (1, 48);
};
} // namespace

// While the host plays, the phase is where the song's position puts it,
// whatever the position did since the last block; stopped, or without a
// position, the LFO runs on from where it was at the tempo in force.
TEST_F (SyncedLfo, FollowsTheSongThroughLoopsAndJumpsAndRunsFreeWithout)
{
    struct Step
    {
        Report report;
        double freeTempo = 0.0; // 0: locked to the report's position
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };

    const auto playing = [] (double q, double bpm = 120.0) { return Step { { Report::playing, q, bpm } }; };
    const auto free = [] (Report::Kind kind, double tempo, double bpm = 120.0) { return Step { { kind, 0.0, bpm }, tempo }; };

    const Case cases[] {
        { "a loop back to the bar's start",
          { playing (7.96), playing (7.98), playing (0.0), playing (0.02), playing (7.98), playing (0.0) } },
        { "a jump forward, then back, with the tempo changing",
          { playing (1.0), playing (37.31, 97.0), playing (37.3423, 97.0), playing (2.5, 140.0) } },
        { "a position off the grid from the first block", { playing (0.123), playing (0.143) } },
        { "stopped: free at the host's tempo, from where the song left it",
          { playing (3.0), free (Report::stopped, 100.0, 100.0), free (Report::stopped, 100.0, 100.0), playing (5.0) } },
        { "the host's last report carries on between reports",
          { playing (2.0, 132.0), { { Report::nothing } }, { { Report::nothing } }, free (Report::stopped, 132.0, 132.0),
            free (Report::nothing, 132.0) } },
        { "a host that plays without a position runs free at its tempo",
          { free (Report::withoutPosition, 150.0, 150.0), free (Report::withoutPosition, 150.0, 150.0) } },
        { "a play head that gives the time alone: the tempo without a host",
          { free (Report::timeOnly, tempoWithoutHost), free (Report::stopped, 100.0, 100.0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        play ({ noteOn });

        auto expected = 0.0;
        auto last = Report { Report::nothing };
        auto lastEnd = 0.0;

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            const auto hzBefore = voice().getLfoFrequency();
            const auto phaseBefore = voice().getLfoPhase();
            const auto phase = processUnder (step.report);

            // A free LFO glides to a new rate over 1 ms, which moves its phase a little.
            const auto glide = std::abs (voice().getLfoFrequency() - hzBefore) * ControlOscillator::glideSeconds;

            if (step.report.kind == Report::nothing && step.freeTempo == 0.0)
            {
                // Carried on from the last report's position at its tempo.
                expected = lockedPhaseAfter (lastEnd, last.bpm);
                lastEnd += block * last.bpm / 60.0 / rate;
            }
            else if (step.freeTempo > 0.0)
            {
                expected = freePhaseAfter (phaseBefore, step.freeTempo);
            }
            else
            {
                expected = lockedPhaseAfter (step.report.quarterNotes, step.report.bpm);
                last = step.report;
                lastEnd = step.report.quarterNotes + block * step.report.bpm / 60.0 / rate;
            }

            EXPECT_LT (phaseDistance (phase, expected), phaseTolerance + (step.freeTempo > 0.0 ? glide : 0.0)) << "step " << i;
        }

        play ({ noteOff });
    }
}

// Without a play head at all (the stand-alone app), the LFO runs at the
// tempo set for it; the tempo is kept within its range and a change is told.
TEST_F (SyncedLfo, WithoutAPlayHeadRunsAtTheTempoWithoutAHost)
{
    processor.setPlayHead (nullptr);

    std::vector<double> told;
    processor.onTempoWithoutHostChanged = [&told] (double bpm) { told.push_back (bpm); };

    struct Case { double set, expected; };
    const Case cases[] { { 135.0, 135.0 }, { 5.0, VornAudioProcessor::lowestTempoWithoutHost },
                         { 1000.0, VornAudioProcessor::highestTempoWithoutHost }, { std::nan (""), VornAudioProcessor::highestTempoWithoutHost } };

    play ({ noteOn });

    for (const auto& c : cases)
    {
        processor.setTempoWithoutHost (c.set);
        EXPECT_EQ (processor.getTempoWithoutHost(), c.expected) << c.set;

        play ({});
        const auto before = voice().getLfoPhase();
        play ({});
        EXPECT_DOUBLE_EQ (voice().getLfoFrequency(), c.expected / 60.0 / cycle());
        EXPECT_LT (phaseDistance (voice().getLfoPhase(), freePhaseAfter (before, c.expected)), phaseTolerance);
    }

    // Told once for each change, and not for a tempo that stays.
    EXPECT_EQ (told, (std::vector<double> { 135.0, VornAudioProcessor::lowestTempoWithoutHost,
                                            VornAudioProcessor::highestTempoWithoutHost }));
}

// Retrigger restarts the cycle on each note that starts from silence: free,
// the phase is 0 at the note; while the host plays, the cycles count from
// the note's place in the song, through tempo changes. Legato notes, and
// notes with retrigger off, leave the LFO as it runs.
TEST_F (SyncedLfo, RetriggerRestartsTheCycleOnNotesFromSilenceOnly)
{
    struct Case
    {
        const char* name;
        bool sync, retrigger, playing, legato;
    };

    const Case cases[] {
        { "free in hertz, a note from silence restarts", false, true, false, false },
        { "free at the tempo, a note from silence restarts", true, true, false, false },
        { "locked, a note from silence starts the cycles at its place", true, true, true, false },
        { "free, a legato note leaves it running", false, true, false, true },
        { "locked, a legato note leaves the cycles where they were counted from", true, true, true, true },
        { "locked, retrigger off: the song's grid", true, false, true, false },
        { "free, retrigger off: running on", true, false, false, false },
    };

    const auto firstNote = 3.0;   // on the grid: two cycles of a dotted quarter
    const auto cycleStart = 5.37; // where the note from silence falls, off the grid
    const auto bpm = 120.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set ("lfo_sync", c.sync ? 1.0f : 0.0f);
        set ("lfo_retrigger", c.retrigger ? 1.0f : 0.0f);
        const auto hz = c.sync ? bpm / 60.0 / cycle() : (double) plain ("lfo_rate");
        const auto report = [&] (double q) { return Report { c.playing ? Report::playing : Report::stopped, q, bpm }; };

        // The first note, on the grid: a legato one starts while it is held.
        processUnder (report (firstNote), { noteOn });

        if (! c.legato)
            processUnder (report (firstNote + block * bpm / 60.0 / rate), { noteOff });

        // A release tail is still sounding: from silence means no key held.
        const auto before = voice().getLfoPhase();
        const auto second = juce::MidiMessage::noteOn (1, 55, (juce::uint8) 90);
        auto phase = processUnder (report (cycleStart), { second });

        const auto restarts = c.retrigger && ! c.legato;
        const auto blockPhase = block * hz / rate;
        const auto expected = c.playing ? (restarts ? frac (blockPhase) : lockedPhaseAfter (cycleStart, bpm))
                                        : (restarts ? frac (blockPhase) : frac (before + blockPhase));
        EXPECT_LT (phaseDistance (phase, expected), phaseTolerance);

        // Locked, the cycles keep counting from where they started, at a new tempo too.
        if (c.playing)
        {
            const auto later = cycleStart + 3.1;
            phase = processUnder ({ Report::playing, later, 87.0 });
            EXPECT_LT (phaseDistance (phase, lockedPhaseAfter (later, 87.0, restarts ? cycleStart : 0.0)), phaseTolerance);
        }

        play ({ juce::MidiMessage::allNotesOff (1) });
        processUnder ({ Report::stopped });
    }
}

// The LFO's savings still hold, locked: unheard it moves a block in one step,
// and while the voice waits in a rest it is skipped; either way it is on the
// song's grid when it is heard again.
TEST_F (SyncedLfo, StaysOnTheGridWhileUnheardAndThroughRests)
{
    struct Case
    {
        const char* name;
        std::function<void (SyncedLfo&)> setUp;
    };

    const Case cases[] {
        { "heard on the cutoff", [] (SyncedLfo& t) { t.play ({ t.noteOn }); } },
        { "routed nowhere", [] (SyncedLfo& t) { t.set ("filter_modulation_enabler", 0); t.play ({ t.noteOn }); } },
        { "in a rest the voice waits through", [] (SyncedLfo& t)
          {
              t.play ({ t.noteOn, t.noteOff });
              for (int i = 0; i < 100; ++i)
                  t.play ({});
              EXPECT_TRUE (t.voice().isSuspended());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.setUp (*this);

        struct Place { double q, bpm; };
        for (const auto& p : { Place { 12.0, 120.0 }, Place { 12.04, 120.0 }, Place { 3.3, 71.0 }, Place { 3.3296, 71.0 } })
            EXPECT_LT (phaseDistance (processUnder ({ Report::playing, p.q, p.bpm }), lockedPhaseAfter (p.q, p.bpm)), phaseTolerance)
                << p.q;

        play ({ juce::MidiMessage::allNotesOff (1) });
        set ("filter_modulation_enabler", 1);
    }
}

// Locked to a playing host, the LFO stays on the song's grid across what
// else happens to the synthesiser while a note plays.
TEST_F (SyncedLfo, StaysOnTheGridAcrossPresetsStatesRatesChannelsQualityAndTuning)
{
    juce::MemoryBlock synced, before;
    processor.getPresetInformation (synced, "Synced");

    {
        // A state from before tempo sync: no such parameters at all.
        VornAudioProcessor old;
        old.getStateInformation (before);
        auto xml = VornAudioProcessor::parseStateBlock (before.getData(), (int) before.getSize());
        ASSERT_NE (xml, nullptr);
        for (const auto* id : { "lfo_sync", "lfo_sync_rate", "lfo_retrigger" })
            xml->removeChildElement (xml->getChildByAttribute ("id", id), true);
        before.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, before);
    }

    struct Case
    {
        const char* name;
        std::function<void (SyncedLfo&)> disturb;
        bool staysSynced = true;
    };

    const auto justIntonation = Tuning().withScale ("just", "Just major on C\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n");
    ASSERT_TRUE (justIntonation.tuning.has_value()) << justIntonation.problem;

    const Case cases[] {
        { "a preset step", [&synced] (SyncedLfo& t) { t.processor.loadPreset (synced.getData(), (int) synced.getSize()); } },
        { "the session restored while the note plays", [] (SyncedLfo& t)
          {
              juce::MemoryBlock state;
              t.processor.getStateInformation (state);
              t.processor.setStateInformation (state.getData(), (int) state.getSize());
          } },
        { "a new sample rate", [] (SyncedLfo& t)
          {
              t.rateNow = 96000.0;
              t.processor.prepareToPlay (t.rateNow, block);
          } },
        { "the Clean quality", [] (SyncedLfo& t) { t.set ("osc_quality", 1); } },
        { "another note value", [] (SyncedLfo& t) { t.set ("lfo_sync_rate", 15); } },
        { "a tuning", [&justIntonation] (SyncedLfo& t) { t.processor.setTuning (*justIntonation.tuning); } },
        { "a state from before sync: the LFO runs in hertz again",
          [&before] (SyncedLfo& t) { t.processor.setStateInformation (before.getData(), (int) before.getSize()); }, false },
        { "another MIDI channel, the note held through it", [] (SyncedLfo& t) { t.set ("midi_channel", 3); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set ("lfo_sync", 1);
        processUnder ({ Report::playing, 4.0 }, { noteOn });

        c.disturb (*this);

        const auto q = 4.0 + block * 2 * 120.0 / 60.0 / rate;
        const auto phase = processUnder ({ Report::playing, q });

        if (c.staysSynced)
            EXPECT_LT (phaseDistance (phase, lockedPhaseAfter (q, 120.0)), phaseTolerance);
        else
            EXPECT_DOUBLE_EQ (voice().getLfoFrequency(), (double) plain ("lfo_rate"));

        play ({ juce::MidiMessage::allNotesOff (1) });
    }
}

// Reading the play head, whatever it reports, and following it allocate nothing.
TEST_F (SyncedLfo, ReadingThePlayHeadAllocatesNothing)
{
    const auto contents = tune();
    TempoMapPlayHead tuneHead (contents.tempoMap, rate);

    struct Case
    {
        const char* name;
        juce::AudioPlayHead* head;
        Report report;
    };

    const Case cases[] {
        { "a playing host", &playHead, { Report::playing, 3.2 } },
        { "a host between its reports", &playHead, { Report::nothing } },
        { "a stopped host", &playHead, { Report::stopped, 1.0 } },
        { "the time alone", &playHead, { Report::timeOnly } },
        { "a tune's tempo map", &tuneHead, { Report::nothing } },
        { "no play head", nullptr, { Report::nothing } },
    };

    set ("lfo_retrigger", 1);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, block);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setPlayHead (c.head);
        playHead.report = infoOf (c.report);
        midi.clear();
        midi.addEvent (noteOn, 0);
        midi.addEvent (noteOff, block / 2);
        play ({}); // the first block of a kind may warm up what it touches

        AllocationCounter allocations;
        for (int i = 0; i < 8; ++i)
        {
            tuneHead.moveTo (i * block);
            processor.processBlock (buffer, midi);
        }
        EXPECT_EQ (allocations.count(), 0);
    }

    processor.setPlayHead (&playHead);
}
