#pragma once

#include <array>
#include <cstddef>

// The note values a synced LFO's cycle can last, slowest first, so that
// turning the rate knob up always makes the LFO faster. Lengths are in
// quarter notes: a dotted value lasts half as long again, a triplet two
// thirds as long.
namespace NoteValues
{
struct NoteValue
{
    const char* label;
    double quarterNotes;
};

constexpr double dotted (double quarterNotes) { return quarterNotes * 1.5; }
constexpr double triplet (double quarterNotes) { return quarterNotes * 2.0 / 3.0; }

constexpr std::array<NoteValue, 18> all { {
    { "4/1", 16.0 },
    { "2/1", 8.0 },
    { "1/1", 4.0 },
    { "1/2.", dotted (2.0) },
    { "1/2", 2.0 },
    { "1/4.", dotted (1.0) },
    { "1/2T", triplet (2.0) },
    { "1/4", 1.0 },
    { "1/8.", dotted (0.5) },
    { "1/4T", triplet (1.0) },
    { "1/8", 0.5 },
    { "1/16.", dotted (0.25) },
    { "1/8T", triplet (0.5) },
    { "1/16", 0.25 },
    { "1/32.", dotted (0.125) },
    { "1/16T", triplet (0.25) },
    { "1/32", 0.125 },
    { "1/32T", triplet (0.125) },
} };

constexpr int quarterNote = 7; // the default: one cycle a beat

// The length of the value at this index; an index out of range is the nearest end.
constexpr double quarterNotesAt (int index)
{
    return all[(std::size_t) (index < 0 ? 0 : index >= (int) all.size() ? (int) all.size() - 1 : index)].quarterNotes;
}
} // namespace NoteValues
