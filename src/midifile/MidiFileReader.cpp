#include "midifile/MidiFileReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{
constexpr size_t chunkHeaderBytes = 8;
constexpr size_t headerFieldBytes = 6; // format, number of tracks, time division
constexpr double microsecondsPerSecond = 1.0e6;

constexpr int tempoMetaEvent = 0x51;
constexpr int timeSignatureMetaEvent = 0x58;
constexpr int largestDenominatorPower = 6; // a 64th note

// Sysex and escape events: the status, a variable-length byte count, the bytes.
constexpr juce::uint8 sysExStatus = 0xf0;
constexpr juce::uint8 escapeStatus = 0xf7;
constexpr juce::uint8 sysExEnd = 0xf7;

using Bytes = const juce::uint8*;

// What went wrong in a file that still plays; each kind is told once.
enum Damage
{
    cutShort = 1 << 0,
    wrongTrackLength = 1 << 1,
    strayBytes = 1 << 2,
    unreadableEvents = 1 << 3,
    missingTracks = 1 << 4
};

juce::String describe (int damage)
{
    juce::StringArray kinds;
    if (damage & cutShort)         kinds.add ("the file is cut short");
    if (damage & wrongTrackLength) kinds.add ("track lengths are wrong");
    if (damage & strayBytes)       kinds.add ("bytes outside any track");
    if (damage & unreadableEvents) kinds.add ("unreadable events");
    if (damage & missingTracks)    kinds.add ("tracks missing");
    return kinds.joinIntoString (", ");
}

struct TimedEvent
{
    double time; // ticks while reading, then seconds
    juce::MidiMessage message;
    bool plays = true; // false for what only keeps its place in a track's order
};

struct TempoChange
{
    double tick;
    double secondsPerQuarterNote;
};

struct TimeSignatureChange
{
    double tick;
    int numerator, denominator;
};

class Scanner
{
public:
    Scanner (Bytes bytes, size_t sizeInBytes) : data (bytes), size (sizeInBytes) {}

    bool hasTag (size_t position, const char* tag) const
    {
        return position + 4 <= size && std::memcmp (data + position, tag, 4) == 0;
    }

    // Chunk types are four printable characters, followed by a length.
    bool isChunkHeader (size_t position) const
    {
        if (position + chunkHeaderBytes > size)
            return false;

        return std::all_of (data + position, data + position + 4, [] (juce::uint8 c) { return c >= 0x20 && c < 0x7f; });
    }

    size_t findTrack (size_t from) const
    {
        for (auto p = from; p + 4 <= size; ++p)
            if (hasTag (p, "MTrk"))
                return p;

        return size;
    }

    juce::uint32 chunkLength (size_t headerPosition) const
    {
        return juce::ByteOrder::bigEndianInt (data + headerPosition + 4);
    }

    // Reads the events of one track from begin up to its end-of-track event or
    // end. Gives the position just after the end-of-track event, or 0 if none.
    size_t readTrack (size_t begin, size_t end)
    {
        trackEvents.clear();
        pendingSysEx.clear();
        const auto after = readEvents (begin, end, trackEvents);

        // The track lasts to its end-of-track event, or, cut short, to the last
        // event that could be read; a silence written before the end is kept.
        if (! trackEvents.empty())
            endTick = std::max (endTick, trackEvents.back().time);

        moveNoteOffsAheadOfNoteOns (trackEvents, scratch);
        appendEndingNotesStruckAgain (trackEvents);
        return after;
    }

    static bool isNote (const juce::MidiMessage& m) noexcept { return m.isNoteOn() || m.isNoteOff(); }

    // At one tick of one track, a note-off written after note-ons goes before
    // them, as the framework's own reader has always placed it: a key struck
    // again on the tick its last note ends sounds again instead of being cut.
    // Nothing else moves: within each run of notes on one tick the note-offs
    // come first, each kind in its own order. One pass, each event moved at
    // most twice.
    static void moveNoteOffsAheadOfNoteOns (std::vector<TimedEvent>& events, std::vector<TimedEvent>& spare)
    {
        for (size_t first = 0; first < events.size();)
        {
            auto last = first;
            auto noteOnSeen = false, noteOffAfterNoteOn = false;

            for (; last < events.size() && events[last].time == events[first].time && isNote (events[last].message); ++last)
            {
                const auto on = events[last].message.isNoteOn();
                noteOffAfterNoteOn = noteOffAfterNoteOn || (noteOnSeen && ! on);
                noteOnSeen = noteOnSeen || on;
            }

            if (noteOffAfterNoteOn)
            {
                // The note-offs stay in place, packed ahead; the note-ons wait aside.
                spare.clear();
                auto next = first;

                for (auto i = first; i < last; ++i)
                {
                    if (events[i].message.isNoteOn())
                        spare.push_back (std::move (events[i]));
                    else if (next++ != i)
                        events[next - 1] = std::move (events[i]);
                }

                std::move (spare.begin(), spare.end(), events.begin() + (long) next);
            }

            first = std::max (last, first + 1);
        }
    }

