/*
 * Checks MidiFileReader against small MIDI files built byte by byte. Most tests follow one path:
 * assemble the bytes, read them, require a playable result or a given refusal, then compare notes,
 * order, damage text or end time with values worked out by hand. The ordering rules are checked
 * twice more, against the framework's own reader and against a slow model fed with random events.
 * The last test replays stored fuzzer inputs and asks only that the contents hold together.
 */
#include "midifile/MidiFileReader.h"
#include "support/MidiFileBytes.h"
#include "support/MidiFileChecks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace midiFileBytes;

// In seconds, far below one tick of any file here, so it forgives only floating-point error.
constexpr double timeTolerance = 1.0e-9;

// Tempo track: 120 bpm, then 60 bpm from beat 2 (tick 960 at 480 per beat).
const Bytes tempoTrack = track ({ 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,
                                  0x87, 0x40, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40 });

// Note 60 for beats 0 to 1, note 62 (running status) for beats 2 to 3.
const Bytes noteTrack = track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0,
                                 0x83, 0x60, 62, 100, 0x83, 0x60, 0x80, 62, 0 });

// A file of 480 ticks a beat used by many tests, some of which cut or alter it by counting bytes
// from its end, so a change to noteTrack moves their targets. Times are written seven bits to a
// byte: 0x83 0x60 is 3 x 128 + 96 = 480 ticks, one beat, and 0x87 0x40 is 960.
Bytes tune()
{
    auto file = header (2, 480);
    append (file, tempoTrack);
    append (file, noteTrack);
    return file;
}

MidiFileReader::Contents read (const Bytes& bytes)
{
    return MidiFileReader::read (bytes.data(), bytes.size());
}

// A note-on with its release; off stays at -1 while no note-off has been found, as in a file cut
// before it.
struct Note
{
    int number;
    double on, off;
};

// Pairs notes by number alone, ignoring the channel, and lists them in the order they start. A
// note-off closes every open note of its number, and a later one changes nothing because off is
// then no longer negative.
std::vector<Note> notesOf (const MidiFileReader::Contents& contents)
{
    std::vector<Note> notes;
    const auto& events = contents.events;

    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        const auto& m = events.getEventPointer (i)->message;
        // A note-on with velocity 0 counts as a note-off here, which is how noteTrack releases
        // note 60.
        if (m.isNoteOn())
            notes.push_back ({ m.getNoteNumber(), m.getTimeStamp(), -1.0 });
        else if (m.isNoteOff())
            for (auto& n : notes)
                if (n.number == m.getNoteNumber() && n.off < 0.0)
                    n.off = m.getTimeStamp();
    }

    return notes;
}

std::vector<int> noteNumbersOf (const MidiFileReader::Contents& contents)
{
    std::vector<int> numbers;
    for (const auto& n : notesOf (contents))
        numbers.push_back (n.number);
    return numbers;
}

// Each channel event as "milliseconds kind number", e.g. "500 on 64".
std::vector<std::string> describeEvents (const juce::MidiMessageSequence& events)
{
    std::vector<std::string> out;

    for (const auto* e : events)
    {
        const auto& m = e->message;
        if (m.isMetaEvent() || m.isSysEx())
            continue; // the framework's reader keeps these; ours leaves them out

        // Events of other kinds fall back to their raw bytes in hex, so an unexpected one still
        // shows up in a failed comparison.
        const auto kind = m.isNoteOn()     ? "on " + juce::String (m.getNoteNumber())
                        : m.isNoteOff()    ? "off " + juce::String (m.getNoteNumber())
                        : m.isController() ? "cc " + juce::String (m.getControllerNumber())
                                           : juce::String::toHexString (m.getRawData(), m.getRawDataSize());
        out.push_back ((juce::String (juce::roundToInt (m.getTimeStamp() * 1000.0)) + " " + kind).toStdString());
    }

    return out;
}

// Reads a file that must play, expecting this damage reported and these notes read.
MidiFileReader::Contents expectReadable (const Bytes& bytes, const juce::String& damage, const std::vector<int>& notes)
{
    // Uses EXPECT throughout, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. The contents go back to the caller for further checks, even after a
    // failure.
    auto contents = read (bytes);
    EXPECT_TRUE (contents.isPlayable()) << contents.refusal;
    EXPECT_EQ (contents.damage, damage);
    EXPECT_EQ (faultIn (contents), "");
    EXPECT_EQ (noteNumbersOf (contents), notes);
    return contents;
}

