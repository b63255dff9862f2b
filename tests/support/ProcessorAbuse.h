#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Plays a string of bytes at a fresh processor as the roughest host might:
// every kind of MIDI message (any status byte, sysex, all channels, extreme
// notes, velocities and wheels, controller storms, all-notes-off and controller
// resets) at any position, blocks of 0, 1, odd and more samples than prepared,
// prepareToPlay again at rates from 8 kHz to 384 kHz with releaseResources in
// between, while a second thread moves parameters at whatever moments the
// scheduler picks. The script is the bytes; only the timing of the parameter
// thread varies between runs.
//
// Every block must come out finite, within the output clipper's reach, and
// without a heap allocation on the audio thread.
//
// The processor fuzzer drives it, and the tests replay its corpus and a few
// seeded random scripts through it.
class ProcessorAbuse
{
public:
    struct Report
    {
        juce::String problem; // empty when every block was sound
        int blocks = 0;
        juce::int64 samples = 0;
        float peak = 0.0f;
    };

    static Report run (const std::uint8_t* script, size_t size);

    // A script of the given length drawn from a seeded generator.
    static juce::MemoryBlock randomScript (juce::int64 seed, size_t size);

    // The clipper's ceiling plus the ringing its band-limiting adds above it.
    static constexpr float outputCeiling = 0.9f;

    // Largest block the script asks for, a few times the largest prepared size.
    static constexpr int longestBlock = 4 * 4096 + 64;
};
