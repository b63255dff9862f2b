#pragma once

// Small spectral measurements for the signal-stage tests: a single-bin DFT for
// the amplitude of a known sine, and an averaged, Hann-windowed periodogram for
// the power density of noise at a few frequencies.

#include <cmath>
#include <complex>
#include <vector>

namespace spectrum
{
constexpr double twoPi = 6.283185307179586;

// Amplitude of the component at frequencyHz, exact when the signal holds a whole
// number of its periods.
inline double sineAmplitude (const std::vector<float>& signal, double frequencyHz, double sampleRate)
{
    std::complex<double> sum;
    const auto w = twoPi * frequencyHz / sampleRate;

    for (size_t n = 0; n < signal.size(); ++n)
        sum += static_cast<double> (signal[n]) * std::polar (1.0, -w * static_cast<double> (n));

    return 2.0 * std::abs (sum) / static_cast<double> (signal.size());
}

// Relative power density (in dB) of a stationary signal at each of the given
// frequencies: a Hann-windowed DFT over consecutive segments, averaged over the
// segments and over binsEachSide neighbouring bins.
inline std::vector<double> powerDensityDb (const std::vector<float>& signal, const std::vector<double>& frequenciesHz,
                                           double sampleRate, int segmentLength = 4096, int binsEachSide = 3)
{
    const auto length = static_cast<size_t> (segmentLength);
    const auto numSegments = signal.size() / length;

    std::vector<double> window (length);
    for (size_t n = 0; n < length; ++n)
        window[n] = 0.5 - 0.5 * std::cos (twoPi * static_cast<double> (n) / static_cast<double> (length));

    std::vector<double> result;

    for (auto frequency : frequenciesHz)
    {
        const auto centreBin = static_cast<int> (std::lround (frequency * segmentLength / sampleRate));
        double power = 0.0;

        for (int bin = centreBin - binsEachSide; bin <= centreBin + binsEachSide; ++bin)
        {
            std::vector<std::complex<double>> twiddles (length);
            for (size_t n = 0; n < length; ++n)
                twiddles[n] = window[n] * std::polar (1.0, -twoPi * bin * static_cast<double> (n) / static_cast<double> (length));

            for (size_t segment = 0; segment < numSegments; ++segment)
            {
                const auto* x = signal.data() + segment * length;
                std::complex<double> sum;

                for (size_t n = 0; n < length; ++n)
                    sum += static_cast<double> (x[n]) * twiddles[n];

                power += std::norm (sum);
            }
        }

        result.push_back (10.0 * std::log10 (power));
    }

    return result;
}

// Least-squares slope of levelsDb against log2 of the frequency: dB per octave.
inline double slopePerOctave (const std::vector<double>& frequenciesHz, const std::vector<double>& levelsDb)
{
    const auto count = static_cast<double> (frequenciesHz.size());
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;

    for (size_t i = 0; i < frequenciesHz.size(); ++i)
    {
        const auto x = std::log2 (frequenciesHz[i]);
        sx += x;
        sy += levelsDb[i];
        sxx += x * x;
        sxy += x * levelsDb[i];
    }

    return (count * sxy - sx * sy) / (count * sxx - sx * sx);
}
} // namespace spectrum
