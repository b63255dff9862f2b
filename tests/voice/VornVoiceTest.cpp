/*
 * Plays the synthesiser through a VoiceRig and checks pitch, contours, glide, modulation, aliasing
 * and level, partly from the rendered audio and partly from the control values the voice reports.
 * A typical test builds a fresh rig, sets parameters, queues a note and renders past the transient
 * before it measures. Queued MIDI takes effect at the next render, so a render must stand between
 * a cause and its check. The last tests turn to what a block may cost or return: no allocation,
 * silence before preparation, and a bound on oscillator ticks.
 */
#include "voice/VoiceRig.h"
#include "dsp/SpectrumProbe.h"
#include "support/AllocationCounter.h"

#include <functional>
#include <random>

namespace
{
// About 3.5 cents, as 1200 * log2 (1.002) is 3.46.
constexpr double pitchTolerance = 2.0e-3; // relative, for frequencies measured from audio
constexpr double exactTolerance = 1.0e-9; // relative, for control values

// Takes fractional notes, which the pitch wheel's slightly off-centre middle needs. Note 69 gives
// 440 Hz and note 57 gives 220 Hz.
double noteHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

// One row of the pitch table. The settings go in before the note, and afterNote is queued behind
// it at the same position of the same block, so the order of sending decides which comes first.
struct PitchCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    int note;
    std::vector<juce::MidiMessage> afterNote;
    double expectedHz;
};

