#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstddef>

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

    float processSample (float x) const noexcept
    {
        const auto index = scaler * juce::jlimit (minimum, maximum, x) + offset;
        const auto i = juce::truncatePositiveToUnsignedInt (index);
        const auto f = index - static_cast<float> (i);
        const auto x0 = values[i];
        const auto x1 = values[i + 1];
        return x0 + f * (x1 - x0);
    }

private:
    static constexpr float scaler = static_cast<float> (points - 1) / (maximum - minimum);
    static constexpr float offset = -minimum * scaler;

    std::array<float, points + 1> values {};
};
