/*
 * Lists the preset files of a factory and a user folder and finds the file a given number of steps
 * from the current one. The constructor does the disk work: it scans both folders, sorts by name,
 * reads the factory kinds file and then groups the factory list by kind. Later calls work on those
 * lists, except that neighbour() scans the current file's folder afresh when it is neither of the
 * two.
 */
#include "editor/PresetLibrary.h"

#include <algorithm>

namespace
{
// Must be defined above `kinds`, whose initialiser copies it: objects in one source file are
// initialised from top to bottom.
const juce::String otherKind { "Other" };

// Index into `kinds`; the last entry, Other, for anything unknown.
int kindOrder (const juce::String& kind)
{
    // The fallback is the last index, so Other has to stay at the end of `kinds`.
    const auto i = PresetLibrary::kinds.indexOf (kind);
    return i >= 0 ? i : PresetLibrary::kinds.size() - 1;
}

// "effects" -> "Effects"; a kind not in the list falls under Other.
juce::String kindNamed (const juce::String& lowerCase)
{
    const auto word = lowerCase.trim().toLowerCase();
    // Gives "Bass" for " BASS ". As only the first letter is a capital, an entry such as "FX" in
    // `kinds` would never match.
    const auto shown = word.substring (0, 1).toUpperCase() + word.substring (1);
    return PresetLibrary::kinds.contains (shown) && shown != otherKind ? shown : otherKind;
}
} // namespace

const juce::StringArray PresetLibrary::kinds { "Bass", "Lead", "Keys", "Pad", "Effects", "Drums", otherKind };

// The lists are read from the members, not the arguments, so the folders must stay declared before
// them.
PresetLibrary::PresetLibrary (const juce::File& factory, const juce::File& user)
    : factoryFolder (factory),
      userFolder (user == factory ? juce::File() : user),
      factoryPresets (presetsIn (factoryFolder)),
      userPresets (presetsIn (userFolder))
{
    readKinds();

    // Stable, so presets of one kind keep the name order from presetsIn(). It has to follow
    // readKinds(), which sets the kinds it compares.
    std::stable_sort (factoryPresets.begin(), factoryPresets.end(),
                      [] (const Preset& a, const Preset& b) { return kindOrder (a.kind) < kindOrder (b.kind); });
}

std::vector<PresetLibrary::Preset> PresetLibrary::presetsIn (const juce::File& folder)
{
    std::vector<Preset> presets;

    if (! folder.isDirectory())
        return presets;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, presetPattern))
        presets.push_back ({ file.getFileNameWithoutExtension(), file, otherKind });

    sortByName (presets);
    return presets;
}

void PresetLibrary::sortByName (std::vector<Preset>& presets)
{
    // Natural comparison puts "Lead 2" before "Lead 10".
    std::sort (presets.begin(), presets.end(),
               [] (const Preset& a, const Preset& b) { return a.name.compareNatural (b.name) < 0; });
}

void PresetLibrary::readKinds()
{
    // A missing or unreadable kinds file leaves every preset under Other.
    if (factoryPresets.empty())
        return;

    juce::StringArray lines;
    lines.addLines (factoryFolder.getChildFile (kindsFileName).loadFileAsString());

    for (const auto& line : lines)
    {
        // "Sub = bass # low" becomes name "Sub" and kind "Bass". A preset name containing "#" or
        // "=" therefore cannot be matched.
        const auto setting = line.upToFirstOccurrenceOf ("#", false, false);

        if (! setting.containsChar ('='))
            continue;

        const auto name = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto kind = kindNamed (setting.fromFirstOccurrenceOf ("=", false, false));

        for (auto& preset : factoryPresets)
            if (preset.name == name)
                preset.kind = kind;
    }
}

juce::File PresetLibrary::neighbour (const juce::File& current, int step) const
{
    if (current != juce::File())
    {
        const auto folder = current.getParentDirectory();

        if (folder == factoryFolder && ! factoryPresets.empty())
            return stepWithin (factoryPresets, current, step);

        if (folder == userFolder && ! userPresets.empty())
            return stepWithin (userPresets, current, step);

        if (const auto others = presetsIn (folder); ! others.empty() && folder != factoryFolder && folder != userFolder)
            return stepWithin (others, current, step);
    }

    // An empty file is in no list, so this yields the first or last factory preset.
    return stepWithin (factoryPresets, {}, step);
}

juce::File PresetLibrary::stepWithin (const std::vector<Preset>& presets, const juce::File& current, int step)
{
    if (presets.empty())
        return {};

    const auto count = (int) presets.size();
    const auto found = std::find_if (presets.begin(), presets.end(), [&] (const Preset& p) { return p.file == current; });

    if (found == presets.end())
        return presets[step >= 0 ? 0 : (size_t) (count - 1)].file;

    const auto index = (int) (found - presets.begin());
    // The second modulo handles negative steps: with 5 presets, index 0 and step -1, -1 + 5 gives
    // 4, the last.
    const auto next = ((index + step) % count + count) % count;
    return presets[(size_t) next].file;
}

juce::File PresetLibrary::fileFor (const juce::File& chosen)
{
    // In lower case: the folders are searched case-sensitively where file names are.
    const juce::String extension { presetExtension };
    const auto chosenExtension = chosen.getFileExtension();

    if (chosenExtension == extension)
        return chosen;

    // Changes just the case, so "bass.XML" becomes "bass.xml".
    if (chosenExtension.equalsIgnoreCase (extension))
        return chosen.withFileExtension (extension);

    // Added, not swapped: "bass.v2" becomes "bass.v2.xml".
    return chosen.getSiblingFile (chosen.getFileName() + extension);
}
