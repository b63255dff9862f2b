// Rests between notes. After a note the voice keeps rendering silence for half
// a second and then waits, its oscillators and LFO moving on in closed form. A
// note after a shorter rest must sound exactly as if the voice had never
// stopped; after a longer one the oscillators come back settled and in phase:
// no offset, no thump, the same level and beating, and an LFO that ran on
// through the rest; only the filter and the shelves start where they stood.
#include "voice/VoiceRig.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <numeric>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 64;
constexpr float sameSoundTolerance = 1.0e-5f;
constexpr double levelToleranceDb = 0.1;
constexpr double offsetTolerance = 0.01;  // of the note's peak
constexpr double lfoPhaseTolerance = 1.0e-9; // of a cycle

// A2: 22 whole periods of 110 Hz fill 200 ms, so a settled wave averages to its own offset there.
constexpr int note = 45;
constexpr double windowStart = 0.02, windowSeconds = 0.2, noteSeconds = 0.3;

using Patch = std::vector<std::pair<const char*, float>>;

// A rig whose voice waits after the usual half second, or never does.
struct Player
{
    Player (const Patch& patch, bool waits, int blockSize = block)
        : rig (rate, blockSize)
    {
        if (! waits)
            rig.voice().setSuspendAfter (std::numeric_limits<double>::infinity());

        rig.processor.prepareToPlay (rate, block);
        rig.voice().setNoiseSeed (1);

        for (const auto& [id, value] : patch)
            rig.set (id, value);
    }

    // A note, a rest (in which a source may be switched on), and the note again.
    std::vector<float> noteRestNote (double restSeconds, const char* switchedOn = nullptr)
    {
        rig.noteOn (note);
        auto out = rig.render (noteSeconds);
        rig.noteOff (note);
        const auto rest = rig.render (restSeconds);
        out.insert (out.end(), rest.begin(), rest.end());

        if (switchedOn != nullptr)
            rig.set (switchedOn, 1.0f);

        secondNoteStart = out.size();
        rig.noteOn (note);
        const auto second = rig.render (noteSeconds);
        out.insert (out.end(), second.begin(), second.end());
        return out;
    }

    VoiceRig rig;
    size_t secondNoteStart = 0;
};

struct Window
{
    double mean, peak, levelDb;
};

Window windowOfSecondNote (const std::vector<float>& out, size_t noteStart)
{
    const auto from = noteStart + (size_t) std::lround (windowStart * rate);
    const auto to = from + (size_t) std::lround (windowSeconds * rate);
    const auto mean = std::accumulate (out.begin() + (long) from, out.begin() + (long) to, 0.0) / (double) (to - from);
    return { mean, (double) peak (out, from, to), 20.0 * std::log10 (rms (out, from, to)) };
}

const struct
{
    const char* name;
    Patch patch;
} shapes[] {
    { "triangle", { { "osc1_waveform", 0 }, { "osc2_waveform", 0 }, { "attack_loudness", 0.001f } } },
    { "saw", { { "attack_loudness", 0.001f } } },
};

// What is switched on in the rest: nothing, oscillator 2 in oscillator 1's
// place (an octave down, so that the window still holds whole periods), or
// the noise. Two oscillators at once would sound at another phase to each
// other, which changes their sum.
const struct
{
    const char* name;
    const char* id;
    Patch patch;
} switches[] {
    { "nothing new", nullptr, {} },
    { "oscillator 2 on instead", "osc2_mute", { { "osc1_mute", 0 }, { "osc2_octave", 2 } } },
    { "noise on", "noise_mute", { { "noise_gain", 0.1f } } },
};

