#pragma once

#include "voice/SongPosition.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Reads the host's play head at the start of each block: the tempo in force
// (the host's, or the tempo without a host when it gives none), and, while
// the host plays and gives a position in quarter notes, that position.
//
// Some hosts report the position only when it changes (LV2 hosts send a
// position with the blocks where the transport moved, and the framework's
// wrapper has nothing in between): a block without a report carries the last
// one on at its tempo. A play head that reports nothing, or none at all, is a
// song that does not play.
class HostTransport
{
public:
    // Host tempos outside this range are taken as the range's ends.
    static constexpr double lowestTempoBpm = 1.0;
    static constexpr double highestTempoBpm = 1000.0;

    void prepare (double newSampleRate) noexcept;

    // Forgets the last report: the next block plays from what its play head says.
    void reset() noexcept { reported = false; }

    // Where the song stands at the first of the block's numSamples samples.
    // Allocates nothing; audio thread.
    SongPosition read (juce::AudioPlayHead* playHead, int numSamples, double tempoWithoutHost) noexcept;

private:
    double sampleRate = 44100.0;
    bool reported = false;     // a report came since the last reset
    double hostTempoBpm = 0.0; // 0: the last report gave no tempo
    bool playing = false;
    double nextQuarterNotes = 0.0; // where the last block's song went on to
};
