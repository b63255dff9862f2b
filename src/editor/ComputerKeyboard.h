#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// Plays notes from the computer's keyboard, laid out as a piano's keys: the
// middle row of letters gives the white keys and the row above it the black
// ones, from C up an octave and a half to F. Z and X move the whole range an
// octave down and up. A key starts its note when it goes down and stops the
// same note when it comes up, even if the octave moved in between.
class ComputerKeyboard
{
public:
    // Told of each note that starts (true) or stops (false).
    using NoteHandler = std::function<void (int noteNumber, bool isDown)>;
    // Whether a key is held now; the platform's answer unless a test replaces it.
    using KeyQuery = std::function<bool (int keyCode)>;

    static constexpr const char* noteKeys = "awsedftgyhujkolp;'";
    static constexpr int numNoteKeys = 18;
    static constexpr int octaveDownKey = 'z';
    static constexpr int octaveUpKey = 'x';

    static constexpr int defaultLowestNote = 60; // A plays middle C
    static constexpr int octave = 12;
    static constexpr int lowestLowestNote = 0;
    static constexpr int highestLowestNote = 108; // the top key stays within MIDI's 127

    explicit ComputerKeyboard (NoteHandler);

    // Whether the key was one of ours; the octave keys act here.
    bool keyPressed (const juce::KeyPress&);

    // Starts and stops notes for the keys that went down or up since the last call.
    bool keyStateChanged();

    // Stops every note the keyboard started (the panel lost focus or closes).
    void releaseAll();

    int getLowestNote() const noexcept { return lowestNote; }
    void setKeyQuery (KeyQuery query) { isKeyDown = std::move (query); }

private:
    static constexpr int silent = -1;

    NoteHandler play;
    KeyQuery isKeyDown;
    int lowestNote = defaultLowestNote;
    std::array<int, numNoteKeys> sounding; // the note each key started, or silent
};
