#pragma once

#include "dsp/ControlOscillator.h"
#include "dsp/Waveform.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

// The audio-rate oscillator. Every discontinuity of a shape is written at its
// exact sub-sample position as a band-limited impulse of unit area (a windowed
// sinc, after Stilson and Smith, "Alias-Free Digital Synthesis of Classic Analog
// Waveforms", 1996) into a look-ahead ring; leaky integrators turn the impulse
// train into saw and square, and the square into a triangle. The leak gives the
// analogue droop, and modulation deepens it.
//
// The band-limited path runs 16 samples behind its edges. At 20 Hz and below the
// embedded control oscillator plays instead; the two paths keep their own phases.
//
// Two qualities of impulse: Classic, the original 32-tap table and the aliasing
// its short window lets through on high notes; Clean, a 64-tap Kaiser-windowed
// table, read between its rows, whose images that could fold back into the
// audio band lie more than 125 dB down. Clean runs 31 samples behind its edges. Only the impulses differ:
// the edges, integrators and droop are the same in both.
class BandLimitedOscillator
{
public:
    static constexpr int stepTableRows = 1000; // sub-sample resolution of an edge: 1/1000 sample
    static constexpr int stepTableTaps = 32;
    static constexpr int cleanStepTableRows = 512; // read with linear interpolation between rows
    static constexpr int cleanStepTableTaps = 64;
    static constexpr int ringSize = 256;
    static constexpr double controlOscillatorLimitHz = 20.0; // at or below: the control oscillator plays

    // Index of the oscillator quality choice.
    enum Quality : int
    {
        classic = 0,
        clean = 1
    };

    // An impulse's first two moments about the time it stands for, in samples:
    // how far its centre of mass lies before that time (a classic row's by up
    // to about a hundredth of a sample, from its short window), and the mean
    // square of its taps' distances from that time.
    struct Moments
    {
        double lead = 0.0, spread = 0.0;
    };

    // One unit-area impulse per row, row r centred 16 + r/1000 samples after its
    // first tap, band-limited to 0.9 of the Nyquist frequency.
    struct StepTable
    {
        StepTable();
        std::array<std::array<double, stepTableTaps>, stepTableRows> rows;

        // Each row's moments about its nominal delay (see Moments).
        std::array<Moments, stepTableRows> moments;
    };

    // The table does not depend on the sample rate, so every oscillator reads
    // this one immutable copy. Built on first use; call it off the audio thread.
    static const StepTable& getSharedStepTable();

    // Row r holds the Clean impulse centred 31 + r/512 samples after its first
    // tap, band-limited to 0.9 of the Nyquist frequency under a Kaiser window,
    // and what each tap changes by to the next row. Shared and immutable like
    // the classic table; built on first use, off the audio thread.
    struct CleanStepTable
    {
        struct Row
        {
            std::array<double, cleanStepTableTaps> impulse;
            std::array<double, cleanStepTableTaps> change;
            Moments moments, momentsChange; // as the classic table's, and their change to the next row
        };

        CleanStepTable();
        std::array<Row, cleanStepTableRows> rows;
    };

    static const CleanStepTable& getSharedCleanStepTable();

    explicit BandLimitedOscillator (int reverseSaw);

    // Sets the rate-dependent leak and droop spans and prepares the control
    // oscillator. Leaves the rings, integrators and phase as they are.
    void prepare (double sampleRate);

    // Droop of the integrators from the modulation source's rate (Hz), the
    // modulation amount and the modulation mix (raised to the power 1.5 here).
    void updateDroop (double modulationRate, double modulationAmount, double modulationMix) noexcept;

    // updateDroop for a caller that sets the droop every sample with one amount
    // and mix: holdDroop takes those and the droop switches once, then
    // updateHeldDroop gives each sample's rate, inline.
    void holdDroop (double modulationAmount, double modulationMix) noexcept;
    void updateHeldDroop (double modulationRate) noexcept
    {
        setDroop (modulationRate, heldDroop.amount, heldDroop.mixPower, heldDroop.modulation, heldDroop.mix);
    }

    // One sample of the band-limited path. Before prepare, and for a frequency
    // that is not a positive finite number, it yields silence while the rings
    // run on, so that nothing undefined enters the phase. Frequencies at or above
    // the sample rate play just below it.
    float tick (double frequencyHz, int waveform, int reverseSaw) noexcept;

    // One sample as render makes it, droop left as it is: the control oscillator
    // at or below 20 Hz, the band-limited path above (and for NaN). Stored as the
    // last output. Takes up a new quality first, as render and skip do; tick
    // keeps the quality last taken up.
    float nextSample (double frequencyHz) noexcept;

