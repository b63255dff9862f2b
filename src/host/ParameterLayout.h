#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The synthesiser's parameters, in the order hosts see them.
namespace ParameterLayout
{
// The layout's size; the processor checks it at construction.
constexpr int numParameters = 51;

// Bend range in semitones when no RPN 0 or setting says otherwise.
constexpr float defaultPitchBendRange = 12.0f;

// Every parameter, new and in its default state. Parameters added later are
// appended, so a state block written before them loads with their defaults.
juce::AudioProcessorValueTreeState::ParameterLayout create();
} // namespace ParameterLayout
