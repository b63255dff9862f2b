#include "voice/Contour.h"

namespace
{
// Level per sample that covers the distance in the given time; -1 for no time at all.
float rateFor (float distance, float seconds, double sampleRate) noexcept
{
    // A zero distance gives a rate of 0, so callers test for a rate above 0: with sustain at 1,
    // decay is skipped just as with no decay time.
    return seconds > 0.0f ? (float) (distance / (seconds * sampleRate)) : -1.0f;
}
} // namespace

void Contour::setSampleRate (double newSampleRate) noexcept
{
    jassert (newSampleRate > 0.0);
    sampleRate = newSampleRate;
}

void Contour::setParameters (const Parameters& newParameters) noexcept
{
    const auto releaseTimeChanged = newParameters.release != parameters.release;
    parameters = newParameters;

    if (state != State::release)
    {
        // A held note moves to the new sustain level, and a release starts from there.
        if (state == State::sustain)
            level = parameters.sustain;

        recalculateRates();
        return;
    }

    // A release in progress keeps going from where it is; only a new release time changes its pace.
    attackRate = rateFor (1.0f, parameters.attack, sampleRate);
    decayRate = rateFor (1.0f - parameters.sustain, parameters.decay, sampleRate);

    if (releaseTimeChanged)
    {
        // The full new time counts from this moment; a release time of zero ends the note at once.
        if (parameters.release > 0.0f)
            releaseRate = releaseRateFromCurrentLevel();
        else
            reset();
    }
}

void Contour::reset() noexcept
{
    level = 0.0f;
    state = State::idle;
}

void Contour::noteOn() noexcept
{
    // The level is left alone here. The rate spans 0 to 1, so an attack starting at 0.5 takes half
    // the attack time.
    if (attackRate > 0.0f)
    {
        state = State::attack;
    }
    else if (decayRate > 0.0f)
    {
        level = 1.0f;
        state = State::decay;
    }
    else
    {
        level = parameters.sustain;
        state = State::sustain;
    }
}

void Contour::noteOff() noexcept
{
    if (state == State::idle)
        return;

    if (parameters.release > 0.0f)
    {
        releaseRate = releaseRateFromCurrentLevel();
        state = State::release;
    }
    else
    {
        reset();
    }
}

void Contour::applyTo (float* samples, int numSamples) noexcept
{
    if (state == State::idle)
    {
        juce::FloatVectorOperations::clear (samples, numSamples);
        return;
    }

    if (state == State::sustain)
    {
        level = parameters.sustain;
        juce::FloatVectorOperations::multiply (samples, level, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        samples[i] *= getNextSample();
}

int Contour::samplesUntilIdle (int limit) const noexcept
{
    if (state == State::idle)
        return 0;

    // Far from its end a release cannot get there within the limit, however
    // each single-precision step rounds (by at most a unit in the level's last place).
    constexpr double largestRounding = 1.0 / 8388608.0; // 2^-23
    if (state != State::release || (double) level * (1.0 - limit * largestRounding) > (double) releaseRate * (limit + 1))
        return limit;

    auto ahead = *this;

    for (int i = 1; i <= limit; ++i)
    {
        ahead.getNextSample();

        if (ahead.state == State::idle)
            return i;
    }

    return limit;
}

void Contour::recalculateRates() noexcept
{
    attackRate = rateFor (1.0f, parameters.attack, sampleRate);
    decayRate = rateFor (1.0f - parameters.sustain, parameters.decay, sampleRate);
    // Only a placeholder for release: noteOff replaces it with a rate from the level actually
    // reached.
    releaseRate = rateFor (parameters.sustain, parameters.release, sampleRate);

    // A stage that the new settings leave without a usable rate, or a decay already at or below
    // the new sustain level, would otherwise step the wrong way or overshoot.
    if ((state == State::attack && attackRate <= 0.0f)
        || (state == State::decay && (decayRate <= 0.0f || level <= parameters.sustain)))
    {
        goToNextState();
    }
}

void Contour::goToNextState() noexcept
{
    switch (state)
    {
        case State::attack:  state = decayRate > 0.0f ? State::decay : State::sustain; break;
        case State::decay:   state = State::sustain; break;
        case State::release: reset(); break;
        case State::idle:
        case State::sustain: break;
    }
}

float Contour::releaseRateFromCurrentLevel() const noexcept
{
    // Callers check that the release time is above zero first. From level 0.5, 0.1 s at 44100 Hz
    // gives 0.5 / 4410, about 0.000113 per sample.
    return (float) (level / (parameters.release * sampleRate));
}
