/*
 * Prints the processor's parameters as aligned text, turning stored 0 to 1 values into plain ones
 * and describing each range by the parameter's type.
 */
#include "ParameterListing.h"

namespace
{
// Four decimals, then zeros and the point are cut: 0.5000 gives 0.5 and 200.0000 gives 200. The
// zeros go first, so the point protects those of the whole number.
juce::String plain (float value)
{
    return juce::String (value, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String describeRange (const juce::RangedAudioParameter& param)
{
    const auto& range = param.getNormalisableRange();

    // Switches and choices are ranged parameters too, so they are picked out before the general
    // number case.
    if (dynamic_cast<const juce::AudioParameterBool*> (&param) != nullptr)
        return "switch  0 or 1";

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&param))
        return "choice  0 to " + juce::String (choice->choices.size() - 1);

    auto text = "number  " + plain (range.start) + " to " + plain (range.end) + ", step " + plain (range.interval);
    if (range.skew != 1.0f)
        text << ", skew " << plain (range.skew);
    return text;
}

// Empty for anything but a choice, which tells printParameterList to add nothing after the
// default.
juce::String describeChoices (const juce::RangedAudioParameter& param)
{
    auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&param);
    if (choice == nullptr)
        return {};

    juce::StringArray labels;
    for (int i = 0; i < choice->choices.size(); ++i)
        labels.add (juce::String (i) + " \"" + choice->choices[i] + "\"");

    return labels.joinIntoString (", ");
}
} // namespace

void printParameterList (const juce::AudioProcessor& processor, std::ostream& out)
{
    for (auto* p : processor.getParameters())
    {
        auto* param = dynamic_cast<const juce::RangedAudioParameter*> (p);
        if (param == nullptr)
            continue;

        const auto defaultValue = param->convertFrom0to1 (param->getDefaultValue());
        // Padding never shortens, so an ID over 27 characters pushes its row out of line.
        auto line = param->getParameterID().paddedRight (' ', 27)
                  + ("\"" + param->getName (64) + "\"").paddedRight (' ', 22)
                  + describeRange (*param).paddedRight (' ', 44)
                  + "default " + plain (defaultValue);

        if (const auto choices = describeChoices (*param); choices.isNotEmpty())
            line << ": " << choices;

        out << line.trimEnd() << '\n';
    }
}
