#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// Notes from the computer keyboard, passed from the message thread to the
// audio thread without a lock or an allocation. The queue keeps the order of
// key presses, which note priority needs; beside it every key's state is kept,
// so that a queue that fills up while no audio runs still gets every key-up
// across: no note is left hanging.
class KeyboardNoteQueue
{
public:
    static constexpr int capacity = 256;
    static constexpr int numNotes = 128;

    // Message thread.
    void post (int noteNumber, bool isDown) noexcept;

    // Audio thread: play (noteNumber, isDown, channel) for every change of a
    // key since the last call, in the order the keys moved as far as the queue
    // held them. A key goes down on `channel` and up on the channel it went
    // down on, whatever `channel` has become since.
    template <typename Play>
    void takeAll (int channel, Play&& play) noexcept
    {
        const auto playKey = [&] (int note, bool down)
        {
            setSounding (note, down);

            if (down)
                downChannels[(size_t) note] = channel;

            play (note, down, down ? channel : downChannels[(size_t) note]);
        };

        // Most blocks find the queue empty: then it is not opened at all.
        if (const auto ready = fifo.getNumReady(); ready > 0)
        {
            const auto scope = fifo.read (ready);

            scope.forEach ([&] (int index)
            {
                const auto& note = notes[(size_t) index];
                if (isSounding (note.noteNumber) != note.isDown)
                    playKey (note.noteNumber, note.isDown);
            });
        }

        // Whatever the queue had no room for: every key whose state still differs.
        // Only the differing bits are visited, lowest first: most blocks have none.
        for (size_t word = 0; word < sounding.size(); ++word)
        {
            for (auto differing = held[word].load (std::memory_order_acquire) ^ sounding[word]; differing != 0;
                 differing &= differing - 1)
            {
                const auto note = (int) word * 64 + __builtin_ctzll (differing);
                playKey (note, ! isSounding (note));
            }
        }
    }

private:
    struct Note
    {
        int noteNumber;
        bool isDown;
    };

    using Bits = std::array<std::uint64_t, numNotes / 64>;

    static std::uint64_t bitOf (int note) noexcept { return std::uint64_t { 1 } << (note % 64); }
    bool isSounding (int note) const noexcept { return (sounding[(size_t) (note / 64)] & bitOf (note)) != 0; }
    void setSounding (int note, bool down) noexcept
    {
        auto& word = sounding[(size_t) (note / 64)];
        word = down ? (word | bitOf (note)) : (word & ~bitOf (note));
    }

    juce::AbstractFifo fifo { capacity };
    std::array<Note, capacity> notes {};
    std::array<std::atomic<std::uint64_t>, numNotes / 64> held {}; // as the message thread last set them
    Bits sounding {};                                              // as the audio thread last played them
    std::array<int, numNotes> downChannels {};                     // the channel each sounding key went down on
};
