/*
 * Turns event times in seconds into sample positions and writes each due event straight into the
 * MidiBuffer's bytes, with one cursor moving forward through the sequence from block to block.
 */
#include "midifile/MidiBlockFeed.h"

#include <cmath>
#include <cstring>
#include <limits>

MidiBlockFeed::MidiBlockFeed (const juce::MidiMessageSequence& sequence, double rate) noexcept
    : events (sequence), sampleRate (rate)
{
}

void MidiBlockFeed::fill (juce::MidiBuffer& midi, juce::int64 blockStart, int numSamples)
{
    midi.clear();

    for (; next < events.getNumEvents(); ++next)
    {
        const auto& message = events.getEventPointer (next)->message;
        const auto position = (juce::int64) std::llround (message.getTimeStamp() * sampleRate);

        // Leaving before the increment keeps this event for the next block: at 48000 Hz an event
        // at 0.01 s is sample 480, so a block covering 0 to 479 stops here.
        if (position >= blockStart + numSamples)
            break;

        if (! message.isMetaEvent())
            append (midi, message, (int) juce::jmax ((juce::int64) 0, position - blockStart));
    }
}

void MidiBlockFeed::append (juce::MidiBuffer& midi, const juce::MidiMessage& message, int samplePosition)
{
    // Each event: its sample position (int32), its size (uint16), its bytes.
    using Position = juce::int32;
    using Size = juce::uint16;
    constexpr auto headerBytes = (int) (sizeof (Position) + sizeof (Size));

    const auto numBytes = message.getRawDataSize();

    if (numBytes <= 0 || numBytes > std::numeric_limits<Size>::max())
        return;

    auto& data = midi.data;
    const auto offset = data.size();
    data.insertMultiple (offset, 0, headerBytes + numBytes);

    // Growing the array may move its storage, so the write pointer is taken only now, from the old
    // size.
    auto* d = data.begin() + offset;
    juce::writeUnaligned<Position> (d, samplePosition);
    juce::writeUnaligned<Size> (d + sizeof (Position), (Size) numBytes);
    std::memcpy (d + headerBytes, message.getRawData(), (size_t) numBytes);
}