Patch operator+ (Patch a, const Patch& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (VoiceSilence, ARestShorterThanHalfASecondChangesNothing)
{
    for (const auto& shape : shapes)
        for (const auto& change : switches)
            for (const double restSeconds : { 0.1, 0.45 })
            {
                SCOPED_TRACE (std::string (shape.name) + ", " + change.name + ", rest " + std::to_string (restSeconds));
                Player waiting (shape.patch + change.patch, true), neverWaiting (shape.patch + change.patch, false);

                const auto out = waiting.noteRestNote (restSeconds, change.id);
                const auto reference = neverWaiting.noteRestNote (restSeconds, change.id);
                EXPECT_FALSE (waiting.rig.voice().isSuspended());

                ASSERT_EQ (out.size(), reference.size());
                float worst = 0.0f;
                for (size_t i = 0; i < out.size(); ++i)
                    worst = std::max (worst, std::abs (out[i] - reference[i]));
                EXPECT_LE (worst, sameSoundTolerance);
            }
}

TEST (VoiceSilence, AfterALongRestTheNoteStartsWithoutAnOffsetAtTheSameLevel)
{
    constexpr double longRest = 1.5;

    for (const auto& shape : shapes)
        for (const auto& change : switches)
        {
            SCOPED_TRACE (std::string (shape.name) + ", " + change.name);
            Player waiting (shape.patch + change.patch, true), neverWaiting (shape.patch + change.patch, false);

            const auto out = waiting.noteRestNote (longRest, change.id);
            const auto reference = neverWaiting.noteRestNote (longRest, change.id);

            const auto now = windowOfSecondNote (out, waiting.secondNoteStart);
            const auto expected = windowOfSecondNote (reference, neverWaiting.secondNoteStart);
            ASSERT_GT (expected.peak, 0.05);
            EXPECT_NEAR (now.mean, expected.mean, offsetTolerance * expected.peak) << "peak " << expected.peak;
            EXPECT_NEAR (now.levelDb, expected.levelDb, levelToleranceDb);
        }
}

// Two oscillators a little apart beat. Through a rest in which the voice waits
// they run on, so the note after it beats as it would had the voice never
// waited (level window by window), and the render is the same at any block
// size; in both qualities.
TEST (VoiceSilence, DetunedOscillatorsBeatOnThroughALongRest)
{
    constexpr double restSeconds = 1.0, heldSeconds = 1.0, windowSeconds = 0.05;
    constexpr double typicalWindowDb = 0.1, worstWindowDb = 0.5, typicalShare = 0.95;
    const auto window = (size_t) std::lround (windowSeconds * rate);

    for (const auto quality : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (quality == 0.0f ? "Classic" : "Clean");
        const Patch patch { { "osc2_mute", 1 }, { "osc2_detune", 0.15f }, { "attack_loudness", 0.001f }, { "osc_quality", quality } };

        const auto play = [&] (bool waits, int blockSize)
        {
            Player player (patch, waits, blockSize);
            player.rig.noteOn (note);
            player.rig.renderExactly (noteSeconds);
            player.rig.noteOff (note);
            player.rig.renderExactly (restSeconds);
            EXPECT_EQ (player.rig.voice().isSuspended(), waits);
            player.rig.noteOn (note);
            return player.rig.renderExactly (heldSeconds);
        };

        const auto reference = play (false, block);
        std::vector<float> firstWaiting;

        for (const int blockSize : { 100, 256, block })
        {
            SCOPED_TRACE (blockSize);
            const auto out = play (true, blockSize);
            ASSERT_EQ (out.size(), reference.size());

            std::vector<double> errorsDb;
            for (size_t from = 0; from + window <= reference.size(); from += window)
                errorsDb.push_back (std::abs (20.0 * std::log10 (rms (out, from, from + window) / rms (reference, from, from + window))));

            std::sort (errorsDb.begin(), errorsDb.end());
            const auto typical = errorsDb[(size_t) (typicalShare * (double) (errorsDb.size() - 1))];
            std::cout << "quality " << quality << ", block " << blockSize << ": window level errors, median "
                      << errorsDb[errorsDb.size() / 2] << " dB, 95 % " << typical << " dB, worst " << errorsDb.back() << " dB\n";
            EXPECT_LE (typical, typicalWindowDb);
            EXPECT_LE (errorsDb.back(), worstWindowDb);

            if (firstWaiting.empty())
            {
                firstWaiting = out;
                continue;
            }

            float worst = 0.0f;
            for (size_t i = 0; i < reference.size(); ++i)
                worst = std::max (worst, std::abs (out[i] - firstWaiting[i]));

            std::cout << "  largest difference from blocks of 100: " << worst << "\n";
            EXPECT_LE (worst, sameSoundTolerance) << "against blocks of 100";
        }
    }
}

// A muted oscillator moves on unheard; switched on, during a note or in a rest
// long or short, it comes in as if it had played all along. Once the mixer's
// ramp and its shelves' start have passed, the note sounds as the one of a
// voice that never waited, with the oscillator on from the start.
TEST (VoiceSilence, AnOscillatorSwitchedOnComesInAsIfItHadPlayedAllAlong)
{
    constexpr double settling = 0.06; // s: the 10 ms gain ramp, the shelves' and the filter's memory
    constexpr float playedOnTolerance = 1.0e-4f;
    const Patch patch { { "osc2_waveform", 0 }, { "osc2_detune", 0.07f }, { "osc3_waveform", 3 }, { "osc3_detune", -0.11f },
                        { "attack_loudness", 0.001f } };

    // Each case plays a note, a rest and a second note; the oscillator comes
    // on in the rest or during the second note.
    const struct
    {
        const char* name;
        const char* switched;
        double restSeconds;
        bool inTheRest;
    } cases[] {
        { "oscillator 2 during a note", "osc2_mute", 0.2, false },
        { "oscillator 3 during a note", "osc3_mute", 0.2, false },
        { "oscillator 2 in a long rest", "osc2_mute", 1.5, true },
        { "oscillator 3 in a long rest", "osc3_mute", 1.5, true },
        { "oscillator 2 in a short rest", "osc2_mute", 0.3, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto play = [&] (bool onFromTheStart)
        {
            Player player (onFromTheStart ? patch + Patch { { c.switched, 1 } } : patch, ! onFromTheStart);
            auto& rig = player.rig;
            rig.noteOn (note);
            rig.renderExactly (noteSeconds);
            rig.noteOff (note);
            rig.renderExactly (c.restSeconds / 2);

            if (c.inTheRest)
                rig.set (c.switched, 1);

            rig.renderExactly (c.restSeconds / 2);
            rig.noteOn (note);
            auto out = rig.renderExactly (noteSeconds / 2);

            if (! c.inTheRest)
                rig.set (c.switched, 1);

            const auto rest = rig.renderExactly (noteSeconds);
            out.insert (out.end(), rest.begin(), rest.end());
            return out;
        };

        const auto out = play (false), reference = play (true);
        ASSERT_EQ (out.size(), reference.size());

        float worst = 0.0f;
        for (auto i = (size_t) (((c.inTheRest ? 0.0 : noteSeconds / 2) + settling) * rate); i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - reference[i]));

        EXPECT_GT (peak (reference, 0, reference.size()), 0.05f);
        EXPECT_LE (worst, playedOnTolerance);
    }
}

// The LFO keeps its free-running phase through a rest in which the voice waits,
// also when its rate changes there.
TEST (VoiceSilence, TheLfoRunsOnThroughARest)
{
    const Patch patch { { "lfo_rate", 1.3f }, { "modulation_wheel", 0.4f }, { "filter_modulation_enabler", 1 } };
    Player waiting (patch, true), neverWaiting (patch, false);

    for (auto* player : { &waiting, &neverWaiting })
    {
        player->rig.noteOn (note);
        player->rig.render (0.2);
        player->rig.noteOff (note);
        player->rig.render (1.0);
        player->rig.set ("lfo_rate", 7.7f);
        player->rig.render (2.0);
    }

    EXPECT_TRUE (waiting.rig.voice().isSuspended());
    EXPECT_FALSE (neverWaiting.rig.voice().isSuspended());
    EXPECT_NEAR (waiting.rig.voice().getLfoPhase(), neverWaiting.rig.voice().getLfoPhase(), lfoPhaseTolerance);
}

// Half a second after the note's end the voice waits, and a note wakes it.
TEST (VoiceSilence, TheVoiceWaitsHalfASecondAfterANote)
{
    Player player ({}, true);
    auto& voice = player.rig.voice();

    player.rig.noteOn (note);
    player.rig.render (0.2);
    player.rig.noteOff (note);
    player.rig.render (0.45);
    EXPECT_FALSE (voice.isSuspended());
    player.rig.render (0.1);
    EXPECT_TRUE (voice.isSuspended());

    player.rig.noteOn (note);
    const auto out = player.rig.render (0.1);
    EXPECT_FALSE (voice.isSuspended());
    EXPECT_GT (peak (out, 0, out.size()), 0.05f);
}