// The order the framework's own reader gives a sound file, which renders
// followed before the reader above existed: its tracks merged by time.
std::vector<std::string> frameworkOrder (const Bytes& bytes)
{
    // The stream reads the caller's bytes in place, without a copy, so they must outlive it.
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    juce::MidiFile midi;
    // This text matches no expected order, so a file the framework rejects fails the comparison
    // with a readable reason.
    if (! midi.readFrom (in))
        return { "unreadable" };

    // Must come before the merge: the conversion uses the tempo events of the whole file, and the
    // merged list compares times in seconds.
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;
    // Each call adds a track and sorts by time, keeping earlier entries first at equal times, so
    // tracks stay in file order.
    for (int t = 0; t < midi.getNumTracks(); ++t)
        merged.addSequence (*midi.getTrack (t), 0.0);

    return describeEvents (merged);
}
} // namespace

TEST (MidiFileReader, MergesTracksThroughTheTempoMap)
{
    const auto contents = read (tune());
    ASSERT_TRUE (contents.isPlayable()) << contents.refusal;
    EXPECT_TRUE (contents.damage.isEmpty()) << contents.damage;
    EXPECT_EQ (faultIn (contents), "");

    // Beats 1 and 2 last half a second each, beat 3 a second.
    const auto notes = notesOf (contents);
    // Stops the test before the indexing below if a note is missing.
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].number, 60);
    EXPECT_NEAR (notes[0].on, 0.0, timeTolerance);
    EXPECT_NEAR (notes[0].off, 0.5, timeTolerance);
    EXPECT_EQ (notes[1].number, 62);
    EXPECT_NEAR (notes[1].on, 1.0, timeTolerance);
    EXPECT_NEAR (notes[1].off, 2.0, timeTolerance);
    // The four are a note-on and a note-off for each of the two notes.
    EXPECT_EQ (contents.events.getNumEvents(), 4) << "tempo and end-of-track events are left out";
}

