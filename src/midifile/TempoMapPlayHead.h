#pragma once

#include "midifile/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

// A host's play head for a tune played from its start, as tavrix-render
// plays a MIDI file: the song plays throughout, and each block is told the
// tempo, the position in quarter notes, the time signature and the bar from
// the tune's tempo map. A map without beats gives the time alone.
class TempoMapPlayHead final : public juce::AudioPlayHead
{
public:
    // The map is read, not copied: it must outlive the play head.
    TempoMapPlayHead (const TempoMap& map, double sampleRate) noexcept;

    // The block about to be processed starts at this sample of the tune.
    void moveTo (juce::int64 sample) noexcept { position = sample; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    const TempoMap& tempoMap;
    const double sampleRate;
    juce::int64 position = 0;
};
