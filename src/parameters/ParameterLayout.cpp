/*
 * Builds the framework's parameters from the rows of the ParameterTable, one for each row and in
 * the table's order. The row's kind picks the parameter class, and its unit supplies the label
 * and, for percentages, the conversion to and from text.
 */
#include "parameters/ParameterLayout.h"

namespace
{
constexpr int percentDecimals = 1;

// The framework passes a maximum length as the second argument; it is ignored, so 0.3 always reads
// "30.0".
juce::String percentFromFraction (float fraction, int)
{
    return juce::String (fraction * 100.0f, percentDecimals);
}

// Undoes percentFromFraction, with or without the sign: "45 %" gives 0.45. Text that starts with
// no number gives 0.
float fractionFromPercent (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("%", false, false).trim().getFloatValue() / 100.0f;
}

juce::AudioParameterFloatAttributes attributesFor (const ParameterTable::Unit& unit)
{
    auto attributes = juce::AudioParameterFloatAttributes().withLabel (unit.label);

    if (unit.display == ParameterTable::Display::percent)
        attributes = attributes.withStringFromValueFunction (percentFromFraction)
                               .withValueFromStringFunction (fractionFromPercent);

    return attributes;
}

std::unique_ptr<juce::RangedAudioParameter> parameterOf (const ParameterTable::Row& row)
{
    using Kind = ParameterTable::Kind;
    const juce::ParameterID id { row.id, 0 };

    switch (row.kind)
    {
        case Kind::onOff:
            return std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue != 0.0f);

        case Kind::choice:
        {
            // The labels' order is the choice's index, which the row's default counts from 0.
            juce::StringArray labels;
            for (int i = 0; i < row.choices.size; ++i)
                labels.add (row.choices[i]);
            return std::make_unique<juce::AudioParameterChoice> (id, row.name, labels, (int) row.defaultValue);
        }

        // Both kinds become the float parameter below; they differ only in the interval and skew
        // their rows hold.
        case Kind::linear:
        case Kind::shaped:
            break;
    }

    return std::make_unique<juce::AudioParameterFloat> (
        id, row.name, juce::NormalisableRange<float> (row.minimum, row.maximum, row.interval, row.skew, false),
        row.defaultValue, attributesFor (row.unit));
}
} // namespace

bool ParameterLayout::isPlayerSetup (const juce::String& parameterID)
{
    // An ID the table doesn't know counts as not being setup.
    const auto* row = ParameterTable::find (parameterID);
    return row != nullptr && row->playerSetup;
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterLayout::create()
{
    // The order of creation is the parameter index hosts see.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : ParameterTable::rows)
        layout.add (parameterOf (row));

    return layout;
}
