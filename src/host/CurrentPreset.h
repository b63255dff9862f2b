#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

// The preset the sound last came from or went to through the panel: its file
// and every parameter's value at that moment. The sound counts as edited
// while any parameter differs from those values, so turning a knob away and
// back again, or undoing the change, leaves it unedited. Before any preset the
// reference is the parameters' defaults. Kept by the processor, so a panel
// opened again still names it; not part of the state. Message thread.
class CurrentPreset
{
public:
    // The file now holds, or was just read into, the parameters' values.
    void set (const juce::File& presetFile, const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        file = presetFile;
        values.clear();

        for (const auto* p : parameters)
            values.push_back (p->getValue());
    }

    bool isEdited (const juce::Array<juce::AudioProcessorParameter*>& parameters) const
    {
        for (int i = 0; i < parameters.size(); ++i)
        {
            const auto* p = parameters[i];
            const auto reference = (size_t) i < values.size() ? values[(size_t) i] : p->getDefaultValue();

            if (std::abs (p->getValue() - reference) > sameValue)
                return true;
        }

        return false;
    }

    // No file until a preset has been loaded or saved.
    juce::File getFile() const { return file; }

    juce::String getName() const
    {
        return file == juce::File() ? juce::String ("Default") : file.getFileNameWithoutExtension();
    }

private:
    // A value passing through the parameter tree (a load, an undo) comes back
    // a few float steps away from where it was; no edit moves it this little.
    static constexpr float sameValue = 1.0e-5f;

    juce::File file;
    std::vector<float> values; // normalised, in the parameters' order
};