    // Appends the track's playing events to the whole tune's. A key struck
    // again in a track before its note-off gets a note-off just ahead of the
    // new note-on, as the framework's reader has always paired them: the note
    // is played again, with its contours starting anew, rather than held
    // through. The key's later note-off then ends the new note.
    void appendEndingNotesStruckAgain (std::vector<TimedEvent>& events)
    {
        const auto keyOf = [] (const juce::MidiMessage& m) { return (size_t) ((m.getChannel() - 1) * 128 + m.getNoteNumber()); };
        const auto trackStart = tune.size();

        for (auto& e : events)
        {
            if (! e.plays)
                continue;

            const auto& m = e.message;

            if (m.isNoteOff())
            {
                sounding[keyOf (m)] = false;
            }
            else if (m.isNoteOn())
            {
                if (sounding[keyOf (m)])
                    tune.push_back ({ e.time, juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber()) });

                sounding[keyOf (m)] = true;
            }

            tune.push_back (std::move (e));
        }

        // The next track starts with every key up; only the keys this one
        // touched need clearing, so many small tracks cost no more than their events.
        for (auto i = trackStart; i < tune.size(); ++i)
            if (isNote (tune[i].message))
                sounding[keyOf (tune[i].message)] = false;
    }

    // A system-exclusive message is its F0 event's bytes, and, when those do
    // not end with F7, the escape events after it up to one that does. The
    // whole message plays at its last packet; an escape that continues no
    // message (real-time bytes, say) is passed over. Every packet keeps its
    // place in the track's order.
    void takeSysExPacket (juce::uint8 status, Bytes packet, size_t packetSize, double tick, std::vector<TimedEvent>& into)
    {
        const auto continuation = status == escapeStatus && ! pendingSysEx.empty();

        if (status == sysExStatus)
            pendingSysEx.assign (1, sysExStatus); // a message left unfinished before it is lost
        else if (! continuation)
            pendingSysEx.clear();

        const auto ends = packetSize > 0 && packet[packetSize - 1] == sysExEnd;

        if (pendingSysEx.empty() || ! ends)
        {
            if (! pendingSysEx.empty())
                pendingSysEx.insert (pendingSysEx.end(), packet, packet + packetSize);

            into.push_back ({ tick, {}, false });
            return;
        }

        pendingSysEx.insert (pendingSysEx.end(), packet, packet + packetSize);

        // A status byte inside the message: damaged, and of no use to anyone.
        const auto whole = std::none_of (pendingSysEx.begin() + 1, pendingSysEx.end() - 1, [] (juce::uint8 b) { return b >= 0x80; });

        if (whole)
        {
            into.push_back ({ tick, juce::MidiMessage (pendingSysEx.data(), (int) pendingSysEx.size(), tick), true });
        }
        else
        {
            into.push_back ({ tick, {}, false });
            damage |= unreadableEvents;
        }

        pendingSysEx.clear();
    }

    size_t readEvents (size_t begin, size_t end, std::vector<TimedEvent>& into)
    {
        double tick = 0.0;
        juce::uint8 runningStatus = 0;
        auto position = begin;

        while (position < end)
        {
            const auto delta = juce::MidiMessage::readVariableLengthValue (data + position, (int) (end - position));

            if (! delta.isValid())
            {
                damage |= (end - position < 4) ? cutShort : unreadableEvents;
                return 0;
            }

            position += (size_t) delta.bytesUsed;
            tick += delta.value;

            if (position >= end)
                return 0;

            const bool hasStatus = data[position] >= 0x80;
            const auto status = hasStatus ? data[position] : runningStatus;

            if (status < 0x80)
            {
                damage |= unreadableEvents; // data with no status to run on: the rest is lost
                return 0;
            }

            // Sysex packets, their continuations and escapes are read whole by
            // their byte count.
            if (status == sysExStatus || status == escapeStatus)
            {
                const auto afterStatus = position + 1;
                const auto count = juce::MidiMessage::readVariableLengthValue (data + afterStatus, (int) (end - afterStatus));

                if (! count.isValid())
                {
                    damage |= (end - afterStatus < 4) ? cutShort : unreadableEvents;
                    return 0;
                }

                if (end - afterStatus - (size_t) count.bytesUsed < (size_t) count.value)
                {
                    damage |= cutShort;
                    return 0;
                }

                const auto* packet = data + afterStatus + (size_t) count.bytesUsed;
                position = afterStatus + (size_t) count.bytesUsed + (size_t) count.value;
                takeSysExPacket (status, packet, (size_t) count.value, tick, into);
                continue;
            }

            // Channel and short system messages have fixed lengths; a cut one is lost.
            const bool isMeta = status == 0xff;
            const auto length = isMeta ? 0 : juce::MidiMessage::getMessageLengthFromFirstByte (status) - (hasStatus ? 0 : 1);

            if (! isMeta && end - position < (size_t) length)
            {
                damage |= cutShort;
                return 0;
            }

            int used = 0;
            const juce::MidiMessage message (data + position, (int) (end - position), used, runningStatus, tick);

            if (used <= 0)
            {
                damage |= unreadableEvents;
                return 0;
            }

            const auto* raw = data + position;
            position += (size_t) used;

            if (status < 0xf0)
                runningStatus = status;

            if (message.isMetaEvent())
            {
                into.push_back ({ tick, message, false });

                if (message.isEndOfTrackMetaEvent())
                    return position;

                if (message.getMetaEventType() == tempoMetaEvent && message.getMetaEventLength() >= 3)
                {
                    const auto* d = message.getMetaEventData();
                    const auto micros = (juce::uint32) (d[0] << 16 | d[1] << 8 | d[2]);
                    tempoChanges.push_back ({ tick, micros / microsecondsPerSecond });
                }

                // The denominator is written as a power of two.
                if (message.getMetaEventType() == timeSignatureMetaEvent && message.getMetaEventLength() >= 2)
                {
                    const auto* d = message.getMetaEventData();
                    if (d[1] <= largestDenominatorPower)
                        timeSignatureChanges.push_back ({ tick, (int) d[0], 1 << d[1] });
                }

                continue;
            }

            // A flipped bit in a data byte: the event is nonsense, but its
            // length is sound, so the track reads on after it.
            const bool sound = std::none_of (raw + (hasStatus ? 1 : 0), raw + used, [] (juce::uint8 b) { return b >= 0x80; });

            if (! sound)
                damage |= unreadableEvents;

            into.push_back ({ tick, message, sound });
        }

        return 0;
    }

    Bytes data;
    size_t size;
    int damage = 0;
    double endTick = 0.0; // the latest end of any track
    std::vector<TimedEvent> tune;          // every track's playing events, one track after another
    std::vector<TempoChange> tempoChanges;
    std::vector<TimeSignatureChange> timeSignatureChanges;

    // Reused from track to track.
    std::vector<TimedEvent> trackEvents, scratch;
    std::vector<juce::uint8> pendingSysEx; // a system-exclusive message sent in packets, its first ones
    std::array<bool, 16 * 128> sounding {}; // channel and key
};

