#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The synthesiser has a single sound that answers to every key on every channel.
class VornSound final : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};
