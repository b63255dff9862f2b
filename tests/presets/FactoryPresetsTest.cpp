// Every factory preset, as the build made it from its source, loaded into the
// processor and played: a short phrase for the sound of each, single held
// notes for its tuning and its level.

#include "dsp/OutputStage.h"
#include "voice/VoiceRig.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

//==============================================================================
// What each source says about its sound, in the comment lines the panel's
// preset menu reads too: "# Kind: K", and for a sound without a key to check,
// "# Pitch: unpitched" or "# Pitch: inharmonic" with the reason on the next line.
const juce::StringArray kinds { "bass", "lead", "keys", "pad", "effects", "drums" };
const juce::StringArray pitchMarkers { "unpitched", "inharmonic" };

struct PresetSource
{
    juce::File file;
    juce::String name, kind, pitch, pitchReason;
    juce::StringArray problems;

    bool isPitched() const { return pitch.isEmpty(); }
    bool isDrum() const { return kind == "drums"; }
    juce::File stateFile() const { return juce::File (TAVRIX_FACTORY_PRESETS_DIR).getChildFile (name + ".xml"); }
};

juce::String markerValue (const juce::String& comment, const char* key)
{
    return comment.startsWith (key) ? comment.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();
}

PresetSource readSource (const juce::File& file)
{
    PresetSource preset;
    preset.file = file;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();

        if (! line.startsWith ("#"))
        {
            const auto setting = line.upToFirstOccurrenceOf ("#", false, false);
            if (setting.upToFirstOccurrenceOf ("=", false, false).trim() == "name")
                preset.name = setting.fromFirstOccurrenceOf ("=", false, false).trim();
            continue;
        }

        const auto comment = line.substring (1).trim();

        if (const auto kind = markerValue (comment, "Kind:"); kind.isNotEmpty())
        {
            if (preset.kind.isNotEmpty())
                preset.problems.add ("a second Kind line");
            preset.kind = kind;
        }
        else if (const auto pitch = markerValue (comment, "Pitch:"); pitch.isNotEmpty())
        {
            if (preset.pitch.isNotEmpty())
                preset.problems.add ("a second Pitch line");
            preset.pitch = pitch;

            const auto next = lines[i + 1].trim();
            if (next.startsWith ("#") && ! next.contains ("Kind:"))
                preset.pitchReason = next.substring (1).trim();
        }
    }

    return preset;
}

std::vector<PresetSource> readSources()
{
    std::vector<PresetSource> sources;
    for (const auto& file : juce::File (TAVRIX_PRESET_SOURCES_DIR).findChildFiles (juce::File::findFiles, false, "*.preset"))
        sources.push_back (readSource (file));
    std::sort (sources.begin(), sources.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
    return sources;
}

juce::MemoryBlock loadState (const PresetSource& preset)
{
    juce::MemoryBlock state;
    EXPECT_TRUE (preset.stateFile().loadFileAsData (state)) << preset.name;
    return state;
}

//==============================================================================
std::vector<float> playPhrase (const juce::MemoryBlock& preset)
{
    VoiceRig rig (rate, blockSize);
    rig.processor.setStateInformation (preset.getData(), (int) preset.getSize());

    std::vector<float> out;
    const auto play = [&] (double seconds)
    {
        const auto part = rig.render (seconds);
        out.insert (out.end(), part.begin(), part.end());
    };

    rig.noteOn (48);
    play (0.4);
    rig.noteOff (48);
    play (0.1);
    rig.noteOn (55);
    play (0.3);
    rig.noteOn (60, 70); // legato, softer
    play (0.5);
    rig.noteOff (60);
    rig.noteOff (55);
    play (0.8);
    return out;
}

// One note held from a fresh instance; an empty state plays the default patch.
constexpr int noteVelocity = 100;

std::vector<float> playHeldNote (const juce::MemoryBlock& preset, int note, double seconds)
{
    VoiceRig rig (rate, blockSize);
    if (preset.getSize() > 0)
        rig.processor.setStateInformation (preset.getData(), (int) preset.getSize());

    rig.noteOn (note, noteVelocity);
    auto out = rig.render (seconds);
    out.resize ((size_t) std::lround (seconds * rate));
    return out;
}

//==============================================================================
// What a listener would tell apart: loudness per band and per 43 ms frame, in dB.
std::vector<float> bandLevels (const std::vector<float>& signal)
{
    constexpr int order = 11, size = 1 << order, bands = 24;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann);
    std::vector<float> levels;

    for (size_t start = 0; start + size <= signal.size(); start += size)
    {
        std::vector<float> frame (2 * size, 0.0f);
        std::copy_n (signal.begin() + (long) start, size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data());

        for (int band = 0; band < bands; ++band)
        {
            // Log-spaced bands from 40 Hz to 16 kHz.
            const auto lo = 40.0 * std::pow (400.0, band / (double) bands);
            const auto hi = 40.0 * std::pow (400.0, (band + 1) / (double) bands);
            double energy = 0.0;
            for (auto bin = (int) (lo * size / rate); bin <= (int) (hi * size / rate); ++bin)
                energy += (double) frame[(size_t) bin] * frame[(size_t) bin];
            levels.push_back ((float) juce::jmax (-100.0, 10.0 * std::log10 (energy + 1.0e-12)));
        }
    }

    return levels;
}

float meanDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs (a[i] - b[i]);
    return (float) (sum / (double) a.size());
}

//==============================================================================
// The pitch of a held note. Each frame's period is the shortest lag at which
// the frame nearly repeats itself: where its correlation with itself a lag
// later (normalised by both parts' energies, so a decaying note repeats too)
// comes close to the best it reaches, refined between lags by a parabola. The
// note's pitch is the median over the frames that are loud and periodic, so an
// attack, a sweep into the note or a decayed tail does not decide it.
constexpr double lowestOctaveBelowKey = 4.5;  // finds a 32' oscillator under the key
constexpr double highestOctaveAboveKey = 8.0; // and a 2' one above it
constexpr double frameSeconds = 0.05;         // compared, besides the longest period searched
constexpr double pitchFromSeconds = 0.2;      // after a glide or a sweep into the note
constexpr double periodicUnlikeness = 0.2;    // at most this far from a perfect repeat
constexpr double periodMargin = 0.05;         // the period's dip may be this much shallower than the deepest
constexpr double loudFrameRangeDb = 12.0;     // frames this far below the loudest count
constexpr double pitchNoteSeconds = 1.2;

// The period in samples, 0 when the frame does not repeat.
double framePeriod (const float* x, int length, int minLag, int maxLag)
{
    const auto window = length - maxLag;
    const auto order = juce::roundToInt (std::ceil (std::log2 ((double) length)));
    const auto size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);

    // sum of x[j] x[j + lag] over the first window samples, for every lag at once
    std::vector<std::complex<float>> head (size), whole (size), headSpectrum (size), wholeSpectrum (size);
    std::copy_n (x, window, head.begin());
    std::copy_n (x, length, whole.begin());
    fft.perform (head.data(), headSpectrum.data(), false);
    fft.perform (whole.data(), wholeSpectrum.data(), false);
    for (size_t i = 0; i < size; ++i)
        headSpectrum[i] = std::conj (headSpectrum[i]) * wholeSpectrum[i];
    std::vector<std::complex<float>> products (size);
    fft.perform (headSpectrum.data(), products.data(), true);

    std::vector<double> energyBefore ((size_t) length + 1, 0.0);
    for (int i = 0; i < length; ++i)
        energyBefore[(size_t) i + 1] = energyBefore[(size_t) i] + (double) x[i] * x[i];

    // 0 where the window repeats a lag later, whatever the loudness contour does meanwhile
    std::vector<double> unlikeness ((size_t) maxLag + 2, 1.0);
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        const auto energies = energyBefore[(size_t) window] * (energyBefore[(size_t) (lag + window)] - energyBefore[(size_t) lag]);
        if (energies > 0.0)
            unlikeness[(size_t) lag] = 1.0 - products[(size_t) lag].real() / std::sqrt (energies);
    }

    // The deepest dip marks the period or a multiple of it; the first dip nearly
    // as deep is the period itself. A strong resonance on one harmonic dips
    // early as well, but far less deep than the whole waveform repeating.
    auto deepest = minLag;
    for (auto lag = minLag; lag <= maxLag; ++lag)
        if (unlikeness[(size_t) lag] < unlikeness[(size_t) deepest])
            deepest = lag;

    if (unlikeness[(size_t) deepest] >= periodicUnlikeness)
        return 0.0;

    auto best = deepest;
    for (auto lag = minLag + 1; lag < deepest; ++lag)
    {
        const auto here = unlikeness[(size_t) lag];
        if (here < unlikeness[(size_t) deepest] + periodMargin
            && here <= unlikeness[(size_t) lag - 1] && here <= unlikeness[(size_t) lag + 1])
        {
            best = lag;
            break;
        }
    }

    if (best <= minLag || best >= maxLag)
        return 0.0;

    const auto a = unlikeness[(size_t) best - 1], b = unlikeness[(size_t) best], c = unlikeness[(size_t) best + 1];
    const auto curvature = a - 2.0 * b + c;
    return best + (curvature > 0.0 ? 0.5 * (a - c) / curvature : 0.0);
}