// Ticks to seconds through the tempo map, which any track may hold: the
// events' times and the tune's end. The map is kept for the play head.
bool convertToSeconds (std::vector<TimedEvent>& events, double& endTime, std::vector<TempoChange>& tempoChanges,
                       std::vector<TimeSignatureChange>& timeSignatureChanges, int timeDivision, TempoMap& tempoMap)
{
    if (timeDivision < 0)
    {
        // SMPTE: frames per second (stored negated) times ticks per frame.
        const auto framesPerSecond = -(int) (juce::int8) (timeDivision >> 8);
        const auto ticksPerFrame = timeDivision & 0xff;

        if (framesPerSecond <= 0 || ticksPerFrame == 0)
            return false;

        const auto ticksPerSecond = (double) framesPerSecond * ticksPerFrame;

        for (auto& e : events)
            e.time /= ticksPerSecond;

        endTime /= ticksPerSecond;
        tempoMap = TempoMap::withoutBeats();
        return true;
    }

    if (timeDivision == 0)
        return false;

    // Equal ticks keep the order they were read in: the last one read wins.
    const auto byTick = [] (const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort (tempoChanges.begin(), tempoChanges.end(), byTick);
    std::stable_sort (timeSignatureChanges.begin(), timeSignatureChanges.end(), byTick);

    tempoMap = TempoMap ((double) timeDivision);

    for (const auto& change : tempoChanges)
        tempoMap.addTempo (change.tick, change.secondsPerQuarterNote);

    for (const auto& change : timeSignatureChanges)
        tempoMap.addTimeSignature (change.tick, change.numerator, change.denominator);

    for (auto& e : events)
        e.time = tempoMap.secondsAt (e.time);

    endTime = tempoMap.secondsAt (endTime);
    return true;
}

MidiFileReader::Contents refused (const char* why)
{
    MidiFileReader::Contents contents;
    contents.refusal = why;
    return contents;
}
} // namespace

