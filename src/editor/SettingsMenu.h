#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The panel's settings menu: how far the pitch wheel bends, and which MIDI
// channel the synthesiser answers. Each choice reaches its parameter as one
// gesture of its own, so it can be undone and hosts record it like a knob move.
class SettingsMenu
{
public:
    explicit SettingsMenu (juce::AudioProcessorValueTreeState&);

    // The bend ranges offered, in semitones; a range set some other way is
    // shown among them, ticked, too.
    static constexpr std::array<float, 7> bendRanges { { 1.0f, 2.0f, 3.0f, 5.0f, 7.0f, 12.0f, 24.0f } };
    static constexpr int numMidiChannels = 16;

    // Item IDs: a bend range by its index in bendRanges, a channel by its
    // number (0 for all channels).
    enum MenuItem
    {
        firstBendRangeItem = 100,
        currentBendRangeItem = 199, // a range not among the offered ones
        firstMidiChannelItem = 200
    };

    juce::PopupMenu menu() const;
    void choose (int item);

private:
    float bendRange() const;
    int midiChannel() const;

    juce::RangedAudioParameter& bendRangeParameter;
    juce::RangedAudioParameter& midiChannelParameter;
    juce::ParameterAttachment bendRangeAttachment, midiChannelAttachment;

    JUCE_DECLARE_NON_COPYABLE (SettingsMenu)
};
