/*
 * Turns held computer keys into note starts and stops. keyPressed only claims keys and shifts the
 * octave; the notes come from keyStateChanged, which compares each key's held state with the
 * sounding array and calls the handler where they differ. releaseAll empties the same array, so a
 * note it stopped is not stopped again.
 */
#include "editor/ComputerKeyboard.h"

#include <cstring>

ComputerKeyboard::ComputerKeyboard (NoteHandler handler)
    : play (std::move (handler)),
      isKeyDown ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); })
{
    static_assert (numNoteKeys <= 127);
    jassert (std::strlen (noteKeys) == (size_t) numNoteKeys);
    sounding.fill (silent);
}

bool ComputerKeyboard::keyPressed (const juce::KeyPress& key)
{
    // Shortcuts with modifiers belong to the application.
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter() != 0 ? key.getTextCharacter()
                                                                                               : (juce::juce_wchar) key.getKeyCode());

    if (character == octaveDownKey || character == octaveUpKey)
    {
        const auto step = character == octaveUpKey ? octave : -octave;
        // From 108 another step up changes nothing, and the last key then plays 108 + 17 = 125.
        lowestNote = juce::jlimit (lowestLowestNote, highestLowestNote, lowestNote + step);
        return true;
    }

    // strchr finds the string's terminator when asked for 0, so a zero character must be turned
    // away first.
    return character > 0 && character < 128 && std::strchr (noteKeys, (int) character) != nullptr;
}

bool ComputerKeyboard::keyStateChanged()
{
    // While a shortcut's modifier is held its letter plays nothing new.
    const auto mods = juce::ModifierKeys::currentModifiers;
    const bool mayStart = ! (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown());
    bool used = false;

    for (size_t i = 0; i < sounding.size(); ++i)
    {
        const bool wasDown = sounding[i] != silent;
        // A key that already sounds ignores the modifiers, so pressing one mid-note does not cut
        // the note off.
        const bool down = isKeyDown ((int) noteKeys[i]) && (wasDown || mayStart);

        if (down == wasDown)
        {
            used = used || down;
            continue;
        }

        used = true;

        if (down)
        {
            sounding[i] = lowestNote + (int) i;
            play (sounding[i], true);
        }
        else
        {
            play (sounding[i], false);
            sounding[i] = silent;
        }
    }

    return used;
}

void ComputerKeyboard::releaseAll()
{
    for (auto& note : sounding)
    {
        if (note != silent)
            play (note, false);

        // A key still held now counts as new and starts again at the next keyStateChanged.
        note = silent;
    }
}