// The mute parameters read the other way round: 1 lets an oscillator sound and 0 silences it.
// Octave settings 4 and 5 double and quadruple the default's 440 Hz, 2 and 1 halve and quarter it,
// but 0 breaks the series: note 105 is 3520 Hz, and 3520 / 128 is 27.5 Hz. The free-running case
// plays note 80 because note 57 would give 220 Hz even if the key were followed.
const PitchCase pitchCases[] {
    { "A4 on oscillator 1's saw", {}, 69, {}, 440.0 },
    { "octave 4'", { { "osc1_octave", 4 } }, 69, {}, 880.0 },
    { "octave 2'", { { "osc1_octave", 5 } }, 69, {}, 1760.0 },
    { "octave 16'", { { "osc1_octave", 2 } }, 69, {}, 220.0 },
    { "octave 32'", { { "osc1_octave", 1 } }, 69, {}, 110.0 },
    { "octave LO is seven octaves down", { { "osc1_octave", 0 } }, 105, {}, noteHz (105) / 128.0 },
    { "square", { { "osc1_waveform", 3 } }, 69, {}, 440.0 },
    { "tune up an octave", { { "tune_wheel", 12 } }, 69, {}, 880.0 },
    { "tune down a fifth", { { "tune_wheel", -7 } }, 69, {}, noteHz (62) },
    { "oscillator 2 detuned", { { "osc1_mute", 0 }, { "osc2_mute", 1 }, { "osc2_detune", 7 } }, 69, {}, noteHz (76) },
    { "oscillator 3 detuned", { { "osc1_mute", 0 }, { "osc3_mute", 1 }, { "osc3_detune", -5 } }, 69, {}, noteHz (64) },
    { "oscillator 3 free-running", { { "osc1_mute", 0 }, { "osc3_mute", 1 }, { "osc3_control_enabler", 0 } }, 80, {}, 220.0 },
    { "pitch wheel up", {}, 69, { juce::MidiMessage::pitchWheel (1, 16383) }, 880.0 },
    { "pitch wheel down", {}, 69, { juce::MidiMessage::pitchWheel (1, 0) }, 220.0 },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PitchCase. Without it a failure would print the struct's raw bytes.
void PrintTo (const PitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class Pitch : public ::testing::TestWithParam<PitchCase>
{
};
} // namespace

TEST_P (Pitch, SoundsAtTheExpectedFrequency)
{
    VoiceRig rig;
    rig.set ("filter_cutoff_rate", 4000.0f); // a clean waveform for the crossing count
    for (const auto& [id, value] : GetParam().settings)
        rig.set (id, value);

    rig.noteOn (GetParam().note);
    for (const auto& m : GetParam().afterNote)
        rig.send (m);

    // Dropped, so that the attack and the wheel's move do not bend the count. The second that
    // follows still holds 27 periods of the lowest case, 27.5 Hz.
    rig.render (0.2);
    const auto measured = estimateFrequency (rig.render (1.0), rig.sampleRate);
    EXPECT_NEAR (measured / GetParam().expectedHz, 1.0, pitchTolerance) << measured << " Hz";
}

// Test names may hold letters, digits and underscores, which rules out the cases' own names with
// their spaces and apostrophes, so the index stands in for them.
INSTANTIATE_TEST_SUITE_P (Voice, Pitch, ::testing::ValuesIn (pitchCases),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

TEST (Voice, TuneWheelAndDetuneMoveTheOscillatorsButNotTheCutoff)
{
    VoiceRig rig;
    rig.set ("keyboard_control_1", 1);
    rig.set ("keyboard_control_2", 1);
    rig.set ("filter_cutoff_rate", 100.0f);
    rig.noteOn (60);
    rig.render (0.05);

    // Full keyboard tracking: the setting holds at note 0, so note 60 is five octaves up.
    const auto tracked = 32.0 * rig.processor.getParameterTree().getRawParameterValue ("filter_cutoff_rate")->load();
    // The stored setting may miss 100 Hz slightly after its trip through the 0 to 1 range. The
    // expectation is therefore built from the stored value, with a loose check here that it is the
    // intended 3200 Hz.
    EXPECT_NEAR (tracked, 3200.0, 1.0e-3);
    EXPECT_NEAR (rig.voice().getLastCutoffFrequency() / tracked, 1.0, exactTolerance);

    rig.set ("tune_wheel", 3);
    rig.set ("osc2_detune", -2);
    rig.send (juce::MidiMessage::pitchWheel (1, 8192));
    rig.render (0.01);

    // The wheel's 14-bit range spans 24 semitones, and 8192 lies half a step above its middle:
    // 8192 * 24 / 16383 is 12.000732.
    const auto wheelCentre = 8192 * 24.0 / 16383.0 - 12.0; // just above 0
    EXPECT_NEAR (wheelCentre, 0.000732, 1.0e-6);
    // Note 60 with the tune wheel at 3 is 63, and oscillator 2's detune of -2 makes 61. The
    // wheel's 0.000732 semitones shift a frequency by about 4e-5, far more than the tolerance, so
    // they have to be counted.
    EXPECT_NEAR (rig.voice().getLastOscillatorFrequency (0) / noteHz (63 + wheelCentre), 1.0, exactTolerance);
    EXPECT_NEAR (rig.voice().getLastOscillatorFrequency (1) / noteHz (61 + wheelCentre), 1.0, exactTolerance);
    // The cutoff follows the key but not the tuning: three semitones would have raised it by 19 %.
    EXPECT_NEAR (rig.voice().getLastCutoffFrequency() / tracked, 1.0, exactTolerance);
}

TEST (Voice, ReleaseIsShortUnlessEnabled)
{
    struct Case { bool releaseOn; double expectedSeconds; };
    for (const auto& c : { Case { false, 0.005 }, Case { true, 0.2 } })
    {
        SCOPED_TRACE (c.releaseOn);
        VoiceRig rig;
        rig.set ("release_enabler", c.releaseOn ? 1.0f : 0.0f);
        rig.set ("decay_loudness", 0.2f);
        // Shorter than the loudness decay, so that the loudness contour is the last to finish and
        // its 0.2 s is the time measured.
        rig.set ("decay_filter", 0.15f);
        rig.noteOn (60);
        rig.render (0.3);
        ASSERT_TRUE (rig.voice().isVoiceActive());

        rig.noteOff (60);
        int samples = 0;
        // The limit of 48000 samples ends the loop after one second if the voice stays active, and
        // the check below then fails instead of the test hanging.
        while (rig.voice().isVoiceActive() && samples < 48000)
            samples += (int) rig.renderSamples (rig.blockSize).size();

        // Time is counted in whole blocks, so the end is noticed up to a block late: 5 ms are 240
        // samples, seen at 256 with blocks of 32. Two samples of slack come on top.
        EXPECT_NEAR (samples / rig.sampleRate, c.expectedSeconds, (rig.blockSize + 2) / rig.sampleRate);
    }
}

// The voice is active for as long as either contour runs. Here loudness is released in 0.05 s and
// the filter in 1 s, so half a second after the key the first has ended and the second has not.
TEST (Voice, ALongFilterReleaseKeepsTheVoiceActiveButSilent)
{
    VoiceRig rig;
    rig.set ("release_enabler", 1);
    rig.set ("decay_filter", 1.0f);
    rig.set ("decay_loudness", 0.05f);
    rig.noteOn (60);
    rig.render (0.3);
    rig.noteOff (60);

    const auto tail = rig.render (0.5);
    EXPECT_FALSE (rig.voice().isLoudnessContourActive());
    EXPECT_TRUE (rig.voice().isFilterContourActive());
    EXPECT_TRUE (rig.voice().isVoiceActive());
    // Exactly zero over the last 100 ms, not merely quiet: a finished loudness contour must let
    // nothing through while the filter's still runs.
    EXPECT_EQ (peak (tail, tail.size() - 4800, tail.size()), 0.0f);

    // Brings the time since the key's release to 1.1 s, past the filter's 1 s.
    rig.render (0.6);
    EXPECT_FALSE (rig.voice().isVoiceActive());
}

// A contour that sustains at 0 is silent but not finished. The voice must stay with its key and
// end on the note-off, not when the sound dies away.
TEST (Voice, SustainZeroIsSilentWhileHeldButStaysActive)
{
    VoiceRig rig;
    rig.set ("sustain_loudness", 0.0f);
    rig.set ("decay_loudness", 0.05f);
    rig.noteOn (60);
    const auto held = rig.render (0.5);
    EXPECT_GT (peak (held, 0, 4800), 0.05f);
    EXPECT_EQ (peak (held, held.size() - 4800, held.size()), 0.0f);
    EXPECT_TRUE (rig.voice().isVoiceActive());

    rig.noteOff (60);
    rig.render (0.01);
    EXPECT_FALSE (rig.voice().isVoiceActive());
}

// Sustain turned down while the key is held: the note falls to the new level,
// and its release starts from there, with no jump back up to the old one.
TEST (Voice, AReleaseStartsFromASustainTurnedWhileHeld)
{
    VoiceRig rig;
    rig.set ("release_enabler", 1);
    rig.set ("decay_loudness", 0.3f);
    rig.noteOn (60);
    rig.render (0.3);

    rig.set ("sustain_loudness", 0.2f);
    const auto held = rig.render (0.2);
    rig.noteOff (60);
    const auto release = rig.render (0.01);

    // Takes the second half, from 0.1 s after the turn, so that the fall from the old level does
    // not raise the yardstick.
    const auto sustained = peak (held, held.size() / 2, held.size());
    EXPECT_LE (peak (release, 0, release.size()), sustained * 1.01f);
}

TEST (Voice, LegatoDoesNotRestartTheContours)
{
    VoiceRig rig;
    rig.set ("attack_loudness", 0.2f);
    rig.noteOn (48);
    const auto before = rig.render (0.5);
    // The first key is still held, and that is what makes this note legato.
    rig.noteOn (55);
    const auto after = rig.render (0.05);

    // A restart from zero would take 200 ms to come back up.
    EXPECT_GT (rms (after, 0, 480), 0.8 * rms (before, before.size() - 4800, before.size()));
}

// A pluck (release on, sustain 0) rings out after its key is let go; a contour
// knob turned meanwhile must neither cut the tail nor reach the other contour.
TEST (Voice, TurningAContourKnobDuringAReleaseKeepsTheTailRinging)
{
    // Plays one fixed patch: 0.1 s held, 0.1 s of release, then the turn and 0.3 s of tail. A null
    // id turns nothing, which gives the reference. Each call builds its own rig, so the renders
    // differ by the turn alone.
    const auto pluck = [] (const char* turnedId, float turnedValue)
    {
        VoiceRig rig;
        // The first entry fixes the element type as a pair, and the braces after it convert to
        // that type.
        for (const auto& [id, value] : { std::pair { "release_enabler", 1.0f }, { "sustain_loudness", 0.0f }, { "sustain_filter", 0.0f },
                                         { "decay_loudness", 0.6f }, { "decay_filter", 0.6f }, { "filter_contour", 0.5f },
                                         { "filter_cutoff_rate", 500.0f } })
            rig.set (id, value);

        rig.noteOn (48);
        auto out = rig.render (0.1);
        rig.noteOff (48);
        const auto release = rig.render (0.1);
        out.insert (out.end(), release.begin(), release.end());

        if (turnedId != nullptr)
            rig.set (turnedId, turnedValue);

        const auto tail = rig.render (0.3);
        out.insert (out.end(), tail.begin(), tail.end());
        return out;
    };

    const auto untouched = pluck (nullptr, 0.0f);
    // The first sample after the turn: 0.1 s held and 0.1 s released are 9600 samples, exactly 300
    // blocks of 32, so no rounding up shifts it.
    const auto turnAt = (size_t) (0.2 * 48000);
    const auto window = (size_t) 480;

    // Knobs that do not set the release time leave the tail exactly as it was.
    for (const auto& [id, value] : { std::pair { "attack_filter", 5.0f }, { "sustain_filter", 0.8f },
                                     { "attack_loudness", 5.0f } })
    {
        SCOPED_TRACE (id);
        // The whole renders are compared bit for bit, which relies on two fresh rigs giving
        // identical samples. After the key is let go the attack is past and the sustain level no
        // longer holds the contour.
        EXPECT_EQ (pluck (id, value), untouched);
    }

    // With release on the loudness decay is the release time: the tail goes on
    // from where it is, over the new time, without a step.
    for (const auto& [value, silentBy] : { std::pair { 3.0f, -1.0 }, { 0.05f, 0.07 } })
    {
        // silentBy counts seconds from the turn, and -1 marks a tail that must still ring at the
        // end. A decay of 0.05 s must have reached zero 0.07 s on, from sample 9600 + 3360 =
        // 12960.
        SCOPED_TRACE (value);
        const auto out = pluck ("decay_loudness", value);
        const auto before = rms (out, turnAt - window, turnAt);
        // Makes sure there is a tail to compare. Near silence the ratios below would mean nothing.
        EXPECT_GT (before, 0.01);
        // The 10 ms right after the turn may already have fallen a little at the short release
        // time, but a tail cut off by the turn would drop far below 0.6.
        EXPECT_GT (rms (out, turnAt, turnAt + window), 0.6 * before);

        if (silentBy > 0.0)
        {
            EXPECT_EQ (peak (out, turnAt + (size_t) (silentBy * 48000), out.size()), 0.0f);
        }
        else
        {
            // The render ends 0.3 s after the turn, a tenth of the 3 s release, so more than half
            // of the level must be left.
            EXPECT_GT (rms (out, out.size() - window, out.size()), 0.5 * before);
        }
    }
}

// The top key at 2' is above the sample rate, more so with tune and bend up:
// the oscillator plays just below it instead of settling on an offset.
TEST (Voice, TheTopKeysAt2FeetStayCentred)
{
    constexpr double meanTolerance = 0.02;

    for (int shape = 0; shape < 6; ++shape)
    {
        SCOPED_TRACE (shape);
        VoiceRig rig (48000.0, 256);
        rig.set ("osc1_waveform", (float) shape);
        rig.set ("osc1_octave", 5);
        rig.set ("tune_wheel", 12);
        rig.noteOn (127);
        rig.render (0.01);
        // Note 127 is 12544 Hz. The 2' octave makes that 50175 Hz, the tune wheel 100351 Hz and
        // the full bend 200702 Hz, over four times the sample rate. The bend comes while the note
        // is sounding, so the jump is tested too.
        rig.send (juce::MidiMessage::pitchWheel (1, 16383));
        const auto out = rig.render (1.0);

        double sum = 0.0;
        for (auto i = out.size() / 2; i < out.size(); ++i)
            sum += out[i];
        // The mean covers the second half of the render, so that the transient of the bend does
        // not count as an offset.
        EXPECT_NEAR (sum / (double) (out.size() - out.size() / 2), 0.0, meanTolerance);
    }
}

// The quality switch reaches every oscillator, oscillator 3 in the control path
// too: each one's high saw aliases less in Clean. Quietly mixed, so that the
// ladder's own distortion stays below the oscillators' aliasing.
TEST (Voice, CleanQualityReachesEveryOscillator)
{
    constexpr double rate = 44100.0, bandTopHz = 20000.0;
    constexpr float quietGain = 0.02f;
    constexpr double leastImprovementDb = 6.0;

    for (int n = 1; n <= 3; ++n)
    {
        SCOPED_TRACE (n);
        double db[2] {};

        for (int quality = 0; quality < 2; ++quality)
        {
            VoiceRig rig (rate, 256);
            const auto id = [n] (const char* name) { return juce::String ("osc") + juce::String (n) + name; };

            // One oscillator sounds at a time. A second one would put its own partials into the
            // spectrum and hide which of them the quality switch had reached.
            for (int other = 1; other <= 3; ++other)
                rig.set ((juce::String ("osc") + juce::String (other) + "_mute").toRawUTF8(), other == n ? 1.0f : 0.0f);

            // The temporary string lives until the end of this statement, so the raw pointer stays
            // valid throughout the call.
            rig.set (id ("_gain").toRawUTF8(), quietGain);
            rig.set ("filter_cutoff_rate", 20000.0f);
            rig.set ("filter_resonance", 0.0f);
            rig.set ("osc_quality", (float) quality);
            // Note 96 is 2093 Hz, high enough for strong partials to fold back into the measured
            // band: the twelfth, at 25116 Hz, would land at 44100 - 25116 = 18984 Hz.
            rig.noteOn (96);
            const auto out = rig.render (1.1);
            const std::vector<float> steady (out.begin() + (long) (0.3 * rate), out.end());
            // The analysis is given the frequency the voice reports rather than the note's nominal
            // one, so that harmonics and aliases are told apart by what was really played.
            db[quality] = spectrum::aliasToHarmonicDb (steady, rig.voice().getLastOscillatorFrequency (n - 1), rate, bandTopHz);
        }

        // The measure is aliasing against harmonics in dB, so lower is better and Clean has to lie
        // at least 6 dB below Classic.
        EXPECT_LT (db[1], db[0] - leastImprovementDb) << "Classic " << db[0] << " dB, Clean " << db[1] << " dB";
    }
}

// Driven hard, the ladder's tanh stages add harmonics above the host's
// Nyquist frequency; in Clean the ladder runs at twice the rate with a finer
// tanh, so they are filtered away instead of folding back. Played softly it
// sounds at Classic's level; driven hard its first stage's drive, which
// depends on the step, leaves it a little quieter.
TEST (Voice, CleanQualityKeepsTheLadderFromFolding)
{
    constexpr double rate = 44100.0, bandTopHz = 20000.0;

    const struct
    {
        int note;
        float gain;
        double cleanBoundDb;      // alias-to-harmonic power, Clean at most
        double levelToleranceDb;  // Clean against Classic
    } cases[] {
        { 60, 0.5f, -82.0, 1.0 },
        { 96, 0.5f, -75.0, 1.0 },
        { 60, 0.05f, -85.0, 0.2 },
        { 96, 0.05f, -80.0, 0.2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << ", gain " << c.gain);
        double aliasDb[2] {}, levelDb[2] {};

        for (int quality = 0; quality < 2; ++quality)
        {
            VoiceRig rig (rate, 256);
            rig.set ("osc1_gain", c.gain);
            // An open filter without resonance lets the upper band through. A lower cutoff would
            // weaken the folded partials and flatter both qualities.
            rig.set ("filter_cutoff_rate", 20000.0f);
            rig.set ("filter_resonance", 0.0f);
            rig.set ("osc_quality", (float) quality);
            rig.noteOn (c.note);
            const auto out = rig.render (1.1);
            // The first 0.3 s are dropped, which keeps the attack's spread spectrum out of the
            // alias measure.
            const std::vector<float> steady (out.begin() + (long) (0.3 * rate), out.end());
            aliasDb[quality] = spectrum::aliasToHarmonicDb (steady, rig.voice().getLastOscillatorFrequency (0), rate, bandTopHz);
            levelDb[quality] = juce::Decibels::gainToDecibels (rms (out, out.size() / 2, out.size()));
        }

        // An absolute bound, unlike the oscillators' test above, which asks for an improvement.
        // The Classic figure is printed for comparison and not checked.
        EXPECT_LT (aliasDb[1], c.cleanBoundDb) << "Classic " << aliasDb[0] << " dB";
        EXPECT_NEAR (levelDb[1], levelDb[0], c.levelToleranceDb);
    }
}

TEST (Voice, VelocitySpansNineDecibels)
{
    auto levelAt = [] (int velocity)
    {
        VoiceRig rig;
        rig.noteOn (57, velocity);
        const auto out = rig.render (0.6);
        // The last 9600 samples are 0.2 s, or 44 whole periods of note 57's 220 Hz, so the level
        // does not depend on where in the wave the window starts.
        return rms (out, out.size() - 9600, out.size());
    };

    const auto full = levelAt (127), softest = levelAt (1);
    // The level in dB is linear in velocity, 9 * v / 127 - 9: velocity 127 gives 0 dB and velocity
    // 1 gives -8.93 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (softest / full), 9.0 * (1.0 / 127.0) - 9.0, 0.1);
}

TEST (Voice, GlideRampsOverTheGlideTime)
{
    VoiceRig rig;
    rig.set ("glide_enabler", 1);
    rig.set ("glide_rate", 0.1f);
    rig.noteOn (57);
    rig.render (0.3);
    EXPECT_DOUBLE_EQ (rig.voice().getLastPitch(), 57.0);

    rig.noteOn (69);
    rig.renderSamples (2400); // 50 ms, half way
    // The glide runs evenly in notes, not in hertz, so half way from 57 to 69 is 63. It moves 12
    // notes in 4800 samples, or 0.08 in a block of 32, and the tolerance allows about one block.
    EXPECT_NEAR (rig.voice().getLastPitch(), 63.0, 0.1);
    rig.renderSamples (2400);
    // The glide must land on the target itself, with no remainder left from the steps on the way.
    EXPECT_DOUBLE_EQ (rig.voice().getLastPitch(), 69.0);
}

// With glide on, the first note after construction or a rate change has no
// note to come from and starts at its own pitch. Every later note glides from
// the last one, after that note has ended, a panic or a state restore too.
TEST (Voice, TheFirstNoteWithGlideStartsAtItsPitch)
{
    constexpr int firstNote = 69, nextNote = 57;
    constexpr double glideSeconds = 0.1;

    using Before = std::function<void (VoiceRig&)>;
    // Each before-step runs with glide already on and, where it plays, leaves note 69 as the last
    // one. The note after it is 57, so a glide shows as a pitch still close to 69.
    const struct
    {
        const char* name;
        Before before;
        bool glides;
    } cases[] {
        { "after construction", [] (VoiceRig&) {}, false },
        { "after a rate change", [] (VoiceRig& rig)
          {
              rig.noteOn (firstNote);
              rig.render (0.2);
              rig.noteOff (firstNote);
              rig.render (0.1);
              rig.processor.prepareToPlay (44100.0, rig.blockSize);
          }, false },
        { "after a note has ended", [] (VoiceRig& rig)
          {
              rig.noteOn (firstNote);
              rig.render (0.2);
              rig.noteOff (firstNote);
              // A full second, longer than the half second after which a resting voice waits, so
              // the last pitch has to survive that too.
              rig.render (1.0);
          }, true },
        { "after a panic", [] (VoiceRig& rig)
          {
              rig.noteOn (firstNote);
              rig.render (0.2);
              // The key is not released first: the panic itself ends the note.
              rig.processor.panic();
          }, true },
        { "after a state restore", [] (VoiceRig& rig)
          {
              rig.noteOn (firstNote);
              rig.render (0.2);
              juce::MemoryBlock state;
              rig.processor.getStateInformation (state);
              // The rig gets its own state back, so glide stays on at the same time and the
              // restore alone is under test.
              rig.processor.setStateInformation (state.getData(), (int) state.getSize());
          }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceRig rig;
        rig.set ("glide_enabler", 1);
        rig.set ("glide_rate", (float) glideSeconds);
        c.before (rig);

        rig.noteOn (nextNote);
        rig.renderSamples (rig.blockSize);

        if (c.glides)
        {
            // One block of 32 samples covers 0.08 of the 12 notes, leaving the pitch near 68.92.
            // The bound is 57 + 0.9 * 12 = 67.8.
            EXPECT_GT (rig.voice().getLastPitch(), nextNote + 0.9 * (firstNote - nextNote));
        }
        else
        {
            // The block is shorter than the 1 ms that a note change takes even without glide, so
            // the exact pitch shows that there was no slide whatever.
            EXPECT_DOUBLE_EQ (rig.voice().getLastPitch(), (double) nextNote);
        }
    }
}

TEST (Voice, WithoutGlideANoteChangeStillTakesOneMillisecond)
{
    // Blocks of 8 allow the half-way look: 1 ms is 48 samples, and 24 of them are three blocks,
    // whereas the default block of 32 would overshoot. The pitch moves 0.25 notes a sample, so the
    // tolerance of 0.3 is about one sample.
    VoiceRig rig (48000.0, 8);
    rig.noteOn (57);
    rig.render (0.1);
    rig.noteOn (69);
    rig.renderSamples (24);
    EXPECT_NEAR (rig.voice().getLastPitch(), 63.0, 0.3);
    rig.renderSamples (24);
    EXPECT_DOUBLE_EQ (rig.voice().getLastPitch(), 69.0);
}

TEST (Voice, ChangingGlideSettingsMidGlideEndsIt)
{
    for (const auto* id : { "glide_rate", "glide_enabler" })
    {
        SCOPED_TRACE (id);
        VoiceRig rig;
        rig.set ("glide_enabler", 1);
        rig.set ("glide_rate", 1.0f);
        rig.noteOn (57);
        rig.render (1.1);
        rig.noteOn (69);
        rig.render (0.2);
        // At 0.2 s into a glide of 1 s the pitch is near 59.4. The test needs it under way, or the
        // check below would pass without the change having done anything.
        ASSERT_LT (rig.voice().getLastPitch(), 69.0);

        rig.set (id, std::string (id) == "glide_rate" ? 0.5f : 0.0f);
        // One block has to be enough: the pitch jumps to the target rather than going on at the
        // new rate, which would need far longer.
        rig.renderSamples (rig.blockSize);
        EXPECT_DOUBLE_EQ (rig.voice().getLastPitch(), 69.0);
    }
}

TEST (Voice, ModulationMixSelectsItsSources)
{
    // With full depth a full-scale source moves the pitch two octaves.
    struct Case { const char* name; float mix; float lfoWave; std::vector<double> allowedRatios; };
    const Case cases[] {
        { "mix 1: the LFO square alone", 1.0f, 1.0f, { 4.0, 0.25 } },
        { "mix 0: the filter contour alone, sustaining at 1", 0.0f, 1.0f, { 4.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceRig rig;
        rig.set ("osc_modulation_enabler", 1);
        rig.set ("modulation_wheel", 1.0f);
        rig.set ("modulation_mix", c.mix);
        rig.set ("lfo_waveform", c.lfoWave);
        rig.set ("lfo_rate", 1.0f);
        rig.noteOn (69);

        // Eight checks 0.13 s apart span 1.04 s, a whole cycle of the 1 Hz LFO, so they meet both
        // halves of its square. A share of the other source would give a ratio outside the allowed
        // ones.
        for (int check = 0; check < 8; ++check)
        {
            rig.render (0.13);
            const auto ratio = rig.voice().getLastOscillatorFrequency (0) / 440.0;
            const auto matches = std::any_of (c.allowedRatios.begin(), c.allowedRatios.end(),
                                              [ratio] (double r) { return std::abs (ratio / r - 1.0) < 1.0e-6; });
            EXPECT_TRUE (matches) << ratio;
        }
    }
}

TEST (Voice, FilterModulationAloneLeavesThePitchAlone)
{
    VoiceRig rig;
    rig.set ("filter_modulation_enabler", 1);
    rig.set ("modulation_wheel", 1.0f);
    rig.set ("filter_cutoff_rate", 1000.0f);
    rig.noteOn (69);

    for (int check = 0; check < 5; ++check)
    {
        rig.render (0.07);
        EXPECT_NEAR (rig.voice().getLastOscillatorFrequency (0) / 440.0, 1.0, exactTolerance);
        // Proves that the modulation is running. Without this the steady pitch above would say
        // nothing.
        EXPECT_GT (std::abs (rig.voice().getLastCutoffFrequency() / 1000.0 - 1.0), 1.0e-3);
    }
}

TEST (Voice, Oscillator3ModulatingAtAudioRateStaysBounded)
{
    VoiceRig rig (48000.0, 256);
    rig.set ("osc_modulation_enabler", 1);
    rig.set ("filter_modulation_enabler", 1);
    rig.set ("modSx", 0);
    // With modSx at 0, mix 0 leaves oscillator 3 as the sole modulator, and the wheel at 1 gives
    // it full depth on both pitch and cutoff.
    rig.set ("modulation_mix", 0.0f);
    rig.set ("modulation_wheel", 1.0f);
    rig.set ("osc3_mute", 1);
    rig.set ("filter_resonance", 8.0f);
    rig.noteOn (45);

    const auto out = rig.render (2.0);
    for (auto s : out)
        ASSERT_TRUE (std::isfinite (s));
    EXPECT_LE (peak (out, 0, out.size()), 0.8f + 1.0e-3f); // the output clipper's ceiling
    // The ceiling alone would also hold for a voice that had fallen silent, so some level is
    // required as well.
    EXPECT_GT (rms (out, out.size() / 2, out.size()), 1.0e-3);
}

TEST (Voice, SilentWithoutANoteEvenWithTheExternalInputOn)
{
    VoiceRig rig;
    rig.set ("ext_input_mute", 1);
    rig.set ("ext_input_gain", 1.0f);

    juce::AudioBuffer<float> buffer (2, rig.blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 100; ++block)
    {
        // The block is processed in place, so the previous round's silence has to be overwritten
        // with input again.
        for (int i = 0; i < rig.blockSize; ++i)
            buffer.setSample (0, i, 0.5f);
        rig.processor.processBlock (buffer, midi);
        ASSERT_EQ (buffer.getMagnitude (0, rig.blockSize), 0.0f) << "block " << block;
    }
}

TEST (Voice, AmplifierSwitchRampsToSilenceWithoutEndingTheNote)
{
    // Blocks of 16 lie well inside the 1 ms ramp of 48 samples, so the first one must still sound.
    // A switch that cut off at once would fail there.
    VoiceRig rig (48000.0, 16);
    rig.noteOn (60);
    rig.render (0.2);

    rig.set ("gain_enabler", 0);
    const auto out = rig.render (0.02); // the 1 ms ramp, then the output stage's filters empty
    EXPECT_GT (peak (out, 0, 16), 0.0f);
    EXPECT_EQ (peak (out, out.size() - 16, out.size()), 0.0f);
    // The switch acts on the level alone: the key is still held, and the contour must go on as if
    // nothing had happened.
    EXPECT_TRUE (rig.voice().isVoiceActive());
    EXPECT_TRUE (rig.voice().isLoudnessContourActive());
}

// Every parameter at random values with random MIDI, at awkward block sizes:
// the output stays finite and the audio thread never allocates.
TEST (Voice, RandomPatchesAndMidiStayFiniteAndAllocationFree)
{
    // The fixed seed makes a failing patch come up again on the next run.
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_int_distribution<int> note (0, 127), velocity (1, 127), channel (1, 16), kind (0, 9);

    for (const int blockSize : { 1, 17, 256 })
    {
        SCOPED_TRACE (blockSize);
        VoiceRig rig (44100.0, blockSize);
        auto& params = rig.processor.getParameters();
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int round = 0; round < 6; ++round)
        {
            for (auto* p : params)
                p->setValueNotifyingHost (unit (random));

            juce::MidiBuffer midi;
            for (int e = 0; e < 4; ++e)
            {
                const auto at = static_cast<int> (unit (random) * (float) (blockSize - 1));
                // Ten equally likely kinds weight the mix: three in ten are note-ons, two are
                // note-offs, and the two left to the default are controller 64, the sustain pedal,
                // so notes pile up and hang as well as end.
                switch (kind (random))
                {
                    case 0: case 1: case 2: midi.addEvent (juce::MidiMessage::noteOn (channel (random), note (random), (juce::uint8) velocity (random)), at); break;
                    case 3: case 4:        midi.addEvent (juce::MidiMessage::noteOff (channel (random), note (random)), at); break;
                    // Reaches 127 * 128 = 16256, which stays inside the wheel's 14-bit range.
                    case 5:                midi.addEvent (juce::MidiMessage::pitchWheel (1, note (random) * 128), at); break;
                    case 6:                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, note (random)), at); break;
                    case 7:                midi.addEvent (juce::MidiMessage::allNotesOff (channel (random)), at); break;
                    default:               midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, note (random)), at); break;
                }
            }

            // At least 0.1 s for each patch whatever the block size: 4411 blocks of 1, 260 of 17
            // or 18 of 256.
            const int blocks = 4410 / blockSize + 1;
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                // Created right before the call and read right after it, so the setup of
                // parameters and MIDI, which may allocate, stays out of the count.
                AllocationCounter allocations;
                // The events belong to the first block. Nothing is queued on the rig here, so its
                // pending buffer serves as an empty one, and choosing between two existing buffers
                // makes no copy.
                rig.processor.processBlock (buffer, b == 0 ? midi : rig.pending);
                ASSERT_EQ (allocations.count(), 0);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
            }
        }
    }
}

