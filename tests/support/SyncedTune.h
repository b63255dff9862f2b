#pragma once

#include "support/SquareLfoTurns.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <iterator>
#include <vector>

// A tune to hear a synced square LFO's turns in (see SquareLfoTurns.h).
namespace squareLfoTurns
{
// Its tempo changes twice, once off an eighth note's grid, with the note held
// throughout: 120 bpm for 4 beats, 90 bpm to beat 10.1, then 150 bpm to beat 14.
constexpr int ticksPerQuarterNote = 480;
constexpr double tuneQuarterNotes = 14.0;

struct TempoSegment
{
    double fromQuarterNotes, bpm;
};

constexpr TempoSegment tuneTempos[] { { 0.0, 120.0 }, { 4.0, 90.0 }, { 10.1, 150.0 } };

// The tune's clock written out by hand: the seconds at a place in the song.
inline double tuneSecondsAt (double quarterNotes)
{
    auto seconds = 0.0;

    for (size_t i = 0; i < std::size (tuneTempos); ++i)
    {
        const auto end = i + 1 < std::size (tuneTempos) ? tuneTempos[i + 1].fromQuarterNotes : quarterNotes;
        const auto span = std::min (quarterNotes, end) - tuneTempos[i].fromQuarterNotes;

        if (span > 0.0)
            seconds += span * 60.0 / tuneTempos[i].bpm;
    }

    return seconds;
}

// Where a synced square of this many quarter notes a cycle turns in the tune
// (every half cycle from the song's start), heard this much later.
inline std::vector<double> gridTurns (double cycleQuarterNotes, double delaySeconds)
{
    std::vector<double> turns;
    for (double q = cycleQuarterNotes / 2; q < tuneQuarterNotes; q += cycleQuarterNotes / 2)
        turns.push_back (tuneSecondsAt (q) + delaySeconds);
    return turns;
}

// The tune as a Standard MIDI File: a tempo track and a note track.
inline juce::MemoryBlock tuneFile()
{
    juce::MidiMessageSequence tempo, notes;
    for (const auto& segment : tuneTempos)
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / segment.bpm)),
                        segment.fromQuarterNotes * ticksPerQuarterNote);

    notes.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
    notes.addEvent (juce::MidiMessage::noteOff (1, note), tuneQuarterNotes * ticksPerQuarterNote);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (tempo);
    file.addTrack (notes);

    juce::MemoryOutputStream bytes;
    file.writeTo (bytes);
    return bytes.getMemoryBlock();
}

} // namespace squareLfoTurns
