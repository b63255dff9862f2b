/*
 * Compares the buffers MidiBlockFeed fills with a reference built by plain addEvent calls. Each
 * case runs one sequence through both: the reference makes all its blocks first, then one feed and
 * one reused buffer go through the same blocks in rising order. Event count and raw bytes must
 * agree for every block, so positions, order and message data are all covered.
 */
#include "midifile/MidiBlockFeed.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using juce::MidiMessage;

constexpr double sampleRate = 1000.0; // a sample a millisecond

// What the renderer did before the feed: the framework's addEvent for each
// event due in the block.
std::vector<juce::MidiBuffer> blocksByAddEvent (const juce::MidiMessageSequence& events, int blockSize, int numBlocks)
{
    std::vector<juce::MidiBuffer> blocks;
    // Carries on from block to block, so each event is taken once. This relies on the sequence
    // being sorted by time.
    int next = 0;

    for (int b = 0; b < numBlocks; ++b)
    {
        const juce::int64 start = (juce::int64) b * blockSize;
        auto& midi = blocks.emplace_back();

        for (; next < events.getNumEvents(); ++next)
        {
            const auto& m = events.getEventPointer (next)->message;
            // Rounds to the nearest sample: 15.4 ms becomes sample 15, the last of a first block
            // of 16, while 15.5 ms becomes 16 and opens the next block.
            const auto position = (juce::int64) std::llround (m.getTimeStamp() * sampleRate);

            if (position >= start + blockSize)
                break;

            // A meta event is left out of the buffer but still passed over, so it does not hold up
            // the events after it.
            if (! m.isMetaEvent())
                midi.addEvent (m, (int) juce::jmax ((juce::int64) 0, position - start));
        }
    }

    return blocks;
}

// Takes the message by value, so a temporary can be stamped and handed on in one expression.
MidiMessage at (MidiMessage m, double seconds)
{
    m.setTimeStamp (seconds);
    return m;
}
} // namespace

// Block for block, byte for byte what the framework's addEvent builds.
TEST (MidiBlockFeed, FillsEachBlockAsAddEventWould)
{
    const juce::uint8 tuning[] { 0x7f, 0x7f, 0x08, 0x02, 0x00, 0x01, 60, 61, 0, 0 };

    juce::MidiMessageSequence manyOnOneSample;
    for (int i = 0; i < 300; ++i)
        manyOnOneSample.addEvent (at (MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 100), 0.005));

    juce::MidiMessageSequence mixed;
    mixed.addEvent (at (MidiMessage::tempoMetaEvent (500000), 0.0));
    mixed.addEvent (at (MidiMessage::createSysExMessage (tuning, (int) sizeof (tuning)), 0.0));
    mixed.addEvent (at (MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0.0));
    mixed.addEvent (at (MidiMessage::controllerEvent (1, 74, 3), 0.0154));
    mixed.addEvent (at (MidiMessage::pitchWheel (2, 100), 0.0155)); // rounds into the next block
    mixed.addEvent (at (MidiMessage::noteOff (1, 60), 0.016));
    mixed.addEvent (at (MidiMessage::endOfTrack(), 0.016));
    mixed.addEvent (at (MidiMessage::noteOn (1, 62, (juce::uint8) 90), 0.045)); // after an empty block

    struct Case
    {
        const char* name;
        const juce::MidiMessageSequence& events;
        int blockSize, numBlocks;
    };

    // With blocks of 16, the last note at sample 45 falls in the third block at offset 13. Fifty
    // blocks of one sample also reach it, passing many empty blocks on the way.
    const Case cases[] {
        { "hundreds on one sample", manyOnOneSample, 16, 2 },
        { "meta events, a sysex and block edges", mixed, 16, 4 },
        { "blocks of one sample", mixed, 1, 50 },
        { "the tune ends inside the first block", mixed, 4096, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = blocksByAddEvent (c.events, c.blockSize, c.numBlocks);
        MidiBlockFeed feed (c.events, sampleRate);
        juce::MidiBuffer midi;
        midi.addEvent (MidiMessage::noteOn (1, 1, 0.5f), 0); // cleared by the first fill

        for (int b = 0; b < c.numBlocks; ++b)
        {
            feed.fill (midi, (juce::int64) b * c.blockSize, c.blockSize);
            EXPECT_EQ (midi.getNumEvents(), expected[(size_t) b].getNumEvents()) << "block " << b;
            // Compares the packed bytes, so a wrong sample position or message length fails even
            // when the number of events agrees.
            EXPECT_TRUE (midi.data == expected[(size_t) b].data) << "block " << b;
        }
    }
}
