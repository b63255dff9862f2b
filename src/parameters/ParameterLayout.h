#pragma once

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The synthesiser's parameters, in the order hosts see them, as the
// framework holds them: built from the ParameterTable.
namespace ParameterLayout
{
// The layout's size; the processor checks it at construction.
constexpr int numParameters = ParameterTable::numParameters;

// Bend range in semitones when no RPN 0 or setting says otherwise.
constexpr float defaultPitchBendRange = ParameterTable::defaultPitchBendRange;

// The player's setup: how the synthesiser is played on this rig, not how it
// sounds. Presets neither carry nor change these; a host's session and the
// app's settings keep them, as they keep the MIDI controller bindings.
constexpr auto playerSetup = ParameterTable::playerSetup;

bool isPlayerSetup (const juce::String& parameterID);

// Every parameter, new and in its default state. Parameters added later are
// appended, so a state block written before them loads with their defaults.
juce::AudioProcessorValueTreeState::ParameterLayout create();
} // namespace ParameterLayout
