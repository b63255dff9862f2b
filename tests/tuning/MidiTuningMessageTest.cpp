/*
 * Feeds MIDI tuning messages, built as bytes, to MidiTuningMessage::apply and checks what they do
 * to a KeyTuning. Three results are told apart: applied; passed by, which is not applied but has
 * no problem; and damaged, which is not applied and has a problem text. Each table case starts
 * from a fresh KeyTuning, so no case sees another's retuning. Besides the notes, the tests read
 * the tuning's generation and a key's move count, which show whether something was written and
 * whether a sounding note follows.
 */
#include "tuning/MidiTuningMessage.h"
#include "support/MidiTuningBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace midiTuningBytes;

// In notes, not cents. The finest step tested, 1/16384 of a note, is about 6.1e-5, so an error of
// one step cannot hide inside this tolerance.
constexpr double exact = 1.0e-9;

MidiTuningMessage::Outcome apply (const Bytes& m, KeyTuning& keys, int listening = 0)
{
    return MidiTuningMessage::apply (m.data(), (int) m.size(), listening, keys);
}
} // namespace

TEST (MidiTuningMessage, EachFormRetunesTheKeysItNames)
{
    struct Case
    {
        const char* name;
        Bytes message;
        int key;
        double note;
        int untouchedKey; // keeps its own note
        bool atOnce;      // real-time: a sounding note follows; else from the next note
    };

    // A single-note pitch is a whole note plus a 14-bit fraction: 61, 0x40, 0x00 is 61 +
    // 8192/16384 = 61.5. Scale/octave offsets are in cents and go by the key modulo 12: 64, 76 and
    // 100 all leave 4, so the same offset reaches them, and -30 turns 64 into 63.70. The mask
    // 0x03, 0x7f, 0x7f has 2 + 7 + 7 bits set, one for each of the sixteen channels.
    const Case cases[] {
        { "real-time single note", singleNote (0x7f, { { 60, 61, 0x40, 0x00 } }), 60, 61.5, 61, true },
        { "single note with bank", singleNote (0x00, { { 62, 62, 0x00, 0x01 } }, true), 62, 62.0 + 1.0 / 16384.0, 60, false },
        { "two keys in one message", singleNote (0x7f, { { 10, 20, 0, 0 }, { 11, 21, 0, 0 } }), 11, 21.0, 12, true },
        { "scale/octave, 1 byte", scaleOctave (false, { 0x03, 0x7f, 0x7f }, -30), 64, 63.70, 65, false },
        { "scale/octave, 1 byte, every octave", scaleOctave (false, { 0x03, 0x7f, 0x7f }, 63), 100, 100.63, 101, false },
        { "scale/octave, 2 bytes", scaleOctave (true, { 0x03, 0x7f, 0x7f }, -50), 76, 75.5, 77, false },
        { "scale/octave, real-time", scaleOctave (true, { 0x03, 0x7f, 0x7f }, -50, realTime), 76, 75.5, 77, true },
        { "bulk dump", bulkDump(), 127, 127.25, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyTuning keys;
        const auto movesBefore = keys.getMovesOf (c.key);
        const auto outcome = apply (c.message, keys);
        EXPECT_TRUE (outcome.applied);
        EXPECT_EQ (outcome.problem, nullptr);
        EXPECT_NEAR (keys.noteOf (c.key), c.note, exact);
        // Compared without tolerance: a key the message does not name must not even pick up a
        // rounding error.
        EXPECT_EQ (keys.noteOf (c.untouchedKey), (double) c.untouchedKey);
        // The note is new in both kinds of message, but the move count may change only for the
        // real-time ones.
        EXPECT_EQ (keys.getMovesOf (c.key) != movesBefore, c.atOnce);
    }

    // 7F 7F 7F leaves a key alone, neither retuned nor moved.
    KeyTuning keys;
    const auto generation = keys.getGeneration();
    const auto leaveAlone = singleNote (0x7f, { { 60, 0x7f, 0x7f, 0x7f } });
    EXPECT_TRUE (apply (leaveAlone, keys).applied);
    EXPECT_EQ (keys.noteOf (60), 60.0);
    EXPECT_EQ (keys.getGeneration(), generation);
}

TEST (MidiTuningMessage, OthersMessagesPassByUnread)
{
    struct Case
    {
        const char* name;
        Bytes message;
        int listening;
    };

    Bytes otherDevice = singleNote (0x10, { { 60, 61, 0, 0 } });
    Bytes notTuning { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }; // identity request
    Bytes dumpRequest { 0xf0, 0x7e, 0x7f, 0x08, 0x00, 0x00, 0xf7 };
    Bytes maker { 0xf0, 0x41, 0x10, 0x42, 0x12, 0xf7 };

    // The three mask bytes run from the high channels to the low: 0x02 in the first is channel 16,
    // the second holds 8 to 14 and 0x7f in the last is 1 to 7.
    const Case cases[] {
        { "another device", otherDevice, 0 },
        { "another universal message", notTuning, 0 },
        { "a dump request", dumpRequest, 0 },
        { "a maker's own", maker, 0 },
        { "channel 16 only, listening on 1", scaleOctave (false, { 0x02, 0x00, 0x00 }, 20), 1 },
        { "channels 1 to 7, listening on 8", scaleOctave (true, { 0x00, 0x00, 0x7f }, 20), 8 },
        { "no channel at all", scaleOctave (false, { 0x00, 0x00, 0x00 }, 20), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyTuning keys;
        const auto outcome = apply (c.message, keys, c.listening);
        EXPECT_FALSE (outcome.applied);
        EXPECT_EQ (outcome.problem, nullptr);
        EXPECT_TRUE (keys.isTwelveToneEqual());
    }

    // Its own channel in the mask: applied.
    KeyTuning keys;
    EXPECT_TRUE (apply (scaleOctave (false, { 0x00, 0x01, 0x00 }, 20), keys, 8).applied);
    EXPECT_NEAR (keys.noteOf (64), 64.2, exact);
}

TEST (MidiTuningMessage, DamagedMessagesChangeNothingAndSayWhy)
{
    auto badChecksum = bulkDump (true);
    auto shortDump = bulkDump();
    shortDump.erase (shortDump.begin() + 100, shortDump.begin() + 103);
    auto countTooHigh = singleNote (0x7f, { { 60, 61, 0, 0 } });
    // Byte 6 is the count, so the message now claims two keys where one follows.
    countTooHigh[6] = 2;
    auto cutShort = singleNote (0x7f, { { 60, 61, 0, 0 }, { 61, 62, 0, 0 } });
    cutShort.resize (cutShort.size() - 3);
    // The first key is valid and the fault sits in the second. Code that retuned keys while still
    // reading would already have moved key 60 when it met the bad byte.
    auto highByte = singleNote (0x7f, { { 60, 61, 0, 0 }, { 61, 62, 0, 0 } });
    highByte[12] = 0x90; // the second key: a note-on's status where a data byte belongs
    Bytes noCount { 0xf0, 0x7f, 0x7f, 0x08, 0x02, 0x00, 0xf7 };
    auto elevenOffsets = scaleOctave (false, { 0x7f, 0x7f, 0x7f }, 10);
    // The last byte is the closing F7, so the one before it is the twelfth offset.
    elevenOffsets.erase (elevenOffsets.end() - 2);

    struct Case
    {
        const char* name;
        Bytes message;
        const char* says;
    };

    const Case cases[] {
        { "bulk dump, bad checksum", badChecksum, "checksum does not match" },
        { "bulk dump, a key short", shortDump, "wrong length" },
        { "single note, count above the keys sent", countTooHigh, "does not match its count" },
        { "single note, cut inside a key", cutShort, "does not match its count" },
        { "single note, no count", noCount, "ends before its count" },
        { "a status byte inside", highByte, "top bit set" },
        { "scale/octave, eleven offsets", elevenOffsets, "twelve offsets" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyTuning keys;
        keys.setNote (60, 60.25); // a tuning already in place must survive
        // Read after setNote, so that the setup's own change is not taken for one made by the
        // message.
        const auto generation = keys.getGeneration();

        const auto outcome = apply (c.message, keys);
        EXPECT_FALSE (outcome.applied);
        // Must stop the test here, since the next line builds a string from this pointer.
        ASSERT_NE (outcome.problem, nullptr);
        EXPECT_NE (juce::String (outcome.problem).indexOf (c.says), -1) << outcome.problem;
        EXPECT_EQ (keys.getGeneration(), generation) << "nothing changed";
        EXPECT_EQ (keys.noteOf (60), 60.25);
        EXPECT_EQ (keys.noteOf (61), 61.0);
    }
}
