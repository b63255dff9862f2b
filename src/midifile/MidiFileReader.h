#pragma once

#include "midifile/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Reads a Standard MIDI File as people have them: all tracks merged into one
// sequence timed in seconds. Damage is read around where the notes are still
// there to be read: a file cut short plays up to the cut, a track whose length
// field is wrong is found again by its chunk header and its end-of-track event,
// and bytes between tracks that belong to no chunk are stepped over. Only a
// file with no header or no track at all is refused.
class MidiFileReader
{
public:
    struct Contents
    {
        // Why the file cannot be played at all ("is not a Standard MIDI File");
        // empty when it can.
        juce::String refusal;

        // What was wrong with a file that still plays, for one warning line;
        // empty for a sound file.
        juce::String damage;

        // Every channel message, short system message and whole
        // system-exclusive message (F0 to F7, joined from its packets) of
        // every track, time stamps in seconds, in time order; meta events and
        // escapes that continue no message are left out. At equal times the
        // tracks follow one another in file order, and
        // within a track the events keep their order, except that a note-off
        // goes before the note-ons just ahead of it on its tick, so a note
        // struck again where it ends is played again.
        juce::MidiMessageSequence events;

        // When the tune ends, in seconds: the latest end-of-track event of all
        // tracks, which may lie well after the last note. A track cut short
        // before its end-of-track event ends at the last event read from it.
        double endTime = 0.0;

        // The tempo and time signature changes of every track, which a host's
        // play head would give while the tune plays.
        TempoMap tempoMap;

        bool isPlayable() const noexcept { return refusal.isEmpty(); }
    };

    static Contents read (const void* data, size_t sizeInBytes);

    // Far beyond any tune; the framework's own reader stops at the same size.
    static constexpr size_t maximumFileBytes = 200 * 1024 * 1024;
};
