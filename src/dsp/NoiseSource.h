#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The voice's noise: uniform white noise, or the same draws through a
// three-pole, three-zero filter that tilts them to a pink (-3 dB per octave)
// spectrum. Audio noise and the control path's modulation noise are
// consecutive draws from one generator.
class NoiseSource
{
public:
    NoiseSource();                                 // seeded randomly, different for each instance

    // Makes the sequence reproducible (tests and offline renders).
    void setSeed (juce::int64 seed);

    void prepare (double sampleRate);

    // Safe from any thread; the audio thread reads it per draw.
    void setWhite (bool white) noexcept;
    bool isWhite() const noexcept;

    // One draw, white or pink as set: one audio sample or one modulation value.
    float nextValue() noexcept;

    // Writes one draw per sample to every channel of the range.
    void render (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples) noexcept;

    // One step of the pink filter on a given value in [0, 1), mapped as a pink draw
    // is. Every pink draw goes through here; it also lets the filter be driven
    // with a known input.
    float processPink (double uniformValue) noexcept;

private:
    float draw (bool whiteNoise) noexcept;
    void computePinkCoefficients();

    static constexpr int pinkOrder = 3;

    juce::Random generator;
    std::array<double, pinkOrder> poles {};         // z-plane radii
    std::array<double, pinkOrder> zeros {};
    static constexpr std::array<double, pinkOrder> poleRatios { 0.098446902, 0.0837891, 1.0 };
    static constexpr std::array<double, pinkOrder> zeroRatios { 0.082277774, 0.097896557, 1.0 };
    double sampleRate = 44100.0;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;          // transposed direct form II
    std::atomic<bool> white { true };

    JUCE_DECLARE_NON_COPYABLE (NoiseSource)
};