// The median pitch of the note's loud, periodic frames in Hz; 0 if it has none.
double notePitch (const std::vector<float>& note, double keyHz)
{
    const auto minLag = (int) std::floor (rate / (keyHz * highestOctaveAboveKey));
    const auto maxLag = (int) std::ceil (rate * lowestOctaveBelowKey / keyHz);
    const auto length = maxLag + (int) (frameSeconds * rate);
    const auto hop = length / 4;

    struct Frame { double level, hz; };
    std::vector<Frame> frames;
    for (auto start = (size_t) (pitchFromSeconds * rate); start + (size_t) length <= note.size(); start += (size_t) hop)
    {
        const auto period = framePeriod (note.data() + start, length, minLag, maxLag);
        frames.push_back ({ rms (note, start, start + (size_t) length), period > 0.0 ? rate / period : 0.0 });
    }

    double loudest = 0.0;
    for (const auto& frame : frames)
        loudest = juce::jmax (loudest, frame.level);

    std::vector<double> pitches;
    for (const auto& frame : frames)
        if (frame.hz > 0.0 && frame.level >= loudest * juce::Decibels::decibelsToGain (-loudFrameRangeDb))
            pitches.push_back (frame.hz);

    if (pitches.empty())
        return 0.0;

    std::nth_element (pitches.begin(), pitches.begin() + (long) pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

double midiNoteHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// Cents from the key to the nearest octave of it, so 16' and 4' are in tune too.
double centsFromKeyOrOctave (double hz, int note)
{
    const auto cents = 1200.0 * std::log2 (hz / midiNoteHz (note));
    return cents - 1200.0 * std::round (cents / 1200.0);
}

//==============================================================================
// The loudest half second of a two-second note, in dB below a full-scale square.
constexpr int levelNote = 60;
constexpr double levelNoteSeconds = 2.0;
constexpr double levelWindowSeconds = 0.5;
constexpr double levelHopSeconds = 0.01;

double loudestLevelDb (const std::vector<float>& note)
{
    const auto window = (size_t) (levelWindowSeconds * rate);
    const auto hop = (size_t) (levelHopSeconds * rate);
    double loudest = 0.0;
    for (size_t start = 0; start + window <= note.size(); start += hop)
        loudest = juce::jmax (loudest, rms (note, start, start + window));
    return juce::Decibels::gainToDecibels (loudest, -200.0);
}

//==============================================================================
TEST (FactoryPresets, EachLoadsAndPlaysAudiblyWithinTheClipperAndSoundsOfItsOwn)
{
    const auto files = juce::File (TAVRIX_FACTORY_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.xml");
    ASSERT_EQ (files.size(), TAVRIX_FACTORY_PRESET_COUNT);
    ASSERT_GE (files.size(), 16);

    std::map<juce::String, std::vector<float>> heard;

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        juce::MemoryBlock preset;
        ASSERT_TRUE (file.loadFileAsData (preset)) << name;
        ASSERT_NE (VornAudioProcessor::parseStateBlock (preset.getData(), (int) preset.getSize()), nullptr) << name;

        const auto out = playPhrase (preset);
        float peak = 0.0f;
        double energy = 0.0;
        for (auto s : out)
        {
            ASSERT_TRUE (std::isfinite (s)) << name;
            peak = juce::jmax (peak, std::abs (s));
            energy += (double) s * s;
        }

        const auto rms = std::sqrt (energy / (double) out.size());
        EXPECT_LE (peak, OutputStage::clipLevel + 1.0e-4f) << name;
        EXPECT_GT (rms, 0.003) << name << " is barely audible";

        heard[name] = bandLevels (out);
    }

    for (auto a = heard.begin(); a != heard.end(); ++a)
        for (auto b = std::next (a); b != heard.end(); ++b)
            EXPECT_GT (meanDifference (a->second, b->second), 3.0f) << a->first << " sounds like " << b->first;
}

TEST (FactoryPresets, EachSourceSaysItsKindAndWhyItHasNoKeyIfSo)
{
    const auto sources = readSources();
    ASSERT_EQ ((int) sources.size(), TAVRIX_FACTORY_PRESET_COUNT);

    for (const auto& preset : sources)
    {
        const auto file = preset.file.getFileName();
        EXPECT_TRUE (preset.problems.isEmpty()) << file << ": " << preset.problems.joinIntoString (", ");
        EXPECT_TRUE (preset.stateFile().existsAsFile()) << file << ": no state built for \"" << preset.name << "\"";
        EXPECT_TRUE (kinds.contains (preset.kind)) << file << ": \"# Kind: " << preset.kind << "\" is none of " << kinds.joinIntoString (", ");

        if (! preset.isPitched())
        {
            EXPECT_TRUE (pitchMarkers.contains (preset.pitch)) << file << ": \"# Pitch: " << preset.pitch << "\"";
            EXPECT_TRUE (preset.pitchReason.isNotEmpty()) << file << ": says it is " << preset.pitch << " but not why";
        }
    }
}

// The pitch measure on made-up notes of known period: were it fooled, an
// out-of-tune preset would pass.
constexpr double measureToleranceCents = 2.0;

TEST (FactoryPresets, PitchMeasureFindsThePeriodUnderAResonanceABassAndADecay)
{
    using Wave = std::function<double (double seconds)>;
    const auto sine = [] (double hz) { return [hz] (double t) { return std::sin (juce::MathConstants<double>::twoPi * hz * t); }; };
    const auto saw = [] (double hz)
    {
        return [hz] (double t)
        {
            double sum = 0.0;
            for (int harmonic = 1; harmonic <= 20; ++harmonic)
                sum += std::sin (juce::MathConstants<double>::twoPi * harmonic * hz * t) / harmonic;
            return 0.5 * sum;
        };
    };
    juce::Random random (1);

    const struct
    {
        const char* what;
        int note;
        Wave wave;
        double periodHz; // 0: none
    } cases[] = {
        { "a saw over a sine two octaves down", 36,
          [=] (double t) { return 0.5 * saw (65.406) (t) + 0.3 * sine (16.352) (t); }, 16.352 },
        { "a saw with a resonance on its 12th harmonic, twice as strong as its fundamental", 48,
          [=] (double t) { return saw (130.81) (t) + sine (12 * 130.81) (t); }, 130.81 },
        { "a sine fading to nothing like a drum's tail", 36,
          [=] (double t) { return juce::jmax (0.0, 1.0 - t / 0.4) * sine (32.703) (t); }, 32.703 },
        { "a sine 450 cents above the key", 60, sine (261.63 * std::pow (2.0, 450.0 / 1200.0)), 261.63 * std::pow (2.0, 450.0 / 1200.0) },
        { "white noise", 60, [&] (double) { return random.nextDouble() - 0.5; }, 0.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> note ((size_t) (pitchNoteSeconds * rate));
        for (size_t i = 0; i < note.size(); ++i)
            note[i] = (float) (0.25 * c.wave ((double) i / rate));

        const auto hz = notePitch (note, midiNoteHz (c.note));
        if (c.periodHz == 0.0)
            EXPECT_EQ (hz, 0.0) << c.what;
        else
            EXPECT_NEAR (1200.0 * std::log2 (hz / c.periodHz), 0.0, measureToleranceCents) << c.what << ": " << hz << " Hz";
    }
}

// A 32' oscillator under a low key is felt rather than heard, so the lowest
// note a bass is played on must still have a fundamental a speaker gives out.
constexpr double pitchToleranceCents = 10.0;
constexpr int lowestKey = 36;
constexpr double lowestFundamentalHz = 30.0;

TEST (FactoryPresets, EachPitchedOneSoundsItsKeyFromC2ToC5)
{
    const auto sources = readSources();
    ASSERT_FALSE (sources.empty());

    for (const auto& preset : sources)
    {
        if (! preset.isPitched())
            continue;

        const auto state = loadState (preset);

        for (const auto note : { lowestKey, 48, 60, 72 })
        {
            const auto hz = notePitch (playHeldNote (state, note, pitchNoteSeconds), midiNoteHz (note));
            SCOPED_TRACE (preset.name + " on MIDI note " + juce::String (note) + ": " + juce::String (hz, 2) + " Hz");
            ASSERT_GT (hz, 0.0) << "no steady pitch";

            EXPECT_NEAR (centsFromKeyOrOctave (hz, note), 0.0, pitchToleranceCents);
            if (note == lowestKey)
            {
                EXPECT_GE (hz, lowestFundamentalHz);
            }
        }
    }
}

// Switching presets should not need a hand on the volume: the loudest half
// second of a held C4 stays near the default patch's, drums within a wider band.
constexpr double levelToleranceDb = 3.0;
constexpr double drumLevelToleranceDb = 6.0;

TEST (FactoryPresets, EachIsAboutAsLoudAsTheDefaultPatchOnC4)
{
    const auto reference = loudestLevelDb (playHeldNote ({}, levelNote, levelNoteSeconds));
    ASSERT_GT (reference, -40.0);

    for (const auto& preset : readSources())
    {
        const auto level = loudestLevelDb (playHeldNote (loadState (preset), levelNote, levelNoteSeconds));
        EXPECT_NEAR (level, reference, preset.isDrum() ? drumLevelToleranceDb : levelToleranceDb)
            << preset.name << " (" << preset.kind << ")";
    }
}
} // namespace

