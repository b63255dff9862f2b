#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// How the panel puts a parameter's value into words: in the unit the control
// works in (hertz, milliseconds or seconds, semitones, percent), a choice by
// its label and a switch by what it selects. The value pop-ups, the settings
// menu and screen readers all read it from here, so they say the same.
namespace ValueText
{
// The text for a plain value of the parameter (as the parameter's range holds
// it: a switch 0 or 1, a choice its index).
juce::String of (const juce::RangedAudioParameter& parameter, float plainValue);

// A bend range that is no parameter's (an MPE zone's notes), as the bend range reads.
juce::String ofBendRange (double semitones);
} // namespace ValueText
