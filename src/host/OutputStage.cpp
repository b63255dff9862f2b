#include "host/OutputStage.h"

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

    ready = false;
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        static_cast<size_t> (channels), static_cast<size_t> (stages),
        juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
        true,  // maximum quality
        true); // integer latency, so the host can compensate exactly
    oversampler->initProcessing (static_cast<size_t> (spec.maximumBlockSize));
    oversampler->reset();
    ready = spec.maximumBlockSize > 0;
}

float OutputStage::softClip (float x) noexcept
{
    if (x < -1.0f)
        return -clipLevel;

    if (x > 1.0f)
        return clipLevel;

    return x - powf (x, 5.0f) / 5.0f;
}

void OutputStage::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    if (context.isBypassed || ! ready)
        return;

    auto& block = context.getOutputBlock();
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
    auto oversampled = oversampler->processSamplesUp (block);

    for (size_t channel = 0; channel < oversampled.getNumChannels(); ++channel)
    {
        auto* samples = oversampled.getChannelPointer (channel);
        for (size_t i = 0; i < oversampled.getNumSamples(); ++i)
            samples[i] = softClip (samples[i]);
    }

    oversampler->processSamplesDown (block);
}

float OutputStage::getLatencyInSamples() const noexcept
{
    return oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0f;
}

size_t OutputStage::getOversamplingRatio() const noexcept
{
    return oversampler != nullptr ? oversampler->getOversamplingFactor() : 1;
}
