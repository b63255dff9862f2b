#include "control/KeyboardNoteQueue.h"

void KeyboardNoteQueue::post (int noteNumber, bool isDown) noexcept
{
    if (noteNumber < 0 || noteNumber >= numNotes)
        return;

    // The key's state first: the audio thread may read it before the queued note.
    auto& word = held[(size_t) (noteNumber / 64)];
    if (isDown)
        word.fetch_or (bitOf (noteNumber), std::memory_order_release);
    else
        word.fetch_and (~bitOf (noteNumber), std::memory_order_release);

    const auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
        notes[(size_t) scope.startIndex1] = { noteNumber, isDown };
}
