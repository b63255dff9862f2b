#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Mono oversampling by 2, 4, 8 or 16 through cascaded half-band FIR stages,
// computing what the framework's equiripple FIR oversampler computes (the same
// coefficients, sums in the same order, the same fractional-delay allpass for
// a whole-sample latency) at a fraction of the cost: the histories are kept as
// plain arrays instead of being shifted every sample, and 32 neighbouring
// outputs are summed side by side, which the compiler turns into vector code.
class HalfBandOversampler
{
public:
    static constexpr int maximumStages = 4;

    // Designs the stages and sizes every buffer; the only place that allocates.
    // Zero stages pass the signal through.
    void prepare (int numStages, int maximumBlockSize);

    void reset() noexcept;

    // Upsamples numSamples host samples into the oversampled buffer and returns
    // it: numSamples times the ratio samples, to be processed in place.
    float* processSamplesUp (const float* input, int numSamples) noexcept;

    // Downsamples the oversampled buffer back into numSamples host samples.
    void processSamplesDown (float* output, int numSamples) noexcept;

    // The convolutions use 256-bit AVX vectors where the processor has them (same
    // sums in the same order, so the same bits); false keeps them to SSE2.
    void allowWideVectors (bool allowed) noexcept;
    bool usesWideVectors() const noexcept { return wideVectors; }

    int getOversamplingFactor() const noexcept { return 1 << (int) stages.size(); }

    // True once enough silence has gone in that every history and the allpass
    // hold zeros: silence in now gives exact silence out, with nothing to compute.
    bool isDrained() const noexcept { return silentInputs >= memoryLength && allpassState == 0.0f; }

    // The framework's figure: the stages' group delays plus the allpass delay
    // that rounds them to a whole number of host samples.
    float getLatencyInSamples() const noexcept { return latency; }

    // Outputs summed side by side (four 256-bit or eight 128-bit vectors, each
    // tap's pair loaded once for them all); the arrays carry this much slack at the end.
    static constexpr int convolutionLanes = 32;

private:
    static constexpr int lanes = convolutionLanes;

    // One linear-phase half-band filter: every second tap is zero, except the
    // centre one, and the rest are symmetric.
    struct HalfBandFilter
    {
        void design (float transitionWidth, float stopbandDb);

        // out[i] = sum over m of (x[i - (historyLength - m)] + x[i - m]) * taps[m],
        // with x[i - d] = history[historyLength + i - d]: tap m pairs the
        // samples m steps in from either end of the history.
        void convolve (const float* history, float* out, int numSamples, bool wideVectors) const noexcept;

        std::vector<float> taps;
        float centreTap = 0.0f;
        int order = 0;
        int historyLength = 0; // the longest delay
        int centreDelay = 0;   // of the centre tap, for upsampling
        int oddDelay = 0;      // of the odd phase, for downsampling
    };

    // A filter's input: the samples kept from the blocks before, then the
    // block's own. They run on along a buffer with room for the largest
    // block (and for several small ones) and move back to its start only
    // when the next block would not fit, instead of after every block.
    class History
    {
    public:
        // Keeps this many samples between blocks, with room for blocks of at
        // least `room` samples between moves.
        void prepare (int keptSamples, int room);
        void reset() noexcept;

        // The kept samples, oldest first, with room after them for the block's
        // numSamples and the lanes' slack (the convolutions read up to a group
        // of lanes past the block's end).
        float* prepareFor (int numSamples) noexcept
        {
            if (start + kept + numSamples + lanes > (int) buffer.size())
                moveToStart();

            return buffer.data() + start;
        }

        // The block's samples join the history; the oldest leave it.
        void advance (int numSamples) noexcept { start += numSamples; }

    private:
        void moveToStart() noexcept;

        std::vector<float> buffer;
        int kept = 0;
        int start = 0;
    };

    struct Stage
    {
        HalfBandFilter up, down;
        History upHistory, downEvenHistory, downOddHistory;
        std::vector<float> sums, output;
    };

    static bool processorHasAvx() noexcept;

    bool wideVectors = processorHasAvx();
    std::vector<Stage> stages;
    std::vector<float> passThrough;
    float latency = 0.0f;

    // The allpass after the last stage (a first-order Thiran interpolator).
    History delayInput;
    int delayWhole = 0;
    float delayFraction = 0.0f, allpassCoefficient = 0.0f, allpassState = 0.0f;
    int maximumBlock = 0;

    // Zero samples in a row at the input, and how many clear every history
    // (a bound: all the histories' lengths, as if all ran at the host rate).
    int silentInputs = 0;
    int memoryLength = 0;
};