TEST (MidiFileReader, ReadsTheOtherLayoutsTheFormatAllows)
{
    // 25 frames of 40 ticks a second: 1000 ticks is one second.
    auto smpte = header (1, 0xe728, 0);
    // The division's high byte, 0xe7, is -25 as a signed byte and stands for 25 frames a second;
    // the low byte, 0x28, is 40 ticks a frame. The delay 0x87 0x68 is 7 x 128 + 104 = 1000 ticks,
    // so the note lasts one second whatever the tempo.
    append (smpte, track ({ 0x00, 0x90, 48, 90, 0x87, 0x68, 0x80, 48, 0 }));

    // A header of 8 bytes, and a chunk of an unknown kind between the tracks.
    Bytes longHeader { 'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 2, 0x01, 0xe0, 0, 0 };
    // The header's last two bytes are beyond the usual six, so the first track is found only by
    // following the announced length of 8.
    append (longHeader, tempoTrack);
    // A chunk with a proper length is stepped over and is not damage, unlike the loose bytes
    // tested further down.
    append (longHeader, { 'X', 'Y', 'Z', 'W', 0, 0, 0, 3, 1, 2, 3 });
    append (longHeader, noteTrack);

    // The RIFF wrapper of .rmi files.
    const auto inner = tune();
    Bytes riff { 'R', 'I', 'F', 'F' };
    // Both RIFF sizes are left at 0, and the file must still read without any damage reported.
    append (riff, { 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0 });
    append (riff, inner);

    struct Case { const char* name; Bytes bytes; double lastNoteOff; };
    const Case cases[] { { "SMPTE time", smpte, 1.0 }, { "long header and foreign chunk", longHeader, 2.0 },
                         { "RIFF wrapper", riff, 2.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = read (c.bytes);
        ASSERT_TRUE (contents.isPlayable()) << contents.refusal;
        EXPECT_TRUE (contents.damage.isEmpty()) << contents.damage;
        ASSERT_FALSE (notesOf (contents).empty());
        EXPECT_NEAR (notesOf (contents).back().off, c.lastNoteOff, timeTolerance);
    }
}

// The rules checked are: events merge by time, equal times keep the order of the tracks, and
// within one track a note-off moves ahead of note-ons on its tick. A key struck while held gets an
// extra note-off just before the new note-on.
TEST (MidiFileReader, AtEqualTimesTracksFollowOneAnotherAndNoteOffsLeadWithinATrack)
{
    struct Case { const char* name; Bytes bytes; std::vector<std::string> order; };
    // None of these files sets a tempo, so the default of 120 bpm makes 480 ticks 500 ms. In the
    // held-key case the second strike at 500 ms brings an added release at 500; the file's own
    // note-offs follow 240 and 720 ticks later, at 750 and 1250, and both stay. In the last case
    // key 60 sounds three times, on two channels and in two tracks, so no strike counts as a
    // repeat and nothing is added.
    const Case cases[] {
        { "note-ons of two tracks on one tick",
          midiFile (header (2, 480), { track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 }),
                                       track ({ 0x00, 0x90, 64, 100, 0x83, 0x60, 0x80, 64, 0 }) }),
          { "0 on 60", "0 on 64", "500 off 60", "500 off 64" } },
        // The second track's note-off comes after the first track's note-on
        // of the same key: the voice is released, as it always was.
        { "a later track's note-off after an earlier track's note-on",
          midiFile (header (2, 480), { track ({ 0x83, 0x60, 0x90, 64, 100, 0x00, 0xb0, 1, 64 }),
                                       track ({ 0x00, 0x90, 64, 100, 0x83, 0x60, 0x80, 64, 0 }) }),
          { "0 on 64", "500 on 64", "500 cc 1", "500 off 64" } },
        { "a key struck again on the tick it is released, written before the release",
          midiFile (header (1, 480), { track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x90, 60, 100, 0x00, 0x80, 60, 0,
                                                0x83, 0x60, 0x80, 60, 0 }) }),
          { "0 on 60", "500 off 60", "500 on 60", "1000 off 60" } },
        { "a note-on before a controller on one tick of one track",
          midiFile (header (1, 480), { track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x90, 62, 100, 0x00, 0xb0, 1, 64,
                                                0x83, 0x60, 0x80, 62, 0, 0x00, 0x80, 60, 0 }) }),
          { "0 on 60", "500 on 62", "500 cc 1", "1000 off 62", "1000 off 60" } },
        // A held key struck again plays again: its note-off is written in
        // ahead of the new note-on, and the first note-off ends the new note.
        { "a held key struck again",
          midiFile (header (1, 480), { track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x90, 60, 100, 0x81, 0x70, 0x80, 60, 0,
                                                0x83, 0x60, 0x80, 60, 0 }) }),
          { "0 on 60", "500 off 60", "500 on 60", "750 off 60", "1250 off 60" } },
        { "only in its own track and channel",
          midiFile (header (2, 480), { track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x91, 60, 100, 0x83, 0x60, 0x80, 60, 0,
                                                0x00, 0x81, 60, 0 }),
                                       track ({ 0x83, 0x60, 0x90, 60, 90, 0x83, 0x60, 0x80, 60, 0 }) }),
          { "0 on 60", "500 on 60", "500 on 60", "1000 off 60", "1000 off 60", "1000 off 60" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = read (c.bytes);
        ASSERT_TRUE (contents.isPlayable()) << contents.refusal;
        EXPECT_TRUE (contents.damage.isEmpty()) << contents.damage;
        EXPECT_EQ (describeEvents (contents.events), c.order);
        // Runs the same bytes through the framework, so the lists above are tied to its behaviour
        // and not only to this reader's.
        EXPECT_EQ (frameworkOrder (c.bytes), c.order) << "not the order earlier renders played";
    }
}

