#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The preset the sound last came from or went to: its name, its file when it
// has one (a host's preset has none), and every parameter's value at that
// moment. The sound counts as edited while any parameter of the sound differs
// from those values, so turning a knob away and back again, or undoing the
// change, leaves it unedited; the player's setup is no part of the sound.
// Before any preset the reference is the parameters' defaults. A session's
// state keeps the name, the file and whether the sound was edited, so a
// restart names the same preset. A value: the processor keeps one under its
// lock and hands out copies.
class CurrentPreset
{
public:
    using Parameters = juce::Array<juce::AudioProcessorParameter*>;

    // The file now holds, or was just read into, the parameters' values.
    void set (const juce::File& presetFile, const Parameters& parameters)
    {
        set (presetFile, presetFile.getFileNameWithoutExtension(), parameters);
    }

    // A preset known by its name, with or without a file.
    void set (const juce::File& presetFile, const juce::String& presetName, const Parameters&);

    bool isEdited (const Parameters&) const;

    // No file until a preset has been loaded or saved, or for a host's preset.
    juce::File getFile() const { return file; }

    // "Default" before any preset.
    juce::String getName() const;
    bool isDefault() const { return file == juce::File() && name.isEmpty(); }

    // For a session's state: the name, the file and whether the sound was
    // edited since; null before any preset, where the defaults tell.
    std::unique_ptr<juce::XmlElement> createXml (const Parameters&) const;

    // From a session's state, the parameters already restored: they are the
    // reference unless the sound had been edited, whose reference is lost, so
    // it stays edited until the next load or save. Null gives the defaults.
    static CurrentPreset fromXml (const juce::XmlElement*, const Parameters&);

    // A preset's own state block names it in an element of this tag, which
    // also tells a host's preset from a session.
    static std::unique_ptr<juce::XmlElement> createPresetTag (const juce::String& presetName);
    static juce::String nameInPresetTag (const juce::XmlElement&);

    static const juce::String sessionTag;
    static const juce::String presetTag;

private:
    // A value passing through the parameter tree (a load, an undo) comes back
    // a few float steps away from where it was; no edit moves it this little.
    static constexpr float sameValue = 1.0e-5f;

    juce::File file;
    juce::String name;
    std::vector<float> values; // normalised, in the parameters' order
    bool editedBeforeRestore = false;
};
