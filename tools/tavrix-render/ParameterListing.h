#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

// tavrix-render --list-params: one line per parameter, in host order, giving
// its ID, display name, kind, range and default as plain values (what --set
// takes), and for a choice each label with its value.
void printParameterList (const juce::AudioProcessor& processor, std::ostream& out);