    // heldFrequency: the caller knows the range has one frequency throughout
    // (the control path's held blocks); its period and increment are then
    // worked out once instead of every sample.
    void render (juce::AudioBuffer<float>& output, const juce::AudioBuffer<double>& frequency,
                 const juce::AudioBuffer<double>& modulationRate, double modulationAmount, double modulationMix,
                 int numChannels, int startSample, int numSamples, bool heldFrequency = false) noexcept;

    // Clears the integrators and the sample counter; pending steps, edge
    // fractions and the control oscillator run on.
    void reset() noexcept;

    // While it is not heard the oscillator need not run. skip moves it on as
    // numSamples ticks at this frequency would move its edges (or its control
    // oscillator, at or below 20 Hz), in the same few steps whatever the count,
    // and leaves its integrators and pending steps behind. The next sample of
    // the band-limited path first makes them up as a long run at that sample's
    // frequency leaves them, in closed form and one ring's length of ticks: the
    // oscillator comes back settled and in phase, as if it had played all along.
    void skip (int numSamples, double frequencyHz) noexcept;
    bool isBehind() const noexcept { return behind; }

    // Ticks of the band-limited path since construction, those that make up
    // a skip included: for tests and benchmarks that bound a block's work.
    std::uint64_t getTickCount() const noexcept { return tickCount; }

    // Safe from any thread; each is read once per tick or per render.
    void setWaveform (int newWaveform) noexcept;
    void setModulationDroopEnabled (bool shouldBeEnabled) noexcept { modulationDroopEnabled.store (shouldBeEnabled, std::memory_order_relaxed); }
    void setMixDroopEnabled (bool shouldBeEnabled) noexcept { mixDroopEnabled.store (shouldBeEnabled, std::memory_order_relaxed); }
    void setQuality (int newQuality) noexcept { quality.store (newQuality, std::memory_order_relaxed); }

    // The quality the band-limited path plays with now, and how many samples its
    // output runs behind its edges: 16 in Classic, 31 in Clean.
    int getQuality() const noexcept { return cleanSteps ? clean : classic; }
    int getLatencyInSamples() const noexcept;

    int getWaveform() const noexcept { return waveform.load (std::memory_order_relaxed); }
    int getReverseSaw() const noexcept { return reverseSaw; }
    float getLastOutput() const noexcept { return lastOutput; }
    ControlOscillator& getControlOscillator() noexcept { return controlOscillator; }

    double getLeakBase() const noexcept { return leakBase; }
    double getSawSquareDroop() const noexcept { return sawSquareDroop; }
    double getTriangleDroop() const noexcept { return triangleDroop; }
    double getSawIntegrator() const noexcept { return sawIntegrator; }
    double getSquareIntegrator() const noexcept { return squareIntegrator; }
    double getTriangleIntegrator() const noexcept { return triangleIntegrator; }
    double getRisingEdgeFraction() const noexcept { return risingEdgeFraction; }
    double getFallingEdgeFraction() const noexcept { return fallingEdgeFraction; }
    int getSampleCounter() const noexcept { return sampleCounter; }
    bool isFallingStepDone() const noexcept { return fallingStepDone; }

    // Pulse levels are pulled down by these so that they sit near zero mean.
    static constexpr double wideSquareOffset = 0.0096;
    static constexpr double narrowSquareOffset = 0.01522;

private:
    enum class Duty
    {
        half,
        wide,
        narrow
    };

    using Ring = std::array<double, ringSize>;

    // Which edges a shape's schedule writes: its main edges (rising or falling),
    // which sampleCounter counts from, and for a pulse the falling edge at the
    // duty fraction of each period.
    struct Schedule
    {
        bool runs = false;
        bool risingMain = true;
        double duty = 0.0; // 0: no falling edges of its own
    };

    Schedule scheduleOf (int shape) const noexcept;
    double& mainFraction (const Schedule& schedule) noexcept;
    double nextEdge (const Schedule& schedule, double period) noexcept;
    void placeSchedule (const Schedule& schedule, double newestEdge, double period) noexcept;
    void skipSchedule (const Schedule& schedule, int numTicks, double period) noexcept;
    [[gnu::cold]] void catchUp (double frequencyHz) noexcept; // rare: kept out of the per-sample path

    // Where an edge's fraction falls in the table of the quality taken up:
    // Clean reads between a row and the next.
    struct TableSpot
    {
        int row;
        double along;
    };

    TableSpot spotOf (double fraction) const noexcept;
    Moments momentsOf (double fraction) const noexcept;

