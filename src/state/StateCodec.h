#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <initializer_list>
#include <memory>

// The state block as hosts and preset files keep it: the parameter tree's
// document in the framework's binary XML wrapping, with elements of their own
// beside the parameters: the MIDI controller bindings, the tuning and the MPE
// zones when they differ from the defaults, and either the preset a session's sound came from
// or, in a preset's own block, the preset's name (see CurrentPreset).
namespace StateCodec
{
extern const juce::String treeType;

// The block for this parameter document and, after it in this order, each of
// the other elements that is not null.
void write (const juce::XmlElement& parameters, std::initializer_list<const juce::XmlElement*> others,
            juce::MemoryBlock& destination);

// The document inside a state block, or nullptr when the bytes are not a
// state block of this synthesiser.
std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

// A state block taken apart: the parameter document, ready for the tree, and
// the other elements (each null when the block has none).
struct Contents
{
    std::unique_ptr<juce::XmlElement> parameters;
    std::unique_ptr<juce::XmlElement> bindings;
    std::unique_ptr<juce::XmlElement> tuning;
    std::unique_ptr<juce::XmlElement> mpe;
    std::unique_ptr<juce::XmlElement> currentPreset; // a session's
    std::unique_ptr<juce::XmlElement> preset;        // a preset's own name: the block is a preset
};

// Null parameters when the block is refused. Values that read as NaN are
// dropped, so their parameters take their defaults; exponents too large to
// read are bounded. `isParameter` tells which element IDs are parameters.
Contents read (const void* data, int sizeInBytes, const std::function<bool (const juce::String&)>& isParameter);
} // namespace StateCodec
