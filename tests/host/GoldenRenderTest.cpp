// The sound, guarded: renders of fixed playing situations (patch, notes at
// fixed positions, seeded noise, a fixed input signal) compared with renders
// stored in tests/golden.
//
// Away from self-oscillation every sample must match within 1e-6. Close to it
// the filter amplifies rounding differences, so there the comparison is what a
// listener hears: the level of every 20 ms window within 0.05 dB and each
// note's strongest partial within 0.1 cent.
//
// TAVRIX_REGENERATE_GOLDEN=1 writes the stored renders anew instead of comparing
// (after a deliberate change of the sound). TAVRIX_GOLDEN_DUMP=DIR also writes
// every render as raw 32-bit floats, to compare two builds bit for bit.
#include "tools/scenarios/RenderScenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <ostream>
#include <utility>

namespace
{
constexpr double renderSeconds = 0.75;
constexpr double sampleRates[] { 44100.0, 96000.0 };
constexpr int storedBlockSize = 256;
constexpr int oddBlockSize = 100; // a second render, to show the sound does not depend on the block size

constexpr float sampleTolerance = 1.0e-6f;
constexpr double windowSeconds = 0.020;
constexpr double levelToleranceDb = 0.05;
constexpr double levelFloor = 1.0e-5; // -100 dBFS: quieter windows count as silence
constexpr double pitchToleranceCents = 0.1;

// The stored renders keep samples in steps of 2^-24 (well inside the
// tolerance), as differences from the sample before, gzipped: most of them
// need a byte or two.
constexpr double quantum = 1.0 / 16777216.0;

// Phrases with rests are rendered whole; the others for renderSeconds.
bool hasLongRests (const RenderScenario& scenario)
{
    return scenario.phrase == RenderScenario::Phrase::rests || scenario.phrase == RenderScenario::Phrase::staccato;
}

double secondsToRender (const RenderScenario& scenario)
{
    return hasLongRests (scenario) ? scenario.phraseSeconds() : renderSeconds;
}

// Where the filter rings by itself; compared by ear, not by sample.
bool isNearSelfOscillation (const juce::String& name)
{
    return name == "heavy" || name == "resonant";
}

// Noise drawn as a modulation source alternates with the audio noise once per
// render call (the modulation values of the whole call first), so its
// sequence follows the block size.
bool dependsOnBlockSize (const RenderScenario& scenario)
{
    return juce::String (scenario.name) == "modulation-osc3-noise";
}

juce::File goldenDirectory()
{
    return juce::File (TAVRIX_GOLDEN_DIR);
}

juce::File goldenFile (const juce::String& name, double rate)
{
    return goldenDirectory().getChildFile (name + "-" + juce::String ((int) rate) + ".q24.gz");
}

std::vector<float> render (const RenderScenario& scenario, double rate, int blockSize)
{
    VornAudioProcessor processor;
    ScenarioPlayer player (processor, scenario, rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    const auto total = (int) std::lround (secondsToRender (scenario) * rate);
    std::vector<float> samples;
    samples.reserve ((size_t) total);

    for (int done = 0; done < total; done += blockSize)
    {
        const auto count = std::min (blockSize, total - done);
        buffer.setSize (2, count, false, false, true);
        player.renderNextBlock (buffer);
        samples.insert (samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + count);
    }

    return samples;
}

bool write (const juce::File& file, const std::vector<float>& samples)
{
    juce::MemoryOutputStream raw;
    juce::int32 previous = 0;

    for (auto x : samples)
    {
        const auto q = (juce::int32) std::llround ((double) x / quantum);
        raw.writeInt (q - previous);
        previous = q;
    }

    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream gzip (packed, 9);
        gzip.write (raw.getData(), raw.getDataSize());
    }

    return file.replaceWithData (packed.getData(), packed.getDataSize());
}

std::vector<float> read (const juce::File& file)
{
    juce::FileInputStream in (file);
    std::vector<float> samples;

    if (! in.openedOk())
        return samples;

    juce::GZIPDecompressorInputStream gzip (in);
    juce::MemoryBlock raw;
    gzip.readIntoMemoryBlock (raw);
    juce::MemoryInputStream deltas (raw, false);
    juce::int32 value = 0;

    while (deltas.getNumBytesRemaining() >= 4)
    {
        value += deltas.readInt();
        samples.push_back ((float) (value * quantum));
    }

    return samples;
}

double levelDb (const std::vector<float>& x, size_t start, size_t length)
{
    double sum = 0.0;
    for (auto i = start; i < start + length; ++i)
        sum += (double) x[i] * x[i];
    return 20.0 * std::log10 (std::sqrt (sum / (double) length) + levelFloor);
}

// One note's stretch of a render, Hann-windowed.
std::vector<double> windowed (const std::vector<float>& x, size_t start, size_t length)
{
    std::vector<double> segment (length);
    for (size_t i = 0; i < length; ++i)
        segment[i] = (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) length)) * x[start + i];
    return segment;
}

// Magnitude of a segment's spectrum at one frequency (cycles per sample).
double magnitudeAt (const std::vector<double>& segment, double frequency)
{
    const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency);
    std::complex<double> sum, rotor (1.0, 0.0);

    for (auto value : segment)
    {
        sum += value * rotor;
        rotor *= step;
    }

    return std::abs (sum);
}

