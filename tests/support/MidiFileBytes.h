#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Builds Standard MIDI Files byte by byte, so a test can hold exactly the
// bytes it is about, damage included.
namespace midiFileBytes
{
using Bytes = std::vector<juce::uint8>;

inline void append (Bytes& to, const Bytes& more) { to.insert (to.end(), more.begin(), more.end()); }

inline Bytes bigEndian (juce::uint32 value, int bytes)
{
    Bytes out;
    for (int i = bytes; --i >= 0;)
        out.push_back ((juce::uint8) (value >> (8 * i)));
    return out;
}

inline Bytes header (int tracks, int division, int format = 1)
{
    Bytes out { 'M', 'T', 'h', 'd', 0, 0, 0, 6 };
    append (out, bigEndian ((juce::uint32) format, 2));
    append (out, bigEndian ((juce::uint32) tracks, 2));
    append (out, bigEndian ((juce::uint32) (division & 0xffff), 2));
    return out;
}

// A track chunk around exactly the given bytes; lengthError is added to the
// length field.
inline Bytes chunk (const Bytes& body, int lengthError = 0)
{
    Bytes out { 'M', 'T', 'r', 'k' };
    append (out, bigEndian ((juce::uint32) ((int) body.size() + lengthError), 4));
    append (out, body);
    return out;
}

// A track chunk around events written as delta-time and message bytes; the
// end-of-track event is added on the last event's tick.
inline Bytes track (const Bytes& events, int lengthError = 0)
{
    auto body = events;
    append (body, { 0x00, 0xff, 0x2f, 0x00 });
    return chunk (body, lengthError);
}

inline Bytes midiFile (const Bytes& head, std::initializer_list<Bytes> tracks)
{
    auto out = head;
    for (const auto& t : tracks)
        append (out, t);
    return out;
}
} // namespace midiFileBytes