// Random tracks of notes and controllers, crowded on few ticks, against the
// rules written out the slow, plain way: on each tick of a track a note-off
// steps back past the note-ons just ahead of it, one place at a time; a key
// struck again gets a note-off inserted ahead; the tracks merge by time, in
// file order at equal times.
TEST (MidiFileReader, CrowdedTicksFollowTheOrderingRulesExactly)
{
    constexpr int ticksPerSecond = 960; // 480 a beat at 120 bpm
    // Time moves on for about one event in four, so 300 events share some 75 ticks. With three
    // keys on two channels, repeated strikes and releases on one tick are common.
    constexpr int tracks = 3, eventsPerTrack = 300, seeds = 20;

    // A plain event of the model. For a controller, key holds the controller number. Expected and
    // actual events both become text through describe, so a mismatch can be read directly.
    struct Event
    {
        int tick;
        int kind; // 0 on, 1 off, 2 controller
        int channel, key;

        bool isOn() const { return kind == 0; }
        bool isOff() const { return kind == 1; }
        std::string describe() const
        {
            return std::to_string (tick) + (kind == 0 ? " on " : kind == 1 ? " off " : " cc ") + std::to_string (channel) + " "
                 + std::to_string (key);
        }
    };

    for (int seed = 1; seed <= seeds; ++seed)
    {
        SCOPED_TRACE (seed);
        // The seed fixes every choice below, so a failure reported for a seed can be repeated.
        juce::Random random (seed);
        auto file = header (tracks, 480);
        std::vector<Event> expected;

        for (int t = 0; t < tracks; ++t)
        {
            Bytes body;
            std::vector<Event> events;
            int tick = 0;

            for (int i = 0; i < eventsPerTrack; ++i)
            {
                const auto delta = random.nextInt (4) == 0 ? 1 : 0;
                tick += delta;
                // One event in five is a controller; the rest split evenly between note-on and
                // note-off. The braces make the random calls run from left to right, which keeps a
                // seed's events the same everywhere.
                const Event e { tick, random.nextInt (5) == 0 ? 2 : random.nextInt (2), 1 + random.nextInt (2), 60 + random.nextInt (3) };
                events.push_back (e);

                // Note-offs written both ways: 8n, and 9n at velocity 0.
                const auto status = e.kind == 2 ? 0xb0 : e.isOff() && random.nextBool() ? 0x80 : 0x90;
                const auto value = e.isOn() ? 100 : e.kind == 2 ? 64 : 0;
                // The delay is 0 or 1 and so fits in a single byte. Channels count from 1 here but
                // from 0 in the status byte.
                append (body, { (juce::uint8) delta, (juce::uint8) (status + e.channel - 1), (juce::uint8) e.key, (juce::uint8) value });
            }

            append (file, track (body));

            // Moves each note-off back over the note-ons before it on its tick, whatever their key
            // or channel. On 60, on 61, off 60 becomes off 60, on 60, on 61. A controller, another
            // note-off or an earlier tick stops it.
            for (size_t i = 1; i < events.size(); ++i)
                if (events[i].isOff())
                    for (auto j = i; j > 0 && events[j - 1].tick == events[j].tick && events[j - 1].isOn(); --j)
                        std::swap (events[j - 1], events[j]);

            // Made afresh for each track and keyed by channel and key, so the same key elsewhere
            // never counts as held. A key not met before reads as false. This pass has to follow
            // the reordering above, since a note-off moved ahead of a strike on its tick has
            // already released the key.
            std::map<std::pair<int, int>, bool> sounding;
            for (size_t i = 0; i < events.size(); ++i)
            {
                // A copy, not a reference: inserting into the vector may move its elements.
                const auto key = std::pair (events[i].channel, events[i].key);
                if (events[i].isOff())
                    sounding[key] = false;
                else if (events[i].isOn())
                {
                    if (sounding[key])
                        events.insert (events.begin() + (long) i++, Event { events[i].tick, 1, key.first, key.second });
                    sounding[key] = true;
                }
            }

            expected.insert (expected.end(), events.begin(), events.end());
        }

        // The tracks were appended in file order, and a stable sort keeps that order among events
        // on the same tick.
        std::stable_sort (expected.begin(), expected.end(), [] (const Event& a, const Event& b) { return a.tick < b.tick; });

        const auto contents = read (file);
        ASSERT_TRUE (contents.isPlayable()) << contents.refusal;
        // From here the name read means this list and hides the helper function, so the file has
        // to be read above.
        std::vector<std::string> read, wanted;

        for (const auto* e : contents.events)
        {
            const auto& m = e->message;
            // Turns seconds back into ticks: 0.5 s x 960 is 480. Rounding removes the small error
            // of the division into seconds.
            const Event got { juce::roundToInt (m.getTimeStamp() * ticksPerSecond), m.isNoteOn() ? 0 : m.isNoteOff() ? 1 : 2,
                              m.getChannel(), m.isController() ? m.getControllerNumber() : m.getNoteNumber() };
            read.push_back (got.describe());
        }

        for (const auto& e : expected)
            wanted.push_back (e.describe());

        ASSERT_EQ (read, wanted);
    }
}

