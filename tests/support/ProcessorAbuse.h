#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Plays a string of bytes at a fresh processor as the roughest host and
// player might, all on one thread so the same bytes make the same run:
// - every kind of MIDI message (any status byte, all channels, extreme notes,
//   velocities and wheels, key pressure, bend-range and MPE registered parameters,
//   controller storms, all-notes-off and controller resets) at any position;
// - tuning messages of every form, intact or damaged, and raw sysex of any
//   length up to past a bulk dump's;
// - blocks of 0, 1, odd and more samples than prepared, prepareToPlay again
//   at rates from 8 kHz to 384 kHz with releaseResources in between;
// - parameters set between blocks (a host's automation) or in a gesture (the
//   panel's), undo and redo;
// - the external input switched on and fed a signal, non-finite samples too;
// - states and presets restored mid-play, from the script's bytes or a few
//   built-in blocks with tunings and controller bindings;
// - Scala scales and keyboard maps loaded (the script's text or built-in ones);
// - MPE zones configured, per-channel bends, pressure and timbre (any
//   message on any channel), and a host's transport: none, silent, a tempo
//   alone, or a song that plays, stops, loops and jumps, odd values too;
// - panic, the computer keyboard, learning, forgetting and resetting
//   controller bindings, and the hand-over that the message thread's timer
//   runs, at the script's moments rather than the timer's.
//
// Every block must come out finite, within the output clipper's reach, and
// without a heap allocation on the audio thread (nor may a host's automation
// allocate there). A panic must leave silence once the output stage drains; a
// restored state, saved, restored in a new processor and saved again, must
// read the same (parameters within the float steps of their mapping); a
// tuning message built to the standard must be applied, and a damaged one not.
//
// The processor fuzzer drives it, and the tests replay its corpus and a few
// seeded random scripts through it.
class ProcessorAbuse
{
public:
    struct Report
    {
        juce::String problem; // empty when every check passed
        int blocks = 0;
        juce::int64 samples = 0;
        float peak = 0.0f;
        std::uint64_t digest = 0; // of every output sample, to tell two runs apart
    };

    static Report run (const std::uint8_t* script, size_t size);

    // A script of the given length drawn from a seeded generator.
    static juce::MemoryBlock randomScript (juce::int64 seed, size_t size);

    // The clipper's ceiling plus the ringing its band-limiting adds above it.
    static constexpr float outputCeiling = 0.9f;

    // Largest block the script asks for, a few times the largest prepared size.
    static constexpr int longestBlock = 4 * 4096 + 64;

    // Longest raw sysex message the script sends, F0 and F7 aside: past a
    // bulk tuning dump's 406 bytes.
    static constexpr int longestSysex = 511;
};
