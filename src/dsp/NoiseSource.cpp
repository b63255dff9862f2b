#include "dsp/NoiseSource.h"

#include <algorithm>
#include <cmath>

namespace
{
// Corner frequencies of the pink filter's highest pole and zero; the ratios in
// the class give the two below them. Poles and zeros alternating about a decade
// apart approximate the half-order (-3 dB per octave) slope between them.
constexpr double firstPoleHz = 4120.595966;
constexpr double firstZeroHz = 15622.303;

// Gain of the pink filter at DC.
constexpr double pinkDcGain = 1.099092743;

// Filter outputs this small are set to zero to keep denormals out of the states.
constexpr double pinkSilenceThreshold = static_cast<double> (1.0e-8f);

// Maps the positive-mean filtered noise onto a range centred near zero.
constexpr float pinkOffset = 0.1f;
constexpr float pinkScale = 6.0f;
constexpr float pinkDivisor = 0.9f;
constexpr float pinkShift = 3.0f;

constexpr double twoPi = 2.0 * 3.141592653589793;
} // namespace

NoiseSource::NoiseSource() = default;

void NoiseSource::setSeed (juce::int64 seed)
{
    generator.setSeed (seed);
}

void NoiseSource::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    computePinkCoefficients();
}

void NoiseSource::computePinkCoefficients()
{
    const auto fillRadii = [this] (std::array<double, pinkOrder>& radii, double frequency,
                                   const std::array<double, pinkOrder>& ratios)
    {
        for (int i = 0; i < pinkOrder; ++i)
        {
            radii[(size_t) i] = std::exp (-twoPi * frequency / sampleRate);
            frequency *= ratios[(size_t) i];
        }

        // Lowest corner first; the coefficients do not depend on the order.
        std::reverse (radii.begin(), radii.end());
    };

    fillRadii (poles, firstPoleHz, poleRatios);
    fillRadii (zeros, firstZeroHz, zeroRatios);

    const auto [p1, p2, p3] = poles;
    const auto [q1, q2, q3] = zeros;

    a1 = p1 + p2 + p3;
    a2 = -(p1 * p2 + p1 * p3 + p2 * p3);
    a3 = p1 * p2 * p3;

    const auto zeroSum = q1 + q2 + q3;
    const auto zeroPairs = q1 * q2 + q1 * q3 + q2 * q3;
    const auto zeroProduct = q1 * q2 * q3;

    // Scaled so that the gain at z = 1 is exactly pinkDcGain.
    const auto g = pinkDcGain * (1.0 - a1 - a2 - a3) / (1.0 - zeroSum + zeroPairs - zeroProduct);

    b0 = g;
    b1 = -g * zeroSum;
    b2 = g * zeroPairs;
    b3 = -g * zeroProduct;
}

void NoiseSource::setWhite (bool shouldBeWhite) noexcept
{
    white.store (shouldBeWhite, std::memory_order_relaxed);
}

bool NoiseSource::isWhite() const noexcept
{
    return white.load (std::memory_order_relaxed);
}

float NoiseSource::nextValue() noexcept
{
    return draw (isWhite());
}

void NoiseSource::render (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples) noexcept
{
    jassert (numChannels <= buffer.getNumChannels() && startSample + numSamples <= buffer.getNumSamples());

    const auto whiteNoise = isWhite();
    auto* const* channels = buffer.getArrayOfWritePointers(); // marks the buffer as not clear

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const auto value = draw (whiteNoise);

        for (int channel = numChannels - 1; channel >= 0; --channel)
            channels[channel][i] = value;
    }
}

float NoiseSource::draw (bool whiteNoise) noexcept
{
    const auto u = generator.nextFloat();

    if (whiteNoise)
        return 2.0f * u - 1.0f;

    return processPink (static_cast<double> (u));
}

float NoiseSource::processPink (double x) noexcept
{
    auto y = b0 * x + s1;

    if (y >= -pinkSilenceThreshold && y <= pinkSilenceThreshold)
        y = 0.0;

    s1 = b1 * x + a1 * y + s2;
    s2 = b2 * x + a2 * y + s3;
    s3 = b3 * x + a3 * y;

    return ((static_cast<float> (y) - pinkOffset) * pinkScale / pinkDivisor) - pinkShift;
}
