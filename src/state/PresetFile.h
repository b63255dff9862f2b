#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// Reads a preset file whole, as the panel and the tools load one. A state
// block says its length in an int, so no preset comes near 2 GiB: a bigger
// file is refused before any of it is read.
namespace PresetFile
{
constexpr juce::int64 largestBytes = std::numeric_limits<int>::max();

enum class Outcome { read, cannotRead, tooLarge };

Outcome read (const juce::File& file, juce::MemoryBlock& block);
} // namespace PresetFile
