#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

// MIDI Tuning Standard messages byte by byte, from F0 to F7, so a test can
// hold exactly the message it is about, damage included.
namespace midiTuningBytes
{
using Bytes = std::vector<juce::uint8>;

constexpr juce::uint8 nonRealTime = 0x7e;
constexpr juce::uint8 realTime = 0x7f;

// Single-note changes: real-time 08 02, or non-real-time 08 07 with bank 5;
// each change is the key and its three frequency bytes.
inline Bytes singleNote (juce::uint8 device, std::initializer_list<Bytes> changes, bool withBank = false)
{
    Bytes m { 0xf0, realTime, device, 0x08, 0x02, 0x00 };

    if (withBank)
        m = { 0xf0, nonRealTime, device, 0x08, 0x07, 0x05, 0x00 }; // bank 5, program 0

    m.push_back ((juce::uint8) changes.size());

    for (const auto& c : changes)
        m.insert (m.end(), c.begin(), c.end());

    m.push_back (0xf7);
    return m;
}

// A C-to-B offset set, in the 1-byte (cents about 40h) or 2-byte form, for
// the channels in the mask; only E moves.
inline Bytes scaleOctave (bool twoByte, std::array<juce::uint8, 3> mask, int centsForE, juce::uint8 universal = nonRealTime)
{
    Bytes m { 0xf0, universal, 0x7f, 0x08, (juce::uint8) (twoByte ? 0x09 : 0x08), mask[0], mask[1], mask[2] };

    for (int step = 0; step < 12; ++step)
    {
        const auto cents = step == 4 ? centsForE : 0;

        if (twoByte)
        {
            const auto value = 0x2000 + cents * 8192 / 100;
            m.push_back ((juce::uint8) (value >> 7));
            m.push_back ((juce::uint8) (value & 0x7f));
        }
        else
        {
            m.push_back ((juce::uint8) (0x40 + cents));
        }
    }

    m.push_back (0xf7);
    return m;
}

// A non-real-time bulk dump: every key a quarter of a semitone (25 cents) up,
// but key 0 left alone (7F 7F 7F).
inline Bytes bulkDump (bool spoilChecksum = false)
{
    Bytes m { 0xf0, nonRealTime, 0x7f, 0x08, 0x01, 0x00 };

    for (char c : std::string ("Quarter up      "))
        m.push_back ((juce::uint8) c);

    for (int key = 0; key < 128; ++key)
    {
        if (key == 0)
            m.insert (m.end(), { 0x7f, 0x7f, 0x7f });
        else
            m.insert (m.end(), { (juce::uint8) key, 0x20, 0x00 });
    }

    juce::uint8 checksum = 0;
    for (size_t i = 1; i < m.size(); ++i)
        checksum ^= m[i];

    m.push_back ((juce::uint8) ((checksum & 0x7f) ^ (spoilChecksum ? 1 : 0)));
    m.push_back (0xf7);
    return m;
}
} // namespace midiTuningBytes
