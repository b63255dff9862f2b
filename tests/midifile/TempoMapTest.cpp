#include "midifile/MidiFileReader.h"
#include "midifile/TempoMapPlayHead.h"
#include "support/MidiFileBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace midiFileBytes;

constexpr double placeTolerance = 1.0e-9;

// 480 ticks a beat: 120 bpm in 4/4, then from beat 8 (two bars) 90 bpm in
// 6/8 (bars of three quarter notes), then from beat 14 (two bars of 6/8)
// 150 bpm, the signature kept.
Bytes tempoTrack()
{
    return track ({ 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,                          // 500000 us: 120 bpm
                    0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,                    // 4/4
                    0x9e, 0x00, 0xff, 0x51, 0x03, 0x0a, 0x2c, 0x2b,                    // 3840 ticks on: 666667 us
                    0x00, 0xff, 0x58, 0x04, 0x06, 0x03, 0x0c, 0x08,                    // 6/8
                    0x96, 0x40, 0xff, 0x51, 0x03, 0x06, 0x1a, 0x80 });                  // 2880 ticks on: 400000 us
}

// The same map written out: seconds at a beat.
double secondsAt (double q)
{
    if (q <= 8.0)
        return q * 0.5;
    if (q <= 14.0)
        return 4.0 + (q - 8.0) * 0.666667;
    return 4.0 + 6.0 * 0.666667 + (q - 14.0) * 0.4;
}

MidiFileReader::Contents read (const Bytes& bytes)
{
    return MidiFileReader::read (bytes.data(), bytes.size());
}
} // namespace

TEST (TempoMap, AMidiFilesTempoAndSignaturesGiveTheSongsPlaceAtAnyMoment)
{
    const auto tune = read (midiFile (header (1, 480), { tempoTrack() }));
    ASSERT_TRUE (tune.isPlayable());
    ASSERT_TRUE (tune.tempoMap.hasBeats());

    struct Case
    {
        double quarterNotes, bpm;
        int numerator, denominator;
        double barStart;
        juce::int64 bars;
    };

    const Case cases[] {
        { 0.0, 120.0, 4, 4, 0.0, 0 },      { 3.99, 120.0, 4, 4, 0.0, 0 },   { 4.0, 120.0, 4, 4, 4.0, 1 },
        { 7.5, 120.0, 4, 4, 4.0, 1 },      { 8.0, 90.0, 6, 8, 8.0, 2 },     { 10.9, 90.0, 6, 8, 8.0, 2 },
        { 11.0, 90.0, 6, 8, 11.0, 3 },     { 14.0, 150.0, 6, 8, 14.0, 4 },  { 20.5, 150.0, 6, 8, 20.0, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quarterNotes);
        const auto place = tune.tempoMap.at (secondsAt (c.quarterNotes));
        EXPECT_NEAR (place.quarterNotes, c.quarterNotes, 1.0e-6); // the file's tempo is whole microseconds
        EXPECT_NEAR (place.tempoBpm, c.bpm, 1.0e-3);
        EXPECT_EQ (place.numerator, c.numerator);
        EXPECT_EQ (place.denominator, c.denominator);
        EXPECT_NEAR (place.barStartQuarterNotes, c.barStart, placeTolerance);
        EXPECT_EQ (place.bars, c.bars);
    }
}

TEST (TempoMap, EventsTakeTheirTimesFromTheSameMap)
{
    auto notes = Bytes { 0x00, 0x90, 0x3c, 0x64 };
    append (notes, { 0x9e, 0x00, 0x80, 0x3c, 0x40 }); // at beat 8
    append (notes, { 0xa5, 0x60, 0x90, 0x3e, 0x64 }); // 4832 ticks on: beat 18.07
    const auto tune = read (midiFile (header (2, 480), { tempoTrack(), track (notes) }));

    ASSERT_EQ (tune.events.getNumEvents(), 3);
    EXPECT_NEAR (tune.events.getEventTime (1), secondsAt (8.0), 1.0e-6);
    EXPECT_NEAR (tune.events.getEventTime (2), secondsAt (8.0 + 4832.0 / 480.0), 1.0e-6);
    EXPECT_NEAR (tune.tempoMap.at (tune.events.getEventTime (2)).quarterNotes, 8.0 + 4832.0 / 480.0, 1.0e-9);
}

