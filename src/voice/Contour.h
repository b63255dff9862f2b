#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A linear attack–decay–sustain–release contour, stepped once per sample.
//
// Its arithmetic is the framework's juce::ADSR, step for step and in the same
// single precision, so a note sounds as it always has. It differs in how new
// settings meet a contour that is releasing: the release carries on down from
// the level it has reached, at the rate it had, or over the new release time
// when the release time is what changed. (Recomputing the rate from the sustain
// level, as the framework does, stops a sustain-0 release dead: a click and
// silence in the middle of a ringing note.)
class Contour
{
public:
    using Parameters = juce::ADSR::Parameters;

    Contour() noexcept { recalculateRates(); }

    // Call before setParameters, which counts its rates in samples at this rate.
    void setSampleRate (double newSampleRate) noexcept;
    void setParameters (const Parameters& newParameters) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }

    bool isActive() const noexcept { return state != State::idle; }
    // Idle or sustaining: every next sample is the same level until a note or a setting changes it.
    bool holdsLevel() const noexcept { return state == State::idle || state == State::sustain; }
    bool isReleasing() const noexcept { return state == State::release; }
    float getLevel() const noexcept { return level; }

    // Idle at level 0.
    void reset() noexcept;

    // Attack from wherever the contour stands, so a legato note does not restart it.
    void noteOn() noexcept;

    // Release from the current level, reaching 0 after the release time.
    void noteOff() noexcept;

    // Inline: the control path and the amplifier take one a sample.
    float getNextSample() noexcept;

    // Multiplies the samples by the next numSamples contour values.
    void applyTo (float* samples, int numSamples) noexcept;

    // How many of the next samples it takes to fall idle: 0 when idle, limit
    // when it does not within them (only a release ends by itself).
    int samplesUntilIdle (int limit) const noexcept;

private:
    enum class State
    {
        idle,
        attack,
        decay,
        sustain,
        release
    };

    void recalculateRates() noexcept;
    void goToNextState() noexcept;
    float releaseRateFromCurrentLevel() const noexcept;

    State state = State::idle;
    Parameters parameters;
    double sampleRate = 44100.0;
    float level = 0.0f;
    float attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f; // level per sample
};

inline float Contour::getNextSample() noexcept
{
    switch (state)
    {
        case State::idle:
            return 0.0f;

        case State::attack:
            level += attackRate;

            if (level >= 1.0f)
            {
                level = 1.0f;
                goToNextState();
            }
            break;

        case State::decay:
            level -= decayRate;

            if (level <= parameters.sustain)
            {
                level = parameters.sustain;
                goToNextState();
            }
            break;

        case State::sustain:
            level = parameters.sustain;
            break;

        case State::release:
            level -= releaseRate;

            if (level <= 0.0f)
                goToNextState();
            break;
    }

    return level;
}
