#pragma once

#include <juce_core/juce_core.h>

// Replaces a file's content without ever leaving it half written: the bytes go
// to a hidden file beside the target, which is moved over the target only once
// all of them are on disk. On failure the old file is left exactly as it was.
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes);
