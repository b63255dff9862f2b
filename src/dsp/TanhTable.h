#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <emmintrin.h>

// Four floats, or ints, side by side in one SSE2 register: the compiler's
// generic vectors, which need no wider instruction set.
using Float4 = float __attribute__ ((vector_size (4 * sizeof (float))));
using Int4 = int __attribute__ ((vector_size (4 * sizeof (int))));

// tanh from a table of Points points over [-5, 5], read with linear
// interpolation and clamped outside. The arithmetic is the framework's
// juce::dsp::LookupTableTransform, step for step and with the same points, so
// the values are the same to the bit; the points sit in a plain array the
// compiler sees through, which makes a lookup a handful of instructions.
template <size_t Points>
class BasicTanhTable
{
public:
    static constexpr float minimum = -5.0f;
    static constexpr float maximum = 5.0f;
    static constexpr size_t points = Points;

    BasicTanhTable() noexcept
    {
        // As the framework fills its table: each point's input clamped to the range,
        // and a guard point repeating the last one.
        for (size_t i = 0; i < points; ++i)
            values[i] = std::tanh (juce::jlimit (minimum, maximum,
                                                 juce::jmap (static_cast<float> (i), 0.0f, static_cast<float> (points - 1), minimum, maximum)));

        values[points] = values[points - 1];

        for (size_t i = 0; i < points; ++i)
            segments[i] = { values[i], values[i + 1] - values[i] };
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

    // Four lookups at once, each lane computed as processSample does (the
    // rises are stored beside the points, the same differences processSample
    // takes). The clamp agrees with jlimit for every number; a NaN reads the
    // first point instead of whatever its conversion to an index would give
    // (maxps returns its second operand when the first is not a number).
    Four processFourWithRises (Float4 x) const noexcept
    {
        auto clamped = _mm_max_ps ((__m128) x, (__m128) fours.lowest);
        clamped = _mm_min_ps (clamped, (__m128) fours.highest);

        const auto index = fours.pointsPerUnit * (Float4) clamped + fours.offset;
        const auto i = (__m128i) __builtin_convertvector (index, Int4);
        const auto f = index - (Float4) _mm_cvtepi32_ps (i);

        // Each lane's point and rise in one 64-bit load. The indices are 0 to
        // points - 1, so they widen without a sign extension.
        const auto* base = reinterpret_cast<const __m64*> (segments.data());
        const auto at = [base] (int point) { return base + static_cast<unsigned int> (point); };
        auto low = _mm_loadl_pi (_mm_setzero_ps(), at (_mm_cvtsi128_si32 (i)));
        low = _mm_loadh_pi (low, at (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 1))));
        auto high = _mm_loadl_pi (_mm_setzero_ps(), at (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 2))));
        high = _mm_loadh_pi (high, at (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 3))));

        const auto x0 = (Float4) _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
        const auto rises = (Float4) _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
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

    // The four-lane lookups' constants, kept in the object so that they are
    // read from memory whole rather than built from one float at every lookup.
    struct FourConstants
    {
        Float4 lowest { minimum, minimum, minimum, minimum };
        Float4 highest { maximum, maximum, maximum, maximum };
        Float4 pointsPerUnit { BasicTanhTable::pointsPerUnit, BasicTanhTable::pointsPerUnit, BasicTanhTable::pointsPerUnit, BasicTanhTable::pointsPerUnit };
        Float4 offset { BasicTanhTable::offset, BasicTanhTable::offset, BasicTanhTable::offset, BasicTanhTable::offset };
    };

    FourConstants fours {};

    // Each point with the rise to the next, for the four-lane lookups.
    struct Segment
    {
        float value, rise;
    };

    std::array<Segment, points> segments {};
};

// The ladder's own table: 128 points. Its straight segments and their corners
// are part of the filter's classic grit.
using TanhTable = BasicTanhTable<128>;

// Eight times finer: the corners' harmonics fall some 36 dB lower, below what
// the oversampled Clean ladder folds back anyway.
using FineTanhTable = BasicTanhTable<1024>;
