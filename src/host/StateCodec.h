#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The state block as hosts and preset files keep it: the parameter tree's
// document in the framework's binary XML wrapping, with the MIDI controller
// bindings and the tuning as elements of their own beside the parameters when
// they differ from the defaults.
namespace StateCodec
{
extern const juce::String treeType;

// The block for this parameter document and, unless null, this bindings
// element and this tuning element.
void write (const juce::XmlElement& parameters, const juce::XmlElement* bindings, const juce::XmlElement* tuning,
            juce::MemoryBlock& destination);

// The document inside a state block, or nullptr when the bytes are not a
// state block of this synthesiser.
std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

// A state block taken apart: the parameter document, ready for the tree, and
// the bindings and tuning elements (null when the block has none).
struct Contents
{
    std::unique_ptr<juce::XmlElement> parameters;
    std::unique_ptr<juce::XmlElement> bindings;
    std::unique_ptr<juce::XmlElement> tuning;
};

// Null parameters when the block is refused. Values that read as NaN are
// dropped, so their parameters take their defaults; exponents too large to
// read are bounded. `isParameter` tells which element IDs are parameters.
Contents read (const void* data, int sizeInBytes, const std::function<bool (const juce::String&)>& isParameter);
} // namespace StateCodec
