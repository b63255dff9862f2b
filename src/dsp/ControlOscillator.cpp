#include "dsp/ControlOscillator.h"

#include "dsp/Waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
            ph = runPhase (ph, increment, numSamples - 1);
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

double ControlOscillator::runPhase (double ph, double inc, int steps) noexcept
{
    // The phase stays in [0, 1) and moves by less than a period, so the whole
    // part nextSample's trunc takes off is 0 or 1: each sum is
    //     advanced = inc + ph;  ph = advanced >= 1 ? advanced - 1 : advanced
    // (advanced - 1 is exact for advanced in [1, 2), Sterbenz's lemma).
    //
    // While the sums stay within one binade [2^(e-1), 2^e) of the phase, every
    // one rounds to the same grid of that binade's unit in the last place u;
    // the phase is a multiple of u, so each sum adds the same RN_u (inc) and a
    // run of them is one multiplication in integers. Only the sum that leaves
    // a binade (or wraps), and a binade in which inc falls exactly halfway
    // between two grid points (round-half-even then alternates), are added
    // one at a time.
    constexpr int mantissaBits = 52;
    constexpr std::uint64_t exponentMask = 0x7ffULL << mantissaBits;
    constexpr std::int64_t gridPoints = std::int64_t { 1 } << (mantissaBits + 1); // u's in a binade's span [0, 2^e)

    const auto fromBits = [] (std::uint64_t bits)
    {
        double value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    };

    while (steps > 0)
    {
        const auto advanced = inc + ph;
        ph = advanced >= 1.0 ? advanced - 1.0 : advanced;

        if (--steps == 0)
            break;

        std::uint64_t bits;
        std::memcpy (&bits, &ph, sizeof bits);
        const auto biasedExponent = (bits & exponentMask) >> mantissaBits;

        // Zero, subnormal or tiny phases (whose grid would be subnormal) go one sum at a time.
        if (biasedExponent <= mantissaBits + 1)
            continue;

        const auto top = fromBits ((biasedExponent + 1) << mantissaBits);     // 2^e, at most 1
        const auto unit = fromBits ((biasedExponent - mantissaBits) << mantissaBits); // u
        const auto next = inc + ph;

        if (! (next < top))
            continue;

        // Exact: both are multiples of u in the same binade.
        const auto step = next - ph;

        // Exact too (Sterbenz's lemma); a tie rounds by the phase's last bit.
        if (! (std::abs (inc - step) < 0.5 * unit))
            continue;

        if (step == 0.0)
            break; // the sum rounds back to the phase every time

        const auto units = static_cast<std::int64_t> (ph / unit);
        const auto stepUnits = static_cast<std::int64_t> (step / unit);
        const auto run = std::min<std::int64_t> (steps, (gridPoints - 1 - units) / stepUnits);

        ph = static_cast<double> (units + run * stepUnits) * unit;
        steps -= static_cast<int> (run);
    }

    return ph;
}
