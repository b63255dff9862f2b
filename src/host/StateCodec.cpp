#include "host/StateCodec.h"

#include "host/ControllerBindings.h"
#include "host/StateBlockReader.h"
#include "host/Tuning.h"

#include <cmath>

const juce::String StateCodec::treeType { "VornParameters" };

void StateCodec::write (const juce::XmlElement& parameters, const juce::XmlElement* bindings, const juce::XmlElement* tuning,
                        juce::MemoryBlock& destination)
{
    if (bindings == nullptr && tuning == nullptr)
    {
        juce::AudioProcessor::copyXmlToBinary (parameters, destination);
        return;
    }

    juce::XmlElement document (parameters);

    for (const auto* extra : { bindings, tuning })
        if (extra != nullptr)
            document.addChildElement (new juce::XmlElement (*extra));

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
} // namespace

StateCodec::Contents StateCodec::read (const void* data, int sizeInBytes,
                                       const std::function<bool (const juce::String&)>& isParameter)
{
    Contents contents;
    contents.parameters = parse (data, sizeInBytes);

    if (contents.parameters == nullptr)
        return contents;

    // The bindings live beside the parameters, never in the parameter tree,
    // which would write a stale copy back. The first element counts.
    if (auto* bindings = contents.parameters->getChildByName (ControllerBindings::elementTag))
        contents.bindings = std::make_unique<juce::XmlElement> (*bindings);

    while (auto* bindings = contents.parameters->getChildByName (ControllerBindings::elementTag))
        contents.parameters->removeChildElement (bindings, true);

    // The tuning likewise.
    if (auto* tuning = contents.parameters->getChildByName (Tuning::elementTag))
        contents.tuning = std::make_unique<juce::XmlElement> (*tuning);

    while (auto* tuning = contents.parameters->getChildByName (Tuning::elementTag))
        contents.parameters->removeChildElement (tuning, true);

    replaceUnreadableValues (*contents.parameters, isParameter);
    return contents;
}
