#include "dsp/ControlOscillator.h"

#include "dsp/Waveform.h"

#include <cmath>

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
               "the audio thread reads these without locking");

ControlOscillator::ControlOscillator (bool shouldReverseSaw)
    : reverseSaw (shouldReverseSaw ? 1 : 0)
{
}

void ControlOscillator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    frequency.setCurrentAndTargetValue (requestedFrequency.load (std::memory_order_relaxed));
    frequency.reset (newSampleRate, glideSeconds);
}

void ControlOscillator::setFrequency (float frequencyHz) noexcept
{
    const auto usable = frequencyHz > lowestFrequencyHz ? frequencyHz : lowestFrequencyHz;
    requestedFrequency.store (usable, std::memory_order_relaxed);
}

void ControlOscillator::lockTo (double newPhase, double frequencyHz) noexcept
{
    // Stored as setFrequency stores it, so the next sample finds its target unchanged.
    setFrequency (static_cast<float> (frequencyHz));
    frequency.setCurrentAndTargetValue (requestedFrequency.load (std::memory_order_relaxed));
    increment = frequency.getCurrentValue() / sampleRate;

    // A phase a rounding below a whole number lands on 1.0 once wrapped.
    const auto wrapped = newPhase - std::floor (newPhase);
    phase = wrapped < 1.0 ? wrapped : 0.0;
}

double ControlOscillator::nextSample() noexcept
{
    const auto ph = phase;
    auto value = 0.0;

    switch (waveform.load (std::memory_order_relaxed))
    {
        case Triangular:
            value = std::abs (ph - 0.5) * 4.0 - 1.0;
            break;
        case SawTri:
            value = reverseSaw != 0 ? 1.0 - 2.0 * ph
                                    : (std::abs (ph - 0.5) * 4.0 - 1.0) * 0.8 + (1.0 - 2.0 * ph) * 0.2;
            break;
        case SawUp:
            value = 2.0 * ph - 1.0;
            break;
        case Square:
            value = ph > 0.5 ? 1.0 : (ph < 0.5 ? -1.0 : 0.0);
            break;
        case WideSquare:
            value = ph > 0.35 ? 1.0 : -1.0;
            break;
        case NarrowSquare:
            value = ph > 0.2 ? 1.0 : -1.0;
            break;
        default:
            break;
    }

    output = value;

    // The step is only recomputed when the target really changes.
    frequency.setTargetValue (requestedFrequency.load (std::memory_order_relaxed));
    increment = frequency.getNextValue() / sampleRate;

    const auto advanced = increment + phase;
    phase = advanced - std::trunc (advanced);
    return value;
}

int ControlOscillator::stepThroughGlide (int numSamples) noexcept
{
    frequency.setTargetValue (requestedFrequency.load (std::memory_order_relaxed));

    while (numSamples > 1 && frequency.isSmoothing())
    {
        nextSample();
        --numSamples;
    }

    return numSamples;
}

void ControlOscillator::skip (int numSamples) noexcept
{
    numSamples = stepThroughGlide (numSamples);

    // The last sample goes through nextSample, which leaves its output as a run would.
    if (numSamples > 1)
    {
        increment = frequency.getNextValue() / sampleRate;
        const auto advanced = phase + increment * (double) (numSamples - 1);
        phase = advanced - std::floor (advanced);
    }

    if (numSamples > 0)
        nextSample();
}

void ControlOscillator::advance (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    numSamples = stepThroughGlide (numSamples);

    // A settled frequency gives nextSample the same increment every time.
    if (numSamples > 1)
    {
        increment = frequency.getNextValue() / sampleRate;
        auto ph = phase;

        if (increment < 1.0)
        {
            // The phase stays in [0, 1) and moves by less than a period, so the
            // whole part taken off is 0 or 1: the same subtraction, without trunc.
            for (int i = 1; i < numSamples; ++i)
            {
                const auto advanced = increment + ph;
                ph = advanced >= 1.0 ? advanced - 1.0 : advanced;
            }
        }
        else
        {
            for (int i = 1; i < numSamples; ++i)
            {
                const auto advanced = increment + ph;
                ph = advanced - std::trunc (advanced);
            }
        }

        phase = ph;
    }

    // The last sample goes through nextSample, which leaves its output as a run would.
    if (numSamples > 0)
        nextSample();
}
