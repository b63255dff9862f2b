#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The presets the panel offers: the factory presets that came with the
// synthesiser, grouped by kind, and the user's own in the folder their Save
// dialog uses. A snapshot of both folders, taken when it is made.
class PresetLibrary
{
public:
    struct Preset
    {
        juce::String name; // the file name without ".xml"
        juce::File file;
        juce::String kind; // one of `kinds`
    };

    // The factory presets' kinds, in the order the menu gives them. A preset
    // the kinds file does not name, or names with another kind, is "Other".
    static const juce::StringArray kinds;

    // Written by the build beside the factory presets: a line "NAME = KIND"
    // (kind in lower case) for each preset that has one, "#" starting a comment.
    static constexpr const char* kindsFileName = "kinds.txt";

    static constexpr const char* presetPattern = "*.xml";
    static constexpr const char* presetExtension = ".xml";

    // The file a preset saved under this name goes to: with ".xml" added
    // unless it already ends so, the extension the Load dialog and the menu
    // look for. The panel's Save and tavrix-render's --save-preset both use it.
    static juce::File fileFor (const juce::File& chosen);

    // Either folder may be missing or empty. A user folder that is the
    // factory folder (chosen in a Load dialog) counts as none.
    PresetLibrary (const juce::File& factoryFolder, const juce::File& userFolder);

    // By kind in the order of `kinds`, then by name.
    const std::vector<Preset>& getFactoryPresets() const noexcept { return factoryPresets; }
    // By name; empty when there is no user folder.
    const std::vector<Preset>& getUserPresets() const noexcept { return userPresets; }
    juce::File getUserFolder() const { return userFolder; }

    // The preset `step` places away from `current`, round at the ends, among
    // its neighbours: the factory presets in menu order for a factory preset,
    // otherwise the presets in the same folder by name. From no preset, or
    // one no longer there, a step forward gives the first factory preset and
    // a step back the last. An empty File when there is nothing to step to.
    juce::File neighbour (const juce::File& current, int step) const;

private:
    static std::vector<Preset> presetsIn (const juce::File& folder);
    static void sortByName (std::vector<Preset>&);
    void readKinds();
    static juce::File stepWithin (const std::vector<Preset>&, const juce::File& current, int step);

    juce::File factoryFolder, userFolder;
    std::vector<Preset> factoryPresets, userPresets;
};
