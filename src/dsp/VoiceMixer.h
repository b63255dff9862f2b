#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// Sums the voice's sources into its output buffer, where the external input
// already sits: each oscillator is first coloured by a fixed low and high shelf,
// then every source gets its own gain, ramped over 10 ms when it changes.
class VoiceMixer
{
public:
    static constexpr int numOscillators = 3;

    VoiceMixer();

    void prepare (double sampleRate);

    // Safe from any thread: the values are handed over through atomics and become
    // the smoothers' targets at the start of the next process() call.
    void setOscillatorGain (int oscillatorIndex, float gain) noexcept;
    void setOscillatorOn (int oscillatorIndex, bool on) noexcept;
    void setNoiseGain (float gain) noexcept;
    void setNoiseOn (bool on) noexcept;
    void setExternalInputGain (float gain) noexcept;

    // The output holds the external input on entry. The shelves and gains work on
    // channel 0 of each source in place; the sum covers numChannels channels.
    void process (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& osc1, juce::AudioBuffer<float>& osc2,
                  juce::AudioBuffer<float>& osc3, juce::AudioBuffer<float>& noise, int numChannels, int startSample,
                  int numSamples) noexcept;

    // Takes new settings and moves the gain ramps on as process() would, mixing nothing.
    void skip (int numSamples) noexcept;

    int getRampLengthInSamples() const noexcept { return rampLength; }

    // True while the source's gain rests at zero with no change waiting: its
    // samples cannot reach the sum, so process() skips it and it need not be
    // rendered (its buffer should then be cleared, in case a change arrives
    // before process() takes it up).
    bool isOscillatorSilent (int oscillatorIndex) const noexcept { return isSilent (oscillatorIndex); }
    bool isNoiseSilent() const noexcept { return isSilent (noiseSource); }

private:
    enum Source
    {
        oscillator1 = 0,
        oscillator2,
        oscillator3,
        noiseSource,
        externalInput,
        numSources
    };

    static constexpr int numSwitchedSources = 4;   // the three oscillators and the noise

    float targetFor (int source) const noexcept;
    bool isSilent (int source) const noexcept;
    bool isResting (int source) const noexcept; // at zero, not ramping
    void updateTargets() noexcept;

    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numSources> gains;
    double sampleRate = 44100.0;
    int rampLength = 0;
    std::array<std::atomic<float>, numSources> rawGains;
    std::array<std::atomic<bool>, numSwitchedSources> onFlags;

    // The framework's biquad, with a way to run two in series in one pass over
    // the samples: each keeps its own arithmetic, so the result has the same bits
    // as running one after the other.
    struct Shelf : juce::SingleThreadedIIRFilter
    {
        static void processInSeries (Shelf& first, Shelf& second, float* samples, int numSamples) noexcept;

        // processInSeries, then the source's gain, then into the sum (the sum
        // first scaled by its own gain), in one pass: each sample's products
        // and sums are the separate passes' own, so the bits are the same.
        // Steady gains only, both shelves with coefficients.
        static void processInSeriesIntoSum (Shelf& first, Shelf& second, float* samples, float gain,
                                            float* sum, float sumGain, int numSamples) noexcept;

    private:
        template <typename Emit>
        static void runInSeries (Shelf& first, Shelf& second, const float* samples, int numSamples, Emit&& emit) noexcept;

    public:
        bool hasCoefficients() const noexcept { return active; }


        // The same for several sources side by side, one vector lane each:
        // every source's pair of shelves in one pass, each lane with its own
        // coefficients, states and arithmetic, so the bits are the same.
        static void processSideBySide (Shelf* const* firsts, Shelf* const* seconds, float* const* samples,
                                       int numSources, int numSamples) noexcept;

    private:
        template <int count>
        static void processLanes (Shelf* const* firsts, Shelf* const* seconds, float* const* samples, int numSamples) noexcept;
    };

    // Coefficients change only in prepare(), while audio is stopped, so the
    // filters need no lock of their own.
    std::array<Shelf, numOscillators> lowShelves;
    std::array<Shelf, numOscillators> highShelves;

    JUCE_DECLARE_NON_COPYABLE (VoiceMixer)
};