// System-exclusive messages play whole, at their last packet, in their
// place among the track's events; escapes that continue no message are
// stepped over by their byte count, and the track reads on.
TEST (MidiFileReader, SysexMessagesPlayWholeAndEscapesArePassedOver)
{
    // 128 bytes that would play as notes if they were read as messages.
    Bytes longEscape { 0x00, 0xf7, 0x81, 0x00 };
    // The count 0x81 0x00 is 1 x 128 + 0, so this also covers a count that takes two bytes.
    longEscape.insert (longEscape.end(), 128, 0x90);
    append (longEscape, { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 });

    // The escape announces 16 bytes and only two follow, so the file ends inside it. The note
    // before it must still be read in full.
    const Bytes noteThenCutEscape { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xf7, 0x10, 0x01, 0x02 };
    // 0x81 has its top bit set, which promises another count byte that never comes.
    const Bytes noteThenCutCount { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xf7, 0x81 };
    const Bytes note { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 };
    // Takes the first list by value and returns the extended copy, so note can be reused in
    // several cases.
    const auto then = [] (Bytes events, const Bytes& more) { append (events, more); return events; };

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::vector<int> notes;
        double lastNoteOn;
        const char* damage;
        std::vector<std::string> sysex; // "milliseconds bytes"
    };

    // Skipped escapes still move time on: in the first case 240 ticks before the escape and 240
    // after it put note 62 at 480 ticks, or 0.5 s. The two-packet message starts at 0 but is
    // expected whole at 500 ms, the time of its second packet. An unfinished message followed by
    // another is dropped without being called damage, while a status byte inside one is reported.
    const Case cases[] {
        // Its bytes would read as a note-on of 64 if the escape were not skipped.
        { "an escape in mid-track",
          midiFile (header (1, 480), { track ({ 0x00, 0x90, 60, 100, 0x81, 0x70, 0xf7, 0x03, 0x90, 64, 127,
                                                0x81, 0x70, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x83, 0x60, 0x80, 62, 0 }) }),
          { 60, 62 }, 0.5, "", {} },
        { "a sysex in one packet, ahead of the note on its tick",
          midiFile (header (1, 480), { track (then ({ 0x00, 0xf0, 0x05, 0x7e, 0x7f, 0x09, 0x01, 0xf7 }, note)) }),
          { 60 }, 0.0, "", { "0 f07e7f0901f7" } },
        { "a sysex sent in two packets, the second an escape",
          midiFile (header (1, 480), { track (then ({ 0x00, 0xf0, 0x03, 0x43, 0x12, 0x00, 0x83, 0x60, 0xf7, 0x03, 0x10, 0x20, 0xf7 },
                                                    note)) }),
          { 60 }, 0.5, "", { "500 f04312001020f7" } },
        { "a sysex never finished, then another",
          midiFile (header (1, 480), { track (then ({ 0x00, 0xf0, 0x02, 0x43, 0x12, 0x00, 0xf0, 0x02, 0x44, 0xf7 }, note)) }),
          { 60 }, 0.0, "", { "0 f044f7" } },
        { "a status byte inside a sysex",
          midiFile (header (1, 480), { track (then ({ 0x00, 0xf0, 0x03, 0x43, 0x90, 0xf7 }, note)) }),
          { 60 }, 0.0, "unreadable events", {} },
        { "an escape of 128 bytes", midiFile (header (1, 480), { track (longEscape) }), { 60 }, 0.0, "", {} },
        { "an escape cut short by the end of the file", midiFile (header (1, 480), { chunk (noteThenCutEscape) }),
          { 60 }, 0.0, "the file is cut short", {} },
        { "an escape's byte count cut short", midiFile (header (1, 480), { chunk (noteThenCutCount) }),
          { 60 }, 0.0, "the file is cut short", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = expectReadable (c.bytes, c.damage, c.notes);
        // The line below takes the last note, so each case has to name at least one.
        ASSERT_FALSE (c.notes.empty());
        EXPECT_NEAR (notesOf (contents).back().on, c.lastNoteOn, timeTolerance);

        std::vector<std::string> sysex;
        for (const auto* e : contents.events)
        {
            const auto& m = e->message;
            if (m.isSysEx())
                sysex.push_back ((juce::String (juce::roundToInt (m.getTimeStamp() * 1000.0)) + " "
                                  + juce::String::toHexString (m.getRawData(), m.getRawDataSize(), 0)).toStdString());
        }

        EXPECT_EQ (sysex, c.sysex);
        // Two events for each note plus one for each sysex; any event made out of escape bytes
        // would raise the count.
        EXPECT_EQ (contents.events.getNumEvents(), 2 * (int) c.notes.size() + (int) c.sysex.size()) << "nothing but these";

        if (! c.sysex.empty())
        {
            EXPECT_TRUE (contents.events.getEventPointer (0)->message.isSysEx()) << "the sysex keeps its place ahead";
        }
    }
}

