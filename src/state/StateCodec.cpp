#include "state/StateCodec.h"

#include "control/ControllerBindings.h"
#include "state/CurrentPreset.h"
#include "control/MpeZones.h"
#include "state/StateBlockReader.h"
#include "tuning/Tuning.h"

#include <algorithm>
#include <cmath>

const juce::String StateCodec::treeType { "VornParameters" };

void StateCodec::write (const juce::XmlElement& parameters, std::initializer_list<const juce::XmlElement*> others,
                        juce::MemoryBlock& destination)
{
    if (std::all_of (others.begin(), others.end(), [] (const auto* other) { return other == nullptr; }))
    {
        juce::AudioProcessor::copyXmlToBinary (parameters, destination);
        return;
    }

    juce::XmlElement document (parameters);

    for (const auto* other : others)
        if (other != nullptr)
            document.addChildElement (new juce::XmlElement (*other));

    juce::AudioProcessor::copyXmlToBinary (document, destination);
}

std::unique_ptr<juce::XmlElement> StateCodec::parse (const void* data, int sizeInBytes)
{
    return StateBlockReader::read (data, sizeInBytes, treeType);
}

namespace
{
// A value that reads as NaN would pass through the range conversion untouched
// and leave the parameter undefined: treat it like a missing value, which
// gives the default. Infinities clamp like any number. The tree connects a
// parameter to any top-level element with its id, PARAM or not.
void replaceUnreadableValues (juce::XmlElement& document, const std::function<bool (const juce::String&)>& isParameter)
{
    for (auto* element : document.getChildIterator())
    {
        if (! element->hasAttribute ("value") || ! isParameter (element->getStringAttribute ("id")))
            continue;

        const auto text = element->getStringAttribute ("value");
        const auto readable = StateBlockReader::withBoundedExponent (text);

        if (std::isnan (readable.getFloatValue()))
            element->removeAttribute ("value");
        else if (readable != text)
            element->setAttribute ("value", readable);
    }
}

// Takes every element of this name out of the document and returns a copy of
// the first one (null when there is none): the first element counts.
std::unique_ptr<juce::XmlElement> takeElement (juce::XmlElement& document, const juce::String& tag)
{
    std::unique_ptr<juce::XmlElement> first;

    if (auto* element = document.getChildByName (tag))
        first = std::make_unique<juce::XmlElement> (*element);

    while (auto* element = document.getChildByName (tag))
        document.removeChildElement (element, true);

    return first;
}
} // namespace

StateCodec::Contents StateCodec::read (const void* data, int sizeInBytes,
                                       const std::function<bool (const juce::String&)>& isParameter)
{
    Contents contents;
    contents.parameters = parse (data, sizeInBytes);

    if (contents.parameters == nullptr)
        return contents;

    // These live beside the parameters, never in the parameter tree, which
    // would write a stale copy back.
    contents.bindings = takeElement (*contents.parameters, ControllerBindings::elementTag);
    contents.tuning = takeElement (*contents.parameters, Tuning::elementTag);
    contents.mpe = takeElement (*contents.parameters, MpeZones::elementTag);
    contents.currentPreset = takeElement (*contents.parameters, CurrentPreset::sessionTag);
    contents.preset = takeElement (*contents.parameters, CurrentPreset::presetTag);

    replaceUnreadableValues (*contents.parameters, isParameter);
    return contents;
}
