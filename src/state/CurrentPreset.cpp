/*
 * Tells whether the sound still matches a preset by comparing live parameter values with a
 * snapshot. set takes the snapshot, isEdited compares against it by index, and createXml and
 * fromXml carry the outcome through a session. The snapshot itself is not written out, so fromXml
 * takes a new one from the parameters it is given.
 */
#include "state/CurrentPreset.h"

#include "parameters/ParameterLayout.h"

#include <cmath>

const juce::String CurrentPreset::sessionTag { "CurrentPreset" };
const juce::String CurrentPreset::presetTag { "Preset" };

namespace
{
const juce::Identifier nameAttribute { "name" }, fileAttribute { "file" }, editedAttribute { "edited" };

bool isPartOfTheSound (const juce::AudioProcessorParameter& parameter)
{
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter);
    // A parameter that exposes no ID cannot be looked up, so it counts as sound.
    return hosted == nullptr || ! ParameterLayout::isPlayerSetup (hosted->getParameterID());
}
} // namespace

void CurrentPreset::set (const juce::File& presetFile, const juce::String& presetName, const Parameters& parameters)
{
    file = presetFile;
    name = presetName;
    // Without this, a flag left by fromXml would keep isEdited true whatever the values.
    editedBeforeRestore = false;
    values.clear();

    for (const auto* p : parameters)
        values.push_back (p->getValue());
}

bool CurrentPreset::isEdited (const Parameters& parameters) const
{
    if (editedBeforeRestore)
        return true;

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* p = parameters[i];
        // Before set has run, values is empty and each index falls back to the default.
        const auto reference = (size_t) i < values.size() ? values[(size_t) i] : p->getDefaultValue();

        // Against a reference of 0.5, 0.500005 counts as the same and 0.501 as edited. The cast
        // runs only for parameters that moved.
        if (std::abs (p->getValue() - reference) > sameValue && isPartOfTheSound (*p))
            return true;
    }

    return false;
}

juce::String CurrentPreset::getName() const
{
    // The file's name wins over the stored one.
    if (file != juce::File())
        return file.getFileNameWithoutExtension();

    return name.isNotEmpty() ? name : juce::String ("Default");
}

std::unique_ptr<juce::XmlElement> CurrentPreset::createXml (const Parameters& parameters) const
{
    if (isDefault())
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (sessionTag);
    element->setAttribute (nameAttribute, getName());

    if (file != juce::File())
        element->setAttribute (fileAttribute, file.getFullPathName());

    element->setAttribute (editedAttribute, isEdited (parameters));
    return element;
}

CurrentPreset CurrentPreset::fromXml (const juce::XmlElement* element, const Parameters& parameters)
{
    CurrentPreset restored;

    if (element == nullptr)
        return restored;

    // A state edited by hand may hold any text: only a whole path names a file.
    const auto path = element->getStringAttribute (fileAttribute);
    const auto presetFile = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    restored.set (presetFile, element->getStringAttribute (nameAttribute), parameters);
    // This must follow set, which clears the flag. With neither a name nor a whole path, the
    // edited attribute is ignored.
    restored.editedBeforeRestore = ! restored.isDefault() && element->getBoolAttribute (editedAttribute);
    return restored;
}

std::unique_ptr<juce::XmlElement> CurrentPreset::createPresetTag (const juce::String& presetName)
{
    auto element = std::make_unique<juce::XmlElement> (presetTag);
    element->setAttribute (nameAttribute, presetName);
    return element;
}

juce::String CurrentPreset::nameInPresetTag (const juce::XmlElement& element)
{
    return element.getStringAttribute (nameAttribute);
}
