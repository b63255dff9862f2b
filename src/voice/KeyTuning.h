#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

// The note each MIDI key plays, as a fractional MIDI note number (69 is A at
// 440 Hz, one unit a twelve-tone semitone), or no note for a key the tuning
// leaves unmapped. The voice turns these notes into pitch, so glide, the
// keyboard-controlled oscillator and the filter's key tracking all follow.
//
// Plain values without locks: the synthesiser writes and reads the table
// under its own lock, and every write moves the generation on so the voice
// can tell that the sounding key may have moved.
class KeyTuning
{
public:
    static constexpr int numKeys = 128;

    // Notes beyond this range are no longer pitches an oscillator can play:
    // about 0.5 Hz and 26 kHz.
    static constexpr double lowestNote = -48.0;
    static constexpr double highestNote = 140.0;

    KeyTuning() noexcept { reset(); }

    // Each key plays its own note: twelve-tone equal temperament at A = 440 Hz.
    void reset() noexcept
    {
        for (int key = 0; key < numKeys; ++key)
            notes[(size_t) key] = (double) key;

        ++generation;
    }

    // Keys outside 0 to 127 are ignored; a note that is not a number unmaps the key.
    void setNote (int key, double note) noexcept
    {
        if (key < 0 || key >= numKeys)
            return;

        notes[(size_t) key] = std::isnan (note) ? unmapped : std::clamp (note, lowestNote, highestNote);
        ++generation;
    }

    void copyFrom (const KeyTuning& other) noexcept
    {
        notes = other.notes;
        ++generation;
    }

    // The note of a key, or NaN when the key is unmapped (or not a key).
    double noteOf (int key) const noexcept
    {
        return key >= 0 && key < numKeys ? notes[(size_t) key] : unmapped;
    }

    bool isMapped (int key) const noexcept { return ! std::isnan (noteOf (key)); }

    bool isTwelveToneEqual() const noexcept
    {
        for (int key = 0; key < numKeys; ++key)
            if (! (notes[(size_t) key] == (double) key))
                return false;

        return true;
    }

    // Moves on with every change.
    std::uint32_t getGeneration() const noexcept { return generation; }

    static constexpr double unmapped = std::numeric_limits<double>::quiet_NaN();

private:
    std::array<double, numKeys> notes {};
    std::uint32_t generation = 0;
};
