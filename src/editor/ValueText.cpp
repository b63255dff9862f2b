#include "editor/ValueText.h"

#include "parameters/ParameterTable.h"

#include <cmath>

namespace
{
using Display = ParameterTable::Display;

constexpr int significantFigures = 3;
constexpr int mostDecimals = 2;
constexpr float thousand = 1000.0f;

int decimalsFor (double value)
{
    if (value == 0.0)
        return mostDecimals;

    const auto magnitude = (int) std::floor (std::log10 (std::abs (value)));
    return juce::jlimit (0, mostDecimals, significantFigures - 1 - magnitude);
}

double roundedTo (double value, int decimals)
{
    const auto scale = std::pow (10.0, decimals);
    return std::round (value * scale) / scale;
}

// The framework writes a number with no decimals in its own free format.
juce::String fixed (double value, int decimals)
{
    return decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
}

// Three significant figures, two decimals at most. Rounding can carry into
// another digit (9.996 reads 10.0), so the figures are counted again after it.
juce::String threeFigures (double value)
{
    const auto decimals = decimalsFor (roundedTo (value, decimalsFor (value)));
    return fixed (roundedTo (value, decimals), decimals);
}

// Switching to the larger unit where the rounded value reaches a thousand,
// so 999.7 Hz reads 1.00 kHz.
juce::String withPrefix (double value, const char* unit, const char* thousandsUnit)
{
    if (std::abs (roundedTo (value, decimalsFor (value))) >= thousand)
        return threeFigures (value / thousand) + " " + thousandsUnit;

    return threeFigures (value) + " " + unit;
}

juce::String timeText (double seconds)
{
    // Held in seconds; milliseconds are the smaller unit here.
    const auto milliseconds = seconds * thousand;
    return withPrefix (milliseconds, "ms", "s");
}

juce::String semitoneText (double semitones)
{
    constexpr int centDecimals = 2;
    auto rounded = roundedTo (semitones, centDecimals);
    if (rounded == 0.0)
        rounded = 0.0; // no "-0.00"

    return (rounded > 0.0 ? "+" : "") + juce::String (rounded, centDecimals) + " semitones";
}

juce::String bendRangeText (double semitones)
{
    constexpr int centDecimals = 2;
    const auto rounded = roundedTo (semitones, centDecimals);
    auto number = juce::String (rounded, centDecimals);

    // 12 semitones, 2.5 semitones: the decimals only where there are cents.
    number = number.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return number + (rounded == 1.0 ? " semitone" : " semitones");
}

juce::String percentText (double amount)
{
    // Whole percent, with a tenth below ten, where the skewed knobs spend much of their travel.
    constexpr double fineBelow = 10.0;
    const auto percent = amount * 100.0;
    const auto tenths = std::abs (roundedTo (percent, 1));
    const auto decimals = tenths > 0.0 && tenths < fineBelow ? 1 : 0;
    return fixed (roundedTo (percent, decimals), decimals) + "%";
}

juce::String choiceText (const juce::AudioParameterChoice& choice, float index)
{
    const auto i = juce::jlimit (0, choice.choices.size() - 1, juce::roundToInt (index));
    return choice.choices[i];
}

juce::String footageText (const juce::String& label)
{
    // The octave labels are pipe lengths in feet, as the panel's scale marks them; "LO" is not.
    return label.containsOnly ("0123456789") && label.isNotEmpty() ? label + "'" : label;
}
} // namespace

juce::String ValueText::of (const juce::RangedAudioParameter& parameter, float plainValue)
{
    const auto* row = ParameterTable::find (parameter.getParameterID());
    const auto display = row != nullptr ? row->unit.display : Display::asParameter;
    const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter);
    const auto isOn = plainValue >= 0.5f;

    switch (display)
    {
        case Display::hertz:     return withPrefix (plainValue, "Hz", "kHz");
        case Display::time:      return timeText (plainValue);
        case Display::semitones: return semitoneText (plainValue);
        case Display::bendRange: return bendRangeText (plainValue);
        case Display::percent:   return percentText (plainValue);
        case Display::number:    return juce::String (plainValue, mostDecimals);
        case Display::twoWay:
            if (choice != nullptr)
                return choiceText (*choice, isOn ? 1.0f : 0.0f);
            break;
        case Display::footage:
            if (choice != nullptr)
                return footageText (choiceText (*choice, plainValue));
            break;
        case Display::asParameter:
            break;
    }

    // Switches read On and Off, choices their label.
    if (choice != nullptr)
        return choiceText (*choice, plainValue);

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return isOn ? "On" : "Off";

    return parameter.getText (parameter.convertTo0to1 (plainValue), 0);
}

juce::String ValueText::ofBendRange (double semitones)
{
    return bendRangeText (semitones);
}