// The frequency of the strongest partial between low and high, by golden-section search.
double peakBetween (const std::vector<double>& segment, double low, double high)
{
    const auto ratio = (std::sqrt (5.0) - 1.0) / 2.0;
    auto a = low, b = high;

    while (b - a > 1.0e-9)
    {
        const auto c = b - ratio * (b - a), d = a + ratio * (b - a);
        if (magnitudeAt (segment, c) > magnitudeAt (segment, d))
            b = d;
        else
            a = c;
    }

    return 0.5 * (a + b);
}

// The strongest partial: the largest bin of a coarse scan, then refined.
double strongestPartial (const std::vector<double>& segment)
{
    const auto length = (double) segment.size();
    size_t best = 1;
    double bestMagnitude = 0.0;

    for (size_t bin = 1; bin < segment.size() / 2; ++bin)
    {
        const auto m = magnitudeAt (segment, (double) bin / length);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = bin;
        }
    }

    return peakBetween (segment, ((double) best - 1.0) / length, ((double) best + 1.0) / length);
}

struct GoldenCase
{
    RenderScenario scenario;
    double rate;
};

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    for (const auto& scenario : RenderScenario::goldenSet())
        for (auto rate : sampleRates)
            cases.push_back ({ scenario, rate });
    return cases;
}

void PrintTo (const GoldenCase& c, std::ostream* os)
{
    *os << c.scenario.name << " at " << c.rate << " Hz";
}

class GoldenRender : public ::testing::TestWithParam<GoldenCase>
{
};

void expectSameSamples (const std::vector<float>& stored, const std::vector<float>& now, const std::string& what)
{
    size_t worst = 0;
    for (size_t i = 0; i < now.size(); ++i)
        if (std::abs (now[i] - stored[i]) > std::abs (now[worst] - stored[worst]))
            worst = i;

    EXPECT_LE (std::abs (now[worst] - stored[worst]), sampleTolerance)
        << what << ": sample " << worst << " is " << now[worst] << ", stored " << stored[worst];
}

void expectSameToTheEar (const std::vector<float>& stored, const std::vector<float>& now, double rate, const std::string& what)
{
    const auto window = (size_t) std::lround (windowSeconds * rate);

    for (size_t start = 0; start + window <= now.size(); start += window)
        EXPECT_NEAR (levelDb (now, start, window), levelDb (stored, start, window), levelToleranceDb)
            << what << ": level of the window at " << (double) start / rate << " s";

    // Every note of the short phrase lasts 100 ms; its first 20 ms are the attack.
    const auto noteLength = (size_t) std::lround (0.1 * rate);
    const auto attack = (size_t) std::lround (0.02 * rate);

    for (size_t note = 0; note < 5; ++note)
    {
        const auto start = note * noteLength + attack;
        const auto length = noteLength - attack;
        const auto storedPeak = strongestPartial (windowed (stored, start, length));

        // The same partial in the new render, searched for within a bin of it.
        const auto bin = 1.0 / (double) length;
        const auto nowPeak = peakBetween (windowed (now, start, length), storedPeak - bin, storedPeak + bin);
        EXPECT_NEAR (1200.0 * std::log2 (nowPeak / storedPeak), 0.0, pitchToleranceCents)
            << what << ": strongest partial of note " << note << " at " << storedPeak * rate << " Hz";
    }
}
} // namespace

TEST_P (GoldenRender, SoundsAsStored)
{
    const auto& [scenario, rate] = GetParam();
    const auto file = goldenFile (scenario.name, rate);
    const auto now = render (scenario, rate, storedBlockSize);

    if (const auto* dump = std::getenv ("TAVRIX_GOLDEN_DUMP"))
        juce::File (dump).getChildFile (file.getFileNameWithoutExtension() + ".f32")
            .replaceWithData (now.data(), now.size() * sizeof (float));

    if (std::getenv ("TAVRIX_REGENERATE_GOLDEN") != nullptr)
    {
        ASSERT_TRUE (write (file, now)) << file.getFullPathName();
        return;
    }

    const auto stored = read (file);
    ASSERT_EQ (stored.size(), now.size()) << "missing or short: " << file.getFullPathName();

    std::vector<std::pair<int, std::vector<float>>> renders { { storedBlockSize, now } };

    if (! dependsOnBlockSize (scenario))
        renders.emplace_back (oddBlockSize, render (scenario, rate, oddBlockSize));

    for (const auto& [blockSize, samples] : renders)
    {
        const auto what = "block " + std::to_string (blockSize);

        if (isNearSelfOscillation (scenario.name))
            expectSameToTheEar (stored, samples, rate, what);
        else
            expectSameSamples (stored, samples, what);
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, GoldenRender, ::testing::ValuesIn (goldenCases()),
                          [] (const ::testing::TestParamInfo<GoldenCase>& param)
                          {
                              return juce::String (param.param.scenario.name).replaceCharacter ('-', '_').toStdString()
                                   + "_" + std::to_string ((int) param.param.rate);
                          });
