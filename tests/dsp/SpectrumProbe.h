#pragma once

// Small spectral measurements for the signal-stage tests: a single-bin DFT for
// the amplitude of a known sine, an averaged, Hann-windowed periodogram for
// the power density of noise at a few frequencies, and the power between the
// harmonics of a periodic signal against the power on them.

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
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

// The modified Bessel function of the first kind, order 0 (power series).
inline double besselI0 (double x)
{
    double term = 1.0, sum = 1.0;

    for (int k = 1; term > 1.0e-17 * sum; ++k)
    {
        term *= 0.25 * x * x / (static_cast<double> (k) * k);
        sum += term;
    }

    return sum;
}

// In-place radix-2 FFT in double precision; the size must be a power of two.
inline void fft (std::vector<std::complex<double>>& data)
{
    const auto n = data.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto step = std::polar (1.0, -twoPi / static_cast<double> (length));

        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0);

            for (size_t k = 0; k < length / 2; ++k, w *= step)
            {
                const auto a = data[start + k];
                const auto b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
            }
        }
    }
}

// Power between the harmonics of fundamentalHz (and away from 0 Hz), up to
// bandTopHz, over the power on them, in dB: how far aliases and other spurious
// tones lie below the wanted partials. A Kaiser window (beta 20) over the
// largest power-of-two stretch of the signal keeps each partial's leakage
// beyond guardBins below -150 dB, so the figure reads true far below what
// any audible aliasing reaches.
inline double aliasToHarmonicDb (const std::vector<float>& signal, double fundamentalHz, double sampleRate,
                                 double bandTopHz, double guardBins = 10.0)
{
    constexpr double beta = 20.0;
    size_t n = 1;
    while (n * 2 <= signal.size())
        n *= 2;

    std::vector<std::complex<double>> data (n);
    const auto scale = 1.0 / besselI0 (beta);

    for (size_t i = 0; i < n; ++i)
    {
        const auto t = 2.0 * static_cast<double> (i) / static_cast<double> (n - 1) - 1.0;
        data[i] = static_cast<double> (signal[i]) * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - t * t))) * scale;
    }

    fft (data);

    const auto binHz = sampleRate / static_cast<double> (n);
    double harmonic = 0.0, between = 0.0;

    for (size_t bin = 0; bin <= n / 2 && static_cast<double> (bin) * binHz <= bandTopHz; ++bin)
    {
        const auto frequency = static_cast<double> (bin) * binHz;
        const auto nearest = std::round (frequency / fundamentalHz);
        const auto power = std::norm (data[bin]);

        if (std::abs (frequency - nearest * fundamentalHz) > guardBins * binHz)
            between += power;
        else if (nearest > 0.0)
            harmonic += power;
    }

    return 10.0 * std::log10 (between / harmonic);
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