TEST (MidiFileReader, TheTuneEndsAtTheLatestEndOfTrack)
{
    // Both tracks of the tune with two more beats (at 60 bpm) before their end.
    const Bytes tempoEvents { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x87, 0x40, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40 };
    // No end-of-track event here: chunk takes the list as it is, and the end comes from
    // twoBeatsThenEnd.
    const Bytes noteEvents { 0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0, 0x83, 0x60, 62, 100, 0x83, 0x60, 0x80, 62, 0 };
    const Bytes twoBeatsThenEnd { 0x87, 0x40, 0xff, 0x2f, 0x00 };
    auto tempoRestsLast = tempoEvents;
    append (tempoRestsLast, twoBeatsThenEnd);
    auto notesRestLast = noteEvents;
    append (notesRestLast, twoBeatsThenEnd);

    auto noEndOfTrack = tune();
    // Drops the four bytes of the end-of-track event, its zero delay included. The tune then ends
    // with its last event, at 2.0 s.
    noEndOfTrack.resize (noEndOfTrack.size() - 4);
    auto cutInLastNoteOff = tune();
    // Two bytes more than above, which leaves the last note-off with its delay and status but no
    // data. It cannot be read, so its time does not count and the end falls back to tick 960, at
    // 1.0 s.
    cutInLastNoteOff.resize (cutInLastNoteOff.size() - 6);

    struct Case { const char* name; Bytes bytes; double endTime; };
    // The tempo track's last event is at tick 960, or 1.0 s, and two more beats at 60 bpm end it
    // at 3.0. The notes end at tick 1440, or 2.0 s, and the same rest takes them to 4.0. In both
    // cases the track that ends later decides.
    const Case cases[] {
        { "every track ends on its last event", tune(), 2.0 },
        { "the tempo track ends last", midiFile (header (2, 480), { chunk (tempoRestsLast), noteTrack }), 3.0 },
        { "the notes' track rests before its end", midiFile (header (2, 480), { tempoTrack, chunk (notesRestLast) }), 4.0 },
        { "a track cut before its end-of-track", noEndOfTrack, 2.0 },
        { "a track cut inside its last note-off", cutInLastNoteOff, 1.0 },
        { "SMPTE time", midiFile (header (1, 0xe728, 0), { track ({ 0x00, 0x90, 48, 90, 0x87, 0x68, 0x80, 48, 0 }) }), 1.0 },
        { "empty tracks", midiFile (header (2, 480), { track ({}), track ({}) }), 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = read (c.bytes);
        ASSERT_TRUE (contents.isPlayable()) << contents.refusal;
        EXPECT_NEAR (contents.endTime, c.endTime, timeTolerance);
    }
}

TEST (MidiFileReader, DamagedFilesPlayWhatCanBeReadAndSayWhatWasWrong)
{
    const auto sound = tune();

    auto cut = sound;
    cut.resize (cut.size() - 9); // into note 62's off: it is lost with the end-of-track event

    auto tooLong = header (2, 480);
    // The first track claims 40 bytes too many, which reaches past the whole second track. That
    // one must still be found, and the damage is reported as wrong lengths, not as a cut file.
    append (tooLong, track ({ 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x87, 0x40, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40 }, 40));
    append (tooLong, noteTrack);

    auto tooShort = header (2, 480);
    append (tooShort, tempoTrack);
    // Six bytes too few puts the announced end inside the last note-off, though the bytes
    // themselves are all there.
    append (tooShort, track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0, 0x83, 0x60, 62, 100, 0x83, 0x60, 0x80, 62, 0 }, -6));

    auto lastTooLong = tune();
    // Offset 7 in the second track's chunk is the lowest byte of its length, after four letters
    // and three higher bytes. The length goes from 21 to 121, which still fits in that byte.
    lastTooLong[header (2, 480).size() + tempoTrack.size() + 7] += 100;

    auto stray = header (2, 480);
    append (stray, tempoTrack);
    append (stray, { 0xde, 0xad, 0xbe, 0xef, 0x00 });
    append (stray, noteTrack);

    auto missing = header (3, 480);
    append (missing, tempoTrack);
    append (missing, noteTrack);

    // Note 62's velocity has its top bit set.
    auto flipped = tune();
    // Counting from the end, four bytes of end-of-track and five of note-off come first, so the
    // tenth is the velocity: 100 becomes 0xe4. That note-on is then refused, and only note 60 is
    // expected.
    flipped[flipped.size() - 10] |= 0x80;

    struct Case { const char* name; Bytes bytes; const char* damage; std::vector<int> notes; };
    const Case cases[] {
        { "last track cut short", cut, "the file is cut short", { 60, 62 } },
        { "first length too long", tooLong, "track lengths are wrong", { 60, 62 } },
        { "last length too short", tooShort, "track lengths are wrong", { 60, 62 } },
        { "last length beyond the file", lastTooLong, "the file is cut short", { 60, 62 } },
        { "bytes between tracks", stray, "bytes outside any track", { 60, 62 } },
        { "a track fewer than announced", missing, "tracks missing", { 60, 62 } },
        { "a flipped data byte", flipped, "unreadable events", { 60 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = expectReadable (c.bytes, c.damage, c.notes);

        // What was read keeps its timing.
        EXPECT_NEAR (notesOf (contents).front().off, 0.5, timeTolerance);
    }
}

TEST (MidiFileReader, RefusesWhatCannotBeReadAtAll)
{
    const auto sound = tune();
    const Bytes headerOnly = header (0, 480);
    const Bytes cutInHeader (sound.begin(), sound.begin() + 10);
    // The header takes 14 bytes, so 18 leaves the first track's four letters without its length.
    // The cut at 10 above falls inside the header itself, which gives a different refusal.
    const Bytes cutBeforeTrack (sound.begin(), sound.begin() + 18);
    auto noDivision = header (1, 0);
    append (noDivision, noteTrack);
    // 25 frames a second but 0 ticks a frame, so no tick would have a length in time.
    auto noFrames = header (1, 0xe700);
    append (noFrames, noteTrack);
    const std::string text = "this is not MIDI";

    struct Case { const char* name; Bytes bytes; const char* refusal; };
    const Case cases[] {
        { "empty", {}, "is not a Standard MIDI File" },
        { "text", Bytes (text.begin(), text.end()), "is not a Standard MIDI File" },
        { "cut inside the header", cutInHeader, "is not a Standard MIDI File" },
        { "no tracks", headerOnly, "has no tracks" },
        { "cut before the first track", cutBeforeTrack, "is cut short before its first track" },
        { "time division 0", noDivision, "has no usable time division" },
        { "SMPTE without ticks", noFrames, "has no usable time division" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = read (c.bytes);
        EXPECT_FALSE (contents.isPlayable());
        EXPECT_EQ (contents.refusal, c.refusal);
        // Refused contents must pass the same consistency check as playable ones.
        EXPECT_EQ (faultIn (contents), "");
    }
}

TEST (MidiFileReader, ReplaysTheFuzzersCorpus)
{
    int files = 0;

    for (const auto* folder : { TAVRIX_MIDI_FILE_SEEDS_DIR, TAVRIX_MIDI_FILE_CORPUS_DIR })
    {
        // Takes only the files directly in each folder, not those in folders below it.
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), false, "*", juce::File::findFiles))
        {
            SCOPED_TRACE (entry.getFile().getFileName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (entry.getFile().loadFileAsData (bytes));
            // Does not ask for a playable result, since an input may rightly be refused; only the
            // consistency of what comes back is checked.
            EXPECT_EQ (faultIn (MidiFileReader::read (bytes.getData(), bytes.getSize())), "");
            ++files;
        }
    }

    // Without this the test would pass having read nothing, were both folders empty.
    EXPECT_GT (files, 0) << "the corpus folders are missing";
}
