/*
 * Answers a processor's question where the song is: the sample position set by moveTo becomes
 * seconds, and the tempo map turns these into the musical fields.
 */
#include "midifile/TempoMapPlayHead.h"

TempoMapPlayHead::TempoMapPlayHead (const TempoMap& map, double rate) noexcept
    : tempoMap (map), sampleRate (rate)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TempoMapPlayHead::getPosition() const
{
    const auto seconds = (double) position / sampleRate;

    PositionInfo info;
    info.setIsPlaying (true);
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);

    if (! tempoMap.hasBeats())
        return info;

    const auto place = tempoMap.at (seconds);

    // While the tempo stands still the BPM is left unset, so the host's reader never gets a tempo
    // of 0.
    if (place.tempoBpm > 0.0)
        info.setBpm (place.tempoBpm);

    info.setPpqPosition (place.quarterNotes);
    info.setTimeSignature (TimeSignature { place.numerator, place.denominator });
    info.setPpqPositionOfLastBarStart (place.barStartQuarterNotes);
    info.setBarCount (place.bars);
    return info;
}