    template <typename Visit>
    void forEachTap (double fraction, Visit&& visit) const noexcept;

    // The mix's power for the droop, taken again only when the mix moves.
    double mixPowerOf (double modulationMix) noexcept;
    [[gnu::always_inline]] inline void setDroop (double modulationRate, double modulationAmount, double mixPower,
                                                 bool modulationDroop, bool mixDroop) noexcept;
    [[gnu::always_inline]] inline float produceSample (double frequencyHz, int shape) noexcept; // every sample; this file only

    // A quality chosen since the last sample is taken up here; the check is
    // inline, for oscillator 3's every sample.
    void takeUpQuality (double frequencyHz) noexcept
    {
        if ((quality.load (std::memory_order_relaxed) == clean) != cleanSteps)
            changeQuality (frequencyHz);
    }

    void changeQuality (double frequencyHz) noexcept;
    bool isDue (double edgePosition) const noexcept;
    void writeStep (double edgePosition, double& fraction, Ring& ring, bool rising) noexcept;
    // Every sample's steps, inline in the sample loops; this file only.
    [[gnu::always_inline]] inline float tickInline (double frequencyHz, int waveform, int reverseSaw) noexcept;

    // What a tick works out from its frequency, once for a held one.
    struct Pitch
    {
        double frequencyHz; // held below the sample rate
        double increment;
        double period;      // in samples
        bool playable;      // a positive finite frequency
    };
    [[gnu::always_inline]] inline Pitch pitchOf (double frequencyHz) const noexcept;
    [[gnu::always_inline]] inline float tickAt (const Pitch&, int waveform, int reverseSaw) noexcept;
    [[gnu::always_inline]] inline void risingSchedule (double period) noexcept;
    [[gnu::always_inline]] inline void fallingSawSchedule (double period) noexcept;
    [[gnu::always_inline]] inline void pulseSchedule (double period, Duty duty) noexcept;
    [[gnu::always_inline]] inline void squareStep() noexcept;
    [[gnu::always_inline]] inline void triangleStep (double frequencyHz) noexcept;
    [[gnu::always_inline]] inline void fallingSawStep (double period) noexcept;

    double sampleRate = 0.0;
    double sampleInterval = 0.0;
    double highestFrequency = 0.0;
    double risingEdgePosition = 0.0;
    double fallingEdgePosition = 0.0;
    double risingEdgeFraction = 0.0;
    double fallingEdgeFraction = 0.0;
    double leakBase = 0.999;
    double sawSquareDroop = 0.0;
    double triangleDroop = 0.0;
    double sawSquareMixSpan = 0.0;
    double triangleMixSpan = 0.0;
    double sawSquareRateSpan = 0.0;
    double triangleRateSpan = 0.0;
    double sawIntegrator = 0.0;
    double squareIntegrator = 0.0;
    double triangleIntegrator = 0.0;
    double increment = 0.0;
    double droopMix = std::numeric_limits<double>::quiet_NaN(); // the mix last seen
    double droopMixPower = 0.0;                                 // and its power
    static constexpr double droopRateScale = 0.004; // 250 Hz of modulation rate gives the full rate droop
    struct HeldDroop { double amount = 0.0, mixPower = 0.0; bool modulation = false, mix = false; } heldDroop; // holdDroop's
    int sampleCounter = 0;
    std::uint64_t tickCount = 0;
    bool fallingStepDone = false;
    bool behind = false; // skipped since it last played: integrators and rings to be made up
    bool cleanSteps = false; // the quality taken up: Clean impulses
    std::uint8_t ringIndex = 0;
    Ring risingRing {};
    Ring fallingRing {};
    const StepTable* stepTable = nullptr;
    const CleanStepTable* cleanStepTable = nullptr;
    ControlOscillator controlOscillator;
    float lastOutput = 0.0f;
    const int reverseSaw;
    std::atomic<int> waveform { SawUp };
    std::atomic<bool> modulationDroopEnabled { false };
    std::atomic<bool> mixDroopEnabled { false };
    std::atomic<int> quality { classic };
};

inline void BandLimitedOscillator::setDroop (double modulationRate, double modulationAmount, double mixPower,
                                             bool modulationDroop, bool mixDroop) noexcept
{
    const auto g = std::min (modulationRate * droopRateScale, 1.0);
    const auto m = mixDroop ? mixPower : 0.0;
    const auto a = modulationDroop ? modulationAmount : 0.0;

    sawSquareDroop = (g * g * sawSquareRateSpan + m * sawSquareMixSpan) * a;
    triangleDroop = (g * g * triangleRateSpan + m * triangleMixSpan) * a;
}
