#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A tune's tempo map, as a MIDI file holds it: the tempo and the time
// signature from their changes on, counted in the file's ticks. It turns
// ticks into seconds, and any moment in seconds into the song's place (in
// quarter notes from its start). A map without beats (a file timed in SMPTE
// frames) has no musical place to give.
class TempoMap
{
public:
    // The song at one moment.
    struct Place
    {
        double quarterNotes = 0.0;
        double tempoBpm = defaultTempoBpm; // 0 where the file's tempo stands time still
        int numerator = 4, denominator = 4;
        double barStartQuarterNotes = 0.0; // where the bar holding the moment began
        juce::int64 bars = 0;              // whole bars before that one
    };

    // A MIDI file's tempo and time signature until its first changes.
    static constexpr double defaultTempoBpm = 120.0;
    static constexpr int defaultNumerator = 4, defaultDenominator = 4;

    // 120 beats a minute in 4/4 throughout, ticksPerQuarterNote ticks a beat.
    explicit TempoMap (double ticksPerQuarterNote = 1.0);

    static TempoMap withoutBeats();
    bool hasBeats() const noexcept { return beats; }

    // Changes come in time order; of changes on one tick the last wins. A
    // signature of no positive length is passed over.
    void addTempo (double tick, double secondsPerQuarterNote);
    void addTimeSignature (double tick, int numerator, int denominator);

    double secondsAt (double tick) const noexcept;

    // The place at a moment; before the song's start, the first tempo and
    // signature run backwards.
    Place at (double seconds) const noexcept;

private:
    struct Tempo
    {
        double tick, seconds, secondsPerTick;
    };

    struct Signature
    {
        double tick;
        int numerator, denominator;
        double barTicks;
        juce::int64 bars; // whole bars before it (a bar it cuts short counts)
    };

    double ticksPerQuarterNote;
    bool beats = true;
    std::vector<Tempo> tempos;
    std::vector<Signature> signatures;
};
