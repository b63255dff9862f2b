#pragma once

// Where the song stands at the first sample of the block about to be
// rendered, as the host's play head tells it: the tempo in force, and, while
// the host plays and gives a position, the position in quarter notes from the
// song's start.
struct SongPosition
{
    static constexpr double defaultTempoBpm = 120.0;

    double tempoBpm = defaultTempoBpm;
    bool playing = false;      // the host plays and quarterNotes holds its position
    double quarterNotes = 0.0; // at the block's first sample
};
