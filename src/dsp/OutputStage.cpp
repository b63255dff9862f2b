#include "dsp/OutputStage.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace
{
// Far beyond any factor that still maps to a supported number of stages; keeps
// the conversion to int defined for absurd or zero rates.
constexpr double largestFactor = 1024.0;
} // namespace

int OutputStage::factorForSampleRate (double sampleRate) noexcept
{
    // Rounded ties-to-even: the default floating-point rounding mode.
    const auto ratio = sampleRate > 0.0 ? targetRateHz / sampleRate : largestFactor;
    return static_cast<int> (std::nearbyint (std::clamp (ratio, 1.0, largestFactor)));
}

int OutputStage::stagesForSampleRate (double sampleRate) noexcept
{
    // A factor that is not a power of two takes the next lower one; rates below
    // about 6 kHz would need more stages than the oversampler has.
    const auto factor = factorForSampleRate (sampleRate);
    return std::min (maximumStages, static_cast<int> (std::log2 (static_cast<double> (factor))));
}

void OutputStage::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;

    oversamplingFactor = factorForSampleRate (spec.sampleRate);
    const auto stages = stagesForSampleRate (spec.sampleRate);
    const auto channels = std::max<juce::uint32> (1, spec.numChannels);

    // Half-band equiripple FIR stages at maximum quality, with a whole-sample
    // latency, so the host can compensate exactly.
    ready = false;
    oversamplers.assign (channels, {});
    for (auto& oversampler : oversamplers)
        oversampler.prepare (stages, static_cast<int> (spec.maximumBlockSize));
    ready = spec.maximumBlockSize > 0;
}

float OutputStage::softClip (float x) noexcept
{
    // Clamped first, so the same arithmetic gives the flat parts: 1 - 1/5 is
    // exactly 0.8 in single precision. No branches, so loops of it vectorise.
    const auto c = std::clamp (x, -1.0f, 1.0f);
    const auto c2 = c * c;
    return c - c * c2 * c2 / 5.0f;
}

namespace
{
#if defined(__x86_64__) || defined(__i386__)
// The clipper four or eight samples at a time, with the scalar version's
// operations in its order, so the same bits: max (-1, x) and min (1, c) keep
// a NaN as std::clamp does, then c - ((c * c2) * c2) / 5.
int softClipSse2 (float* samples, int numSamples) noexcept
{
    const auto lowest = _mm_set1_ps (-1.0f), highest = _mm_set1_ps (1.0f), five = _mm_set1_ps (5.0f);
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto c = _mm_min_ps (highest, _mm_max_ps (lowest, _mm_loadu_ps (samples + i)));
        const auto c2 = _mm_mul_ps (c, c);
        _mm_storeu_ps (samples + i, _mm_sub_ps (c, _mm_div_ps (_mm_mul_ps (_mm_mul_ps (c, c2), c2), five)));
    }

    return i;
}

[[gnu::target ("avx")]] int softClipAvx (float* samples, int numSamples) noexcept
{
    const auto lowest = _mm256_set1_ps (-1.0f), highest = _mm256_set1_ps (1.0f), five = _mm256_set1_ps (5.0f);
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
    {
        const auto c = _mm256_min_ps (highest, _mm256_max_ps (lowest, _mm256_loadu_ps (samples + i)));
        const auto c2 = _mm256_mul_ps (c, c);
        _mm256_storeu_ps (samples + i, _mm256_sub_ps (c, _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (c, c2), c2), five)));
    }

    _mm256_zeroupper();
    return i;
}

const bool processorHasAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
#endif
} // namespace

void OutputStage::softClip (float* samples, int numSamples) noexcept
{
    softClip (samples, numSamples, true);
}

void OutputStage::softClip (float* samples, int numSamples, bool wideVectors) noexcept
{
    auto done = 0;

#if defined(__x86_64__) || defined(__i386__)
    done = wideVectors && processorHasAvx ? softClipAvx (samples, numSamples) : softClipSse2 (samples, numSamples);
#else
    juce::ignoreUnused (wideVectors);
#endif

    for (int i = done; i < numSamples; ++i)
        samples[i] = softClip (samples[i]);
}

bool OutputStage::isSilent (const float* samples, int numSamples) noexcept
{
    return std::all_of (samples, samples + numSamples, [] (float x) { return x == 0.0f; });
}

void OutputStage::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    if (context.isBypassed)
        return;

    auto& block = context.getOutputBlock();

    // Without a prepared block size (no prepare yet, or a host that prepared
    // for blocks of nothing) there is nothing to oversample with: the clipper
    // still holds the level, at the host's rate.
    if (! ready)
    {
        for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
            softClip (block.getChannelPointer (channel), static_cast<int> (block.getNumSamples()));

        return;
    }

    const auto channels = std::min (block.getNumChannels(), static_cast<size_t> (spec.numChannels));
    const auto maximumChunk = static_cast<size_t> (spec.maximumBlockSize);
    const auto numSamples = block.getNumSamples();

    if (channels == 0)
        return;

    for (size_t start = 0; start < numSamples; start += maximumChunk)
        processChunk (block.getSubsetChannelBlock (0, channels)
                          .getSubBlock (start, std::min (maximumChunk, numSamples - start)));
}

void OutputStage::processChunk (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numSamples = static_cast<int> (block.getNumSamples());

    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto& oversampler = oversamplers[channel];
        auto* samples = block.getChannelPointer (channel);

        // Silence into a drained oversampler comes out as the same silence.
        if (oversampler.isDrained() && isSilent (samples, numSamples))
            continue;
        auto* oversampled = oversampler.processSamplesUp (samples, numSamples);
        softClip (oversampled, numSamples * oversampler.getOversamplingFactor());

        oversampler.processSamplesDown (samples, numSamples);
    }
}

float OutputStage::getLatencyInSamples() const noexcept
{
    return oversamplers.empty() ? 0.0f : oversamplers.front().getLatencyInSamples();
}

size_t OutputStage::getOversamplingRatio() const noexcept
{
    return oversamplers.empty() ? 1 : static_cast<size_t> (oversamplers.front().getOversamplingFactor());
}
