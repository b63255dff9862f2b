#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Hears where a square LFO turns: the LFO moves a sawtooth's pitch by a
// tritone each way, so the saw jumps between two known frequencies, and each
// jump is placed from the saw's rising zero crossings around it.
//
// The crossing before the jump (at a) and the one after it (at b) lie one
// saw cycle apart: (t - a) * before + (b - t) * after = 1 gives the jump's
// time t, where the crossings alone would place it only within a period. The
// saw's level drifts for a few periods after a jump (its reset under way
// finishes the period it began), which moves the crossings next to a jump a
// little: the turns come out to within about a quarter of a millisecond.
// (No framework here: the LV2 host's tests use it too.)
namespace squareLfoTurns
{
struct Setting
{
    const char* id;
    float value;
};

// A saw at A5 through the open filter, its pitch moved by the square LFO ±6
// semitones (modulation amount 0.25 of the two octaves).
constexpr int note = 81;
constexpr double semitonesEachWay = 6.0;
constexpr Setting patch[] {
    { "lfo_waveform", 1 },           { "lfo_sync", 1 },           { "osc_modulation_enabler", 1 },
    { "modulation_wheel", 0.25f },   { "filter_cutoff_rate", 20000 }, { "filter_resonance", 0 },
    { "attack_loudness", 0.001f },   { "sustain_loudness", 1 },
};

inline double frequencyOf (double midiNote) { return 440.0 * std::exp2 ((midiNote - 69.0) / 12.0); }

// While the square is low (the first half of its cycle) and high.
inline double lowHz() { return frequencyOf (note - semitonesEachWay); }
inline double highHz() { return frequencyOf (note + semitonesEachWay); }

// Longer than this many low periods without a rising crossing is a gap.
constexpr double longestPeriods = 1.5;

// Rising zero crossings, in samples, placed between the samples by a straight line.
inline std::vector<double> risingCrossings (const std::vector<float>& x)
{
    std::vector<double> crossings;

    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]));

    return crossings;
}

// The moments (in seconds from the first sample) where the saw's pitch jumps
// between the low and the high frequency.
inline std::vector<double> turnSeconds (const std::vector<float>& samples, double sampleRate)
{
    const auto crossings = risingCrossings (samples);
    const auto low = lowHz() / sampleRate, high = highHz() / sampleRate; // cycles a sample
    const auto threshold = 1.0 / std::sqrt (low * high);                  // a period between the two

    std::vector<double> turns;

    // A period of more than one and a half low ones is a gap, where the saw's
    // drifting level left out crossings: it counts for neither kind.
    struct Period { double a, b; bool high; };
    std::vector<Period> periods;

    for (size_t k = 1; k < crossings.size(); ++k)
        if ((crossings[k] - crossings[k - 1]) * low < longestPeriods)
            periods.push_back ({ crossings[k - 1], crossings[k], crossings[k] - crossings[k - 1] < threshold });

    // The period holding the jump is between the two lengths, so the periods
    // change kind once: the jump lies in the last period of the old kind or
    // the first of the new. A change that does not last two periods each
    // way is a glitch in the crossings, not a jump.
    for (size_t j = 2; j + 1 < periods.size(); ++j)
    {
        const auto wasHigh = periods[j - 1].high, isHigh = periods[j].high;

        if (wasHigh == isHigh || periods[j - 2].high != wasHigh || periods[j + 1].high != isHigh)
            continue;

        const auto before = wasHigh ? high : low, after = wasHigh ? low : high;

        // Solved in a period of one kind alone, the equation puts the jump at
        // one of its ends: the period holding it puts it further inside.
        auto best = 0.0, bestMargin = -1.0;

        for (const auto& period : { periods[j - 1], periods[j] })
        {
            const auto a = period.a, b = period.b;
            const auto t = std::clamp ((1.0 + a * before - b * after) / (before - after), a, b);
            const auto margin = std::min (t - a, b - t) / (b - a);

            if (margin > bestMargin)
            {
                best = t;
                bestMargin = margin;
            }
        }

        turns.push_back (best / sampleRate);
    }

    return turns;
}

// How far the turns heard and the turns expected lie apart, at most, in
// seconds: each expected turn from its nearest heard one, and each heard turn
// from its nearest expected one (so a turn missing or one too many shows),
// over the turns between from and to. Infinity when there are none.
inline double largestError (const std::vector<double>& heard, const std::vector<double>& expected, double from, double to)
{
    const auto farthest = [from, to] (const std::vector<double>& these, const std::vector<double>& others)
    {
        auto largest = 0.0;
        auto any = false;

        for (auto t : these)
        {
            if (t < from || t > to)
                continue;

            auto nearest = std::numeric_limits<double>::infinity();
            for (auto u : others)
                nearest = std::min (nearest, std::abs (t - u));

            largest = std::max (largest, nearest);
            any = true;
        }

        return any ? largest : std::numeric_limits<double>::infinity();
    };

    return std::max (farthest (expected, heard), farthest (heard, expected));
}
} // namespace squareLfoTurns
