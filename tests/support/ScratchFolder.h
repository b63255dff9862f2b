#pragma once

#include <juce_core/juce_core.h>

// A new, empty folder under the system's temporary folder, removed with
// everything in it when the test is done. Its name is unique across
// processes: CTest runs many test programs at once, and two of them asking
// for "the next free name" at the same moment would get the same folder.
class ScratchFolder
{
public:
    explicit ScratchFolder (const juce::String& prefix)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + "-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File folder;
};
