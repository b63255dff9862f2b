#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstddef>

// Four floats, or ints, side by side in one SSE2 register: the compiler's
// generic vectors, which need no wider instruction set.
using Float4 = float __attribute__ ((vector_size (4 * sizeof (float))));
using Int4 = int __attribute__ ((vector_size (4 * sizeof (int))));

// tanh from a small table: 128 points over [-5, 5], read with linear
// interpolation and clamped outside. The arithmetic is the framework's
// juce::dsp::LookupTableTransform, step for step and with the same points, so
// the values are the same to the bit; the points sit in a plain array the
// compiler sees through, which makes a lookup a handful of instructions.
class TanhTable
{
public:
    static constexpr float minimum = -5.0f;
    static constexpr float maximum = 5.0f;
    static constexpr size_t points = 128;

    TanhTable() noexcept
    {
        // As the framework fills its table: each point's input clamped to the range,
        // and a guard point repeating the last one.
        for (size_t i = 0; i < points; ++i)
            values[i] = std::tanh (juce::jlimit (minimum, maximum,
                                                 juce::jmap (static_cast<float> (i), 0.0f, static_cast<float> (points - 1), minimum, maximum)));

        values[points] = values[points - 1];
    }

    // The clamp agrees with jlimit for every number; a NaN reads the first
    // point, as in processFour, where converting it to an index is undefined.
    float processSample (float x) const noexcept
    {
        const auto clamped = x >= minimum ? (x <= maximum ? x : maximum) : minimum;
        const auto index = pointsPerUnit * clamped + offset;
        const auto i = juce::truncatePositiveToUnsignedInt (index);
        const auto f = index - static_cast<float> (i);
        const auto x0 = values[i];
        const auto x1 = values[i + 1];
        return x0 + f * (x1 - x0);
    }

    // Four lookups and, for each lane, the rise of the table across the
    // segment read (the next point less the one before): the interpolated
    // table's slope there is rise * pointsPerUnit.
    struct Four
    {
        Float4 values, rises;
    };

    // Four lookups at once, each lane computed as processSample does. The clamp
    // agrees with jlimit for every number; a NaN reads the first point instead
    // of whatever its conversion to an index would give.
    Four processFourWithRises (Float4 x) const noexcept
    {
        const Float4 lowest { minimum, minimum, minimum, minimum };
        const Float4 highest { maximum, maximum, maximum, maximum };
        x = x >= lowest ? x : lowest;
        x = x <= highest ? x : highest;

        const auto index = pointsPerUnit * x + offset;
        const auto i = __builtin_convertvector (index, Int4);
        const auto f = index - __builtin_convertvector (i, Float4);
        const Float4 x0 { values[(size_t) i[0]], values[(size_t) i[1]], values[(size_t) i[2]], values[(size_t) i[3]] };
        const Float4 x1 { values[(size_t) i[0] + 1], values[(size_t) i[1] + 1], values[(size_t) i[2] + 1], values[(size_t) i[3] + 1] };
        const auto rises = x1 - x0;
        return { x0 + f * rises, rises };
    }

    Float4 processFour (Float4 x) const noexcept
    {
        return processFourWithRises (x).values;
    }

    // Table points per unit of input.
    static constexpr float pointsPerUnit = static_cast<float> (points - 1) / (maximum - minimum);

private:
    static constexpr float offset = -minimum * pointsPerUnit;

    std::array<float, points + 1> values {};
};
