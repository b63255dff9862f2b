#include "voice/Contour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double releaseLengthTolerance = 2.0e-3; // relative; a single-precision level summed over many samples
constexpr float stepTolerance = 1.0e-3f; // largest fall from one sample to the next in a smooth release (a cut falls ~0.8)

enum class Action
{
    none,
    noteOn,
    noteOff,
    set
};

struct Step
{
    int samples;   // rendered before the action
    Action action;
    Contour::Parameters settings {};
};

// Plays a script of note and settings changes and returns the levels, sample by sample.
template <typename Envelope>
std::vector<float> play (Envelope& envelope, const Contour::Parameters& initial, const std::vector<Step>& script)
{
    envelope.setSampleRate (sampleRate);
    envelope.setParameters (initial);
    std::vector<float> levels;

    for (const auto& step : script)
    {
        for (int n = 0; n < step.samples; ++n)
            levels.push_back (envelope.getNextSample());

        switch (step.action)
        {
            case Action::noteOn:  envelope.noteOn(); break;
            case Action::noteOff: envelope.noteOff(); break;
            case Action::set:     envelope.setParameters (step.settings); break;
            case Action::none:    break;
        }
    }

    return levels;
}
} // namespace

// Outside a release the contour is the framework's envelope to the last bit.
TEST (Contour, MatchesTheFrameworkEnvelopeOutsideARelease)
{
    const struct
    {
        const char* name;
        Contour::Parameters initial;
        std::vector<Step> script;
    } cases[] = {
        { "plain note", { 0.01f, 0.1f, 0.5f, 0.2f }, { { 0, Action::noteOn }, { 9000, Action::noteOff }, { 12000, Action::none } } },
        { "sustain 0 pluck", { 0.001f, 0.3f, 0.0f, 0.3f }, { { 0, Action::noteOn }, { 3000, Action::noteOff }, { 20000, Action::none } } },
        { "legato restart in release",
          { 0.05f, 0.05f, 0.7f, 0.4f },
          { { 0, Action::noteOn }, { 6000, Action::noteOff }, { 2000, Action::noteOn }, { 8000, Action::noteOff }, { 20000, Action::none } } },
        { "settings turned in attack, decay and sustain",
          { 0.2f, 0.2f, 0.5f, 0.1f },
          { { 0, Action::noteOn },
            { 2000, Action::set, { 0.05f, 0.2f, 0.5f, 0.1f } },
            { 3000, Action::set, { 0.05f, 1.0f, 0.3f, 0.1f } },
            { 9000, Action::set, { 0.05f, 1.0f, 0.8f, 0.1f } },
            { 5000, Action::noteOff },
            { 6000, Action::none } } },
        { "no attack, no decay", { 0.0f, 0.0f, 0.6f, 0.01f }, { { 0, Action::noteOn }, { 500, Action::noteOff }, { 1000, Action::none } } },
        { "no release", { 0.01f, 0.01f, 1.0f, 0.0f }, { { 0, Action::noteOn }, { 2000, Action::noteOff }, { 100, Action::none } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Contour contour;
        juce::ADSR reference;
        EXPECT_EQ (play (contour, c.initial, c.script), play (reference, c.initial, c.script));
        EXPECT_FALSE (contour.isActive());
    }
}

// A knob turned while the contour releases never steps the level: the release
// keeps its pace, or takes the new release time from where it stands.
TEST (Contour, AReleaseCarriesOnThroughNewSettings)
{
    const Contour::Parameters pluck { 0.001f, 0.5f, 0.0f, 0.5f }; // sustain 0, release as long as the decay
    constexpr int releaseStart = 4800, turnAt = 9600;

    const struct
    {
        const char* name;
        Contour::Parameters turned;
        double expectedSecondsAfterTurn; // until idle; 0 for the untouched pace
    } cases[] = {
        { "attack", { 2.0f, 0.5f, 0.0f, 0.5f }, 0.0 },
        { "decay alone", { 0.001f, 3.0f, 0.0f, 0.5f }, 0.0 },
        { "sustain", { 0.001f, 0.5f, 0.9f, 0.5f }, 0.0 },
        { "release longer", { 0.001f, 0.5f, 0.0f, 2.0f }, 2.0 },
        { "release shorter", { 0.001f, 0.5f, 0.0f, 0.05f }, 0.05 },
    };

    Contour untouched;
    const auto reference = play (untouched, pluck, { { 0, Action::noteOn }, { releaseStart, Action::noteOff }, { 48000, Action::none } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Contour contour;
        const auto levels = play (contour, pluck, { { 0, Action::noteOn }, { releaseStart, Action::noteOff },
                                                    { turnAt - releaseStart, Action::set, c.turned }, { 0, Action::none } });
        ASSERT_TRUE (contour.isReleasing());
        const auto levelAtTurn = contour.getLevel();
        EXPECT_GT (levelAtTurn, 0.5f);

        int samplesToIdle = 0;
        auto previous = levelAtTurn;
        while (contour.isActive() && samplesToIdle < 4 * 48000)
        {
            const auto level = contour.getNextSample();
            EXPECT_LE (level, previous) << "sample " << samplesToIdle;
            if (contour.isActive())
            {
                ASSERT_LT (previous - level, stepTolerance) << "sample " << samplesToIdle;
            }
            previous = level;
            ++samplesToIdle;
        }

        const auto untouchedRest = std::find (reference.begin() + turnAt, reference.end(), 0.0f) - (reference.begin() + turnAt);
        const auto expected = c.expectedSecondsAfterTurn > 0.0 ? c.expectedSecondsAfterTurn * sampleRate : (double) untouchedRest;
        EXPECT_NEAR (samplesToIdle, expected, 2.0 + releaseLengthTolerance * expected);
    }
}

// Sustain turned while a key is held: the note moves to the new level, and the
// release starts from there rather than from the level the note had before.
TEST (Contour, AReleaseStartsFromTheSustainLevelTurnedWhileHeld)
{
    const Contour::Parameters held { 0.001f, 0.01f, 1.0f, 0.2f };
    auto turned = held;
    turned.sustain = 0.2f;

    const struct
    {
        const char* name;
        bool byBuffer;        // the loudness contour multiplies a buffer; the filter contour steps sample by sample
        int samplesAfterTurn; // before the key is let go
    } cases[] = {
        { "buffer, let go at once", true, 0 },
        { "buffer, let go later", true, 480 },
        { "samples, let go at once", false, 0 },
        { "samples, let go later", false, 480 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Contour contour;
        contour.setSampleRate (sampleRate);
        contour.setParameters (held);
        contour.noteOn();

        std::vector<float> block (4800, 1.0f);
        const auto advance = [&] (int samples)
        {
            std::fill (block.begin(), block.end(), 1.0f);
            if (c.byBuffer)
                contour.applyTo (block.data(), samples);
            else
                for (int i = 0; i < samples; ++i)
                    block[(size_t) i] = contour.getNextSample();
        };

        advance (4800); // well into the sustain
        contour.setParameters (turned);
        if (c.samplesAfterTurn > 0)
            advance (c.samplesAfterTurn);

        contour.noteOff();
        ASSERT_TRUE (contour.isReleasing());
        EXPECT_FLOAT_EQ (contour.getLevel(), turned.sustain);
        EXPECT_LE (contour.getNextSample(), turned.sustain);
    }
}

// The voice ends a note on the sample where its contours fall idle, wherever
// the blocks fall: the count ahead must be the one stepping finds, for long
// and short releases and for limits on either side of the end.
TEST (Contour, CountsTheSamplesUntilItFallsIdle)
{
    const struct
    {
        const char* name;
        Contour::Parameters settings;
        int heldSamples;
    } cases[] {
        { "short release from sustain", { 0.001f, 0.01f, 0.7f, 0.005f }, 2000 },
        { "release from the attack", { 0.5f, 0.1f, 0.7f, 0.01f }, 300 },
        { "long release from a low sustain", { 0.001f, 0.001f, 0.05f, 3.0f }, 500 },
        { "release from sustain 0", { 0.001f, 0.01f, 0.0f, 0.2f }, 2000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Contour held;
        held.setSampleRate (sampleRate);
        held.setParameters (c.settings);
        EXPECT_EQ (held.samplesUntilIdle (64), 0) << "idle before the note";

        held.noteOn();
        for (int n = 0; n < c.heldSamples; ++n)
            held.getNextSample();
        EXPECT_EQ (held.samplesUntilIdle (100000), 100000) << "a held note never ends by itself";

        held.noteOff();
        auto stepped = held;
        int untilIdle = 0;
        while (stepped.isActive())
        {
            stepped.getNextSample();
            ++untilIdle;
        }

        for (const auto limit : { 1, untilIdle - 1, untilIdle, untilIdle + 1, 4 * untilIdle })
        {
            if (limit > 0)
            {
                EXPECT_EQ (held.samplesUntilIdle (limit), std::min (limit, untilIdle)) << "limit " << limit;
            }
        }
    }
}
