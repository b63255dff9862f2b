#include "dsp/OutputStage.h"

#include <algorithm>
#include <cmath>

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

void OutputStage::softClip (float* samples, int numSamples) noexcept
{
    constexpr int lanes = 8;
    const auto whole = numSamples - numSamples % lanes;

    // Fixed groups of eight become vector code even at -O2.
    for (int i = 0; i < whole; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
            samples[i + lane] = softClip (samples[i + lane]);

    for (int i = whole; i < numSamples; ++i)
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