// Odd maps play on: what makes no sense is passed over, and later changes on
// one tick win over earlier ones.
TEST (TempoMap, OddMapsGiveAPlaceAllTheSame)
{
    struct Case
    {
        const char* name;
        Bytes events;
        double atSeconds, quarterNotes, bpm;
        int numerator, denominator;
    };

    const Case cases[] {
        { "no tempo or signature: 120 bpm in 4/4", {}, 1.0, 2.0, 120.0, 4, 4 },
        { "of two tempos on a tick the last", { 0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40, 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 },
          1.0, 2.0, 120.0, 4, 4 },
        { "a signature of no beats is passed over", { 0x00, 0xff, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08 }, 1.0, 2.0, 120.0, 4, 4 },
        { "a denominator beyond a 64th is passed over", { 0x00, 0xff, 0x58, 0x04, 0x03, 0x07, 0x18, 0x08 }, 1.0, 2.0, 120.0, 4, 4 },
        { "3/4", { 0x00, 0xff, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08 }, 1.0, 2.0, 120.0, 3, 4 },
        { "a tempo of zero stands time still after it",
          { 0x83, 0x60, 0xff, 0x51, 0x03, 0x00, 0x00, 0x00 }, 5.0, 1.0, 0.0, 4, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tune = read (midiFile (header (1, 480), { track (c.events) }));
        ASSERT_TRUE (tune.isPlayable());

        const auto place = tune.tempoMap.at (c.atSeconds);
        EXPECT_NEAR (place.quarterNotes, c.quarterNotes, placeTolerance);
        EXPECT_NEAR (place.tempoBpm, c.bpm, placeTolerance);
        EXPECT_EQ (place.numerator, c.numerator);
        EXPECT_EQ (place.denominator, c.denominator);
        EXPECT_TRUE (std::isfinite (place.barStartQuarterNotes));
    }
}

// The play head tells what a host's transport would: the song plays, at the
// map's tempo, position and signature; a file timed in SMPTE frames has no
// beats, so its play head gives the time alone.
TEST (TempoMapPlayHead, ReportsTheTunesPlaceAtEachBlock)
{
    const auto tune = read (midiFile (header (1, 480), { tempoTrack() }));
    TempoMapPlayHead playHead (tune.tempoMap, 48000.0);

    playHead.moveTo (48000 * 5); // 5 s: beat 9.5, in the first bar of 6/8
    const auto info = playHead.getPosition();
    ASSERT_TRUE (info.hasValue());
    EXPECT_TRUE (info->getIsPlaying());
    EXPECT_EQ (*info->getTimeInSamples(), 48000 * 5);
    EXPECT_DOUBLE_EQ (*info->getTimeInSeconds(), 5.0);
    EXPECT_NEAR (*info->getBpm(), 90.0, 1.0e-3);
    EXPECT_NEAR (*info->getPpqPosition(), 8.0 + 1.0 / 0.666667, 1.0e-6);
    EXPECT_EQ (info->getTimeSignature()->numerator, 6);
    EXPECT_EQ (info->getTimeSignature()->denominator, 8);
    EXPECT_NEAR (*info->getPpqPositionOfLastBarStart(), 8.0, placeTolerance);
    EXPECT_EQ (*info->getBarCount(), 2);

    const auto smpte = read (midiFile (header (1, (-25 << 8) | 40), { tempoTrack() }));
    ASSERT_TRUE (smpte.isPlayable());
    TempoMapPlayHead framesOnly (smpte.tempoMap, 48000.0);
    const auto frames = framesOnly.getPosition();
    ASSERT_TRUE (frames.hasValue());
    EXPECT_TRUE (frames->getIsPlaying());
    EXPECT_FALSE (frames->getBpm().hasValue());
    EXPECT_FALSE (frames->getPpqPosition().hasValue());
}
