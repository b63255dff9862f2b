#pragma once

#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The last stage before the outputs: a gentle polynomial saturator, run at
// about 192 kHz so the harmonics it adds fold back as little as possible.
class OutputStage
{
public:
    OutputStage() = default;

    // Builds new oversamplers for these settings; the only place that allocates.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clips the block in place; blocks longer than the prepared size are taken
    // in pieces. Unprepared, or prepared for blocks of no samples, it clips at
    // the host's rate.
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    // The polynomial soft clipper x - x^5 / 5, flat at +-0.8 beyond +-1, where
    // curve and slope meet without a kink.
    static float softClip (float x) noexcept;
    static void softClip (float* samples, int numSamples) noexcept;

    // The same with 256-bit AVX vectors allowed (where the processor has them)
    // or kept to SSE2; softClip (samples, numSamples) allows them.
    static void softClip (float* samples, int numSamples, bool wideVectors) noexcept;

    // The oversampler's own latency in host samples, fractional compensation
    // included; 0 before the first prepare.
    float getLatencyInSamples() const noexcept;

    // Host rate multiple the clipper runs at (1, 2, 4, 8 or 16).
    size_t getOversamplingRatio() const noexcept;

    // 192 kHz over the host rate, rounded, at least 1.
    static int factorForSampleRate (double sampleRate) noexcept;

    // How many 2x stages a host rate needs to get near 192 kHz.
    static int stagesForSampleRate (double sampleRate) noexcept;

    const juce::dsp::ProcessSpec& getSpec() const noexcept { return spec; }

    // The oversampler supports at most this many 2x stages.
    static constexpr int maximumStages = HalfBandOversampler::maximumStages;
    static constexpr double targetRateHz = 192000.0;
    static constexpr float clipLevel = 0.8f;

private:
    void processChunk (juce::dsp::AudioBlock<float> block) noexcept;
    static bool isSilent (const float* samples, int numSamples) noexcept;

    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };
    std::vector<HalfBandOversampler> oversamplers; // one per channel
    int oversamplingFactor = 1;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputStage)
};
