#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Hands a tune's events to the audio blocks that play them, as a host does:
// each block's MIDI buffer holds the events due before the block ends, at
// their sample positions (those due earlier at 0), meta events left out.
//
// The events come in time order, so each one goes at the buffer's end: the
// time taken is linear in the events, however many share a block. (The
// framework's MidiBuffer::addEvent looks for every event's place from the
// buffer's start, which for tens of thousands of events on one tick takes
// seconds.)
class MidiBlockFeed
{
public:
    // The sequence is read, not copied: it must outlive the feed.
    MidiBlockFeed (const juce::MidiMessageSequence& events, double sampleRate) noexcept;

    // Clears `midi` and fills it with the events due before
    // blockStart + numSamples that no earlier block took.
    void fill (juce::MidiBuffer& midi, juce::int64 blockStart, int numSamples);

    // The layout MidiBuffer::addEvent writes, at the buffer's end; the sample
    // position must be at or after the last event's. Messages the buffer
    // cannot hold (64 KiB and more) are left out, as addEvent leaves them.
    static void append (juce::MidiBuffer& midi, const juce::MidiMessage& message, int samplePosition);

private:
    const juce::MidiMessageSequence& events;
    const double sampleRate;
    int next = 0;
};
