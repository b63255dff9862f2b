#pragma once

// What MPE sends for the note that sounds: its own channel's pitch wheel and
// timbre (controller 74) and its zone's master channel's wheel. The channel's
// pressure reaches the voice as channel pressure always does.
struct NoteExpression
{
    static constexpr int wheelCentre = 8192;
    static constexpr int timbreCentre = 64;

    // Off: the note follows its channel's wheel over the bend range, as without MPE.
    bool active = false;
    int masterWheel = wheelCentre; // 0 to 16383, bends over the bend range
    int noteWheel = wheelCentre;   // 0 to 16383, bends over noteBendRange
    float noteBendRange = 0.0f;    // semitones each way
    int timbre = timbreCentre;     // 0 to 127
};

// A voice that follows one note's expression.
class ExpressiveVoice
{
public:
    virtual ~ExpressiveVoice() = default;

    // Audio thread, under the synthesiser's lock; the synthesiser tells the
    // voice whenever any of it changes for the note it plays.
    virtual void noteExpressionChanged (const NoteExpression&) noexcept = 0;
};
