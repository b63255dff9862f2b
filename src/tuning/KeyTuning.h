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
// under its own lock. A change is taken at once, moving a sounding note (a
// real-time tuning message, a scale loaded), or from the next note (a
// non-real-time message: what sounds keeps its pitch); each key counts the
// changes of the first kind, so the voice can tell that its key has moved.
class KeyTuning
{
public:
    static constexpr int numKeys = 128;

    enum class Takes
    {
        atOnce,
        fromNextNote
    };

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

        moveEveryKey();
    }

    // Keys outside 0 to 127 are ignored; a note that is not a number unmaps the key.
    void setNote (int key, double note, Takes takes = Takes::atOnce) noexcept
    {
        if (key < 0 || key >= numKeys)
            return;

        notes[(size_t) key] = std::isnan (note) ? unmapped : std::clamp (note, lowestNote, highestNote);
        ++generation;

        if (takes == Takes::atOnce)
            ++moves[(size_t) key];
    }

    // Every key at once.
    void copyFrom (const KeyTuning& other) noexcept
    {
        notes = other.notes;
        moveEveryKey();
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

    // Moves on with every change of the key taken at once; 0 for a key out of range.
    std::uint32_t getMovesOf (int key) const noexcept { return key >= 0 && key < numKeys ? moves[(size_t) key] : 0; }

    static constexpr double unmapped = std::numeric_limits<double>::quiet_NaN();

private:
    void moveEveryKey() noexcept
    {
        for (auto& count : moves)
            ++count;

        ++generation;
    }

    std::array<double, numKeys> notes {};
    std::array<std::uint32_t, numKeys> moves {};
    std::uint32_t generation = 0;
};