// A host may hand over blocks before it prepares: the voice and the processor
// return silence for them, whatever they hold, at any block size.
TEST (Voice, ABlockBeforePrepareReturnsSilence)
{
    for (const int blockSize : { 1, 64, 4096 })
    {
        SCOPED_TRACE (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);

        // Voice and processor are built bare, because a VoiceRig would prepare its processor in
        // the constructor.
        VornVoice voice;
        voice.startNote (60, 1.0f, nullptr, 8192);
        buffer.clear();
        buffer.applyGainRamp (0, 0, blockSize, 0.5f, 0.5f);
        voice.renderNextBlock (buffer, 0, blockSize);
        EXPECT_EQ (buffer.getMagnitude (0, 0, blockSize), 0.0f) << "the voice";

        VornAudioProcessor processor;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        for (int b = 0; b < 3; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            // The note arrives in the first block, and the two that follow check that it does not
            // start to sound later.
            midi.clear();
            EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f) << "the processor, block " << b;
        }
    }
}

// No note-on, preset step, quality switch or state restore makes a block do
// the work of many: an oscillator coming back after a rest or from its mute
// ticks at most one ring's length more than the block's samples.
TEST (Voice, NoBlockTicksTheOscillatorsForMoreThanItsSamplesAndARing)
{
    constexpr int blockSize = 64;
    // The bound for one block: three oscillators, each ticking once a sample plus one ring's
    // length of catching up.
    constexpr auto mostTicks = 3u * (blockSize + BandLimitedOscillator::cleanStepTableTaps);

    // A sound of three oscillators, as a preset or a saved state brings it.
    juce::MemoryBlock threeOscillators;
    {
        // This processor exists just to produce the state. It is gone before the rigs start, and
        // the cases use the saved bytes.
        VornAudioProcessor other;
        for (const auto& [id, value] : { std::pair { "osc2_mute", 1.0f }, { "osc3_mute", 1.0f }, { "osc2_detune", 0.08f },
                                         { "osc3_waveform", 3.0f }, { "osc1_waveform", 0.0f } })
        {
            auto* param = other.getParameterTree().getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }
        other.getStateInformation (threeOscillators);
    }

    using Change = std::function<void (VoiceRig&)>;
    const struct
    {
        const char* name;
        double restSeconds; // before the change; the change comes 0.1 s into the note when 0
        Change change;
    } cases[] {
        { "oscillators switched on in a long rest", 1.2, [] (VoiceRig& rig) { rig.set ("osc2_mute", 1); rig.set ("osc3_mute", 1); } },
        { "preset step between notes", 0.3, [&] (VoiceRig& rig) { rig.processor.loadPreset (threeOscillators.getData(), (int) threeOscillators.getSize()); } },
        { "preset step during a note", 0.0, [&] (VoiceRig& rig) { rig.processor.loadPreset (threeOscillators.getData(), (int) threeOscillators.getSize()); } },
        { "state restore during a note", 0.0, [&] (VoiceRig& rig) { rig.processor.setStateInformation (threeOscillators.getData(), (int) threeOscillators.getSize()); } },
        { "quality switch during a note", 0.0, [] (VoiceRig& rig) { rig.set ("osc2_mute", 1); rig.set ("osc_quality", 1); } },
    };

    // The bound is in samples and the same at both rates. Catching up over a fixed stretch of time
    // would take four times the ticks at 192000 Hz and break it there.
    for (const auto rate : { 48000.0, 192000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << rate);
            VoiceRig rig (rate, blockSize);
            auto mostInABlock = 0u;

            const auto play = [&] (double seconds)
            {
                // One block for each step, so that the difference in the tick count belongs to a
                // single block and a costly one cannot hide in an average.
                for (int done = 0; done < (int) (seconds * rate); done += blockSize)
                {
                    const auto before = rig.voice().getOscillatorTicks();
                    rig.renderSamples (blockSize);
                    mostInABlock = std::max (mostInABlock, (unsigned) (rig.voice().getOscillatorTicks() - before));
                }
            };

            rig.noteOn (45);
            play (0.3);

            if (c.restSeconds > 0.0)
            {
                rig.noteOff (45);
                play (c.restSeconds);
                // Changed after the rest and just before the note-on, so that both fall to the
                // same block, which has to bring the oscillators back.
                c.change (rig);
                rig.noteOn (45);
                play (0.2);
            }
            else
            {
                c.change (rig);
                play (0.2);
            }

            EXPECT_LE (mostInABlock, mostTicks);
            // At least one oscillator ticks once a sample while the note sounds. A counter that
            // stood still would otherwise meet the upper bound.
            EXPECT_GE (mostInABlock, (unsigned) blockSize) << "the oscillators play";
        }
}
