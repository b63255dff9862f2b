/*
 * Loads a file into the caller's block after checking existence and size; missing and unreadable
 * files report alike.
 */
#include "state/PresetFile.h"

namespace PresetFile
{
Outcome read (const juce::File& file, juce::MemoryBlock& block)
{
    if (! file.existsAsFile())
        return Outcome::cannotRead;

    if (file.getSize() > largestBytes)
        return Outcome::tooLarge;

    return file.loadFileAsData (block) ? Outcome::read : Outcome::cannotRead;
}
} // namespace PresetFile
