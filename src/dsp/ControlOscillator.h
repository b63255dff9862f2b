#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// A plain phase accumulator with six naive (not band-limited) shapes. It is the
// modulation LFO, and it stands in for a band-limited oscillator at 20 Hz and
// below, where steps are too far apart to alias.
//
// A new frequency glides there multiplicatively over 1 ms, so that fast pitch
// changes do not click in the phase increment.
class ControlOscillator
{
public:
    explicit ControlOscillator (bool reverseSaw = false);

    // Cuts any glide short; the phase runs on.
    void prepare (double sampleRate);

    // New target in Hz, taken up at the next sample. Safe from any thread.
    // Targets at or below lowestFrequencyHz (and NaN) become lowestFrequencyHz:
    // a multiplicative glide cannot leave or reach zero.
    void setFrequency (float frequencyHz) noexcept;

    // Safe from any thread; takes effect at the next sample.
    void setWaveform (int newWaveform) noexcept { waveform.store (newWaveform, std::memory_order_relaxed); }

    // The shape's value at the present phase; then the phase advances by one sample.
    double nextSample() noexcept;

    // Moves on as numSamples calls of nextSample would, to within rounding: a
    // glide in progress is stepped through, the steady phase moves in one step.
    void skip (int numSamples) noexcept;

    // Moves on exactly as numSamples calls of nextSample would, to the bit, for
    // a caller that has no use for the values: the steady phase is stepped
    // sample by sample but without the shapes and the glide's bookkeeping.
    // A new frequency is taken up at the first of the samples.
    void advance (int numSamples) noexcept;

    // Starts the cycle again: the next sample is the shape at phase 0. The
    // frequency and any glide carry on.
    void restart() noexcept { phase = 0.0; }

    // Puts the phase where something else says it is (a song's position) and
    // runs at this frequency from the next sample, without a glide: a caller
    // that keeps the phase in step itself has no jump in the rate to smooth.
    void lockTo (double newPhase, double frequencyHz) noexcept;

    int getWaveform() const noexcept { return waveform.load (std::memory_order_relaxed); }
    int getReverseSaw() const noexcept { return reverseSaw; }
    double getPhase() const noexcept { return phase; }
    double getIncrement() const noexcept { return increment; }
    double getOutput() const noexcept { return output; }
    double getFrequency() const noexcept { return frequency.getCurrentValue(); }
    bool isGliding() const noexcept { return frequency.isSmoothing(); }

    // 1 ms as the single-precision constant the glide length has always come from:
    // floor (sampleRate * glideSeconds) samples, 44 at 44.1 kHz, 48 at 48 kHz.
    static constexpr double glideSeconds = static_cast<double> (0.001f);
    static constexpr double initialFrequencyHz = 3.0;
    static constexpr float lowestFrequencyHz = 1.0e-3f;

private:
    // Takes up a new frequency and runs nextSample through a glide in
    // progress, leaving at least one sample; returns the samples left.
    int stepThroughGlide (int numSamples) noexcept;

    // The phase after `steps` of nextSample's sums at an increment below 1, to the bit.
    static double runPhase (double phase, double increment, int steps) noexcept;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> frequency { initialFrequencyHz };
    double sampleRate = 1.0;
    double output = 0.0;
    double increment = 1.0;
    double phase = 0.0;
    std::atomic<int> waveform { 0 };
    int reverseSaw = 0;

    std::atomic<float> requestedFrequency { static_cast<float> (initialFrequencyHz) };
};