MidiFileReader::Contents MidiFileReader::read (const void* bytes, size_t sizeInBytes)
{
    if (bytes == nullptr || sizeInBytes > maximumFileBytes)
        return refused ("is not a Standard MIDI File");

    Scanner scan (static_cast<Bytes> (bytes), sizeInBytes);

    // The header may sit inside a RIFF wrapper, as in .rmi files.
    size_t position = 0;
    if (scan.hasTag (0, "RIFF"))
        while (position + 4 <= scan.size && position < 40 && ! scan.hasTag (position, "MThd"))
            position += 4;

    if (! scan.hasTag (position, "MThd") || position + chunkHeaderBytes + headerFieldBytes > scan.size)
        return refused ("is not a Standard MIDI File");

    const auto* fields = scan.data + position + chunkHeaderBytes;
    const auto declaredTracks = (int) juce::ByteOrder::bigEndianShort (fields + 2);
    const auto timeDivision = (int) (juce::int16) juce::ByteOrder::bigEndianShort (fields + 4);

    // A longer header is allowed, for fields a later format may add.
    const auto headerLength = (size_t) scan.chunkLength (position);
    position += chunkHeaderBytes + headerFieldBytes;

    if (headerLength > headerFieldBytes && scan.isChunkHeader (position + headerLength - headerFieldBytes))
        position += headerLength - headerFieldBytes;

    int tracksFound = 0;

    while (position < scan.size)
    {
        if (! scan.hasTag (position, "MTrk"))
        {
            // Another kind of chunk is stepped over whole, as the format asks;
            // anything else is stray bytes up to the next track.
            const auto end = position + chunkHeaderBytes + (size_t) (scan.isChunkHeader (position) ? scan.chunkLength (position) : 0);

            if (scan.isChunkHeader (position) && (end == scan.size || scan.isChunkHeader (end)))
            {
                position = end;
                continue;
            }

            const auto next = scan.findTrack (position + 1);
            scan.damage |= (next == scan.size && scan.size - position < chunkHeaderBytes && tracksFound < declaredTracks)
                               ? cutShort : strayBytes;
            position = next;
            continue;
        }

        if (position + chunkHeaderBytes > scan.size)
        {
            scan.damage |= cutShort;
            break;
        }

        ++tracksFound;

        const auto begin = position + chunkHeaderBytes;
        const auto declaredEnd = begin + (size_t) scan.chunkLength (position);

        if (declaredEnd <= scan.size && (declaredEnd == scan.size || scan.isChunkHeader (declaredEnd)))
        {
            scan.readTrack (begin, declaredEnd);
            position = declaredEnd;
            continue;
        }

        // Either stray bytes follow a sound track, or its length is wrong and it
        // runs to its end-of-track event or the next track.
        const auto next = scan.findTrack (begin);
        const auto endOfTrack = scan.readTrack (begin, next);

        if (endOfTrack == declaredEnd)
        {
            position = declaredEnd;
            continue;
        }

        scan.damage |= declaredEnd > scan.size && next == scan.size ? cutShort : wrongTrackLength;
        position = next;
    }

    if (tracksFound == 0)
        return refused (declaredTracks == 0 ? "has no tracks" : "is cut short before its first track");

    if (tracksFound < declaredTracks && (scan.damage & cutShort) == 0)
        scan.damage |= missingTracks;

    auto endTime = scan.endTick;
    TempoMap tempoMap;

    if (! convertToSeconds (scan.tune, endTime, scan.tempoChanges, scan.timeSignatureChanges, timeDivision, tempoMap))
        return refused ("has no usable time division");

    // The tracks were read one after another: at equal times the earlier
    // track's events stay first, so parts written on the same tick reach the
    // one voice in the order of their tracks.
    std::stable_sort (scan.tune.begin(), scan.tune.end(),
                      [] (const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; });

    Contents contents;
    contents.damage = describe (scan.damage);
    contents.endTime = endTime;
    contents.tempoMap = std::move (tempoMap);

    // In time order, each event lands at the sequence's end: no search.
    for (auto& e : scan.tune)
    {
        e.message.setTimeStamp (e.time);
        contents.events.addEvent (std::move (e.message));
    }

    return contents;
}
