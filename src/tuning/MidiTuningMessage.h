#pragma once

#include "tuning/KeyTuning.h"

#include <juce_core/juce_core.h>

// The MIDI Tuning Standard's system-exclusive messages that retune keys:
// single-note changes (real-time 08 02, and 08 07 with a bank), scale/octave
// tuning in its 1-byte (08 08) and 2-byte (08 09) forms, and the bulk tuning
// dump (08 01, checksum checked). The synthesiser has one tuning, so every
// tuning program and bank number addresses it. Real-time messages (F0 7F)
// retune a sounding note at once; non-real-time ones (F0 7E) from the next
// note, as the standard asks.
//
// Runs on the audio thread: no allocation, no locks; a message is checked
// whole before any key changes, so a damaged one changes nothing.
class MidiTuningMessage
{
public:
    // Messages for every device, and for this one.
    static constexpr juce::uint8 allDevices = 0x7f;
    static constexpr juce::uint8 ownDevice = 0x00;

    struct Outcome
    {
        bool applied = false;
        // Why a tuning message addressed here was refused; null when it was
        // applied, or was no tuning message for this synthesiser.
        const char* problem = nullptr;
    };

    // A MIDI Tuning Standard message, for any device, sound or not.
    static bool isTuningMessage (const juce::uint8* data, int size) noexcept;

    // The message's bytes as a MIDI buffer holds them, from F0 to F7.
    // `listeningChannel` is 0 for all channels, else 1 to 16: a scale/octave
    // message applies only when its channel mask includes it.
    static Outcome apply (const juce::uint8* data, int size, int listeningChannel, KeyTuning& keys) noexcept;
};
