#pragma once

#include "control/ControllerListener.h"
#include "control/MpeZones.h"
#include "tuning/KeyTuning.h"
#include "voice/NoteExpression.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

// The framework synthesiser with one voice, driven by a list of held keys and a
// note-priority rule: whenever the list changes, the rule picks the key the
// voice plays.
class MonoSynthesiser : public juce::Synthesiser
{
public:
    enum NotePriority
    {
        lowest = 0,
        highest = 1,
        oldest = 2,
        newest = 3
    };

    static constexpr int noNote = -1000;

    // A key held down: its note and the MIDI channel it came on. The key-up
    // comes on the same channel, whatever channel the synthesiser listens to
    // by then, and the voice plays the chosen key on its own channel, so that
    // channel's wheels and pressure reach it.
    struct HeldKey
    {
        int note;
        int channel; // 1 to 16

        bool operator== (const HeldKey& other) const noexcept { return note == other.note && channel == other.channel; }
    };

    // Keys held at once before the oldest is forgotten. Far above what hands and
    // pedals reach; it only bites when note-offs went missing, and it keeps the
    // list's storage fixed so the audio thread never allocates for it.
    static constexpr int maxHeldNotes = 256;

    // Told of controllers and bend ranges on the audio thread (see ControllerListener).
    using ControllerListener = ::ControllerListener;

    // Told when a key goes down with no other key held, just before its note
    // starts: a note from silence, not a legato one. On the audio thread
    // under the synthesiser's lock.
    class PhraseListener
    {
    public:
        virtual ~PhraseListener() = default;
        virtual void phraseStarts() noexcept = 0;
    };

    MonoSynthesiser();
    ~MonoSynthesiser() override;

    // The key the priority rule chooses among the held ones; the list must not be empty.
    HeldKey selectKey() const noexcept;
    int selectNote() const noexcept { return selectKey().note; }

    // In order of arrival; repeats allowed.
    const std::vector<HeldKey>& getHeldKeys() const noexcept { return heldKeys; }
    // The held keys' notes alone, for tests and the message thread: it allocates.
    std::vector<int> getHeldNotes() const;
    int getCurrentNote() const noexcept { return currentNote; }
    float getLastVelocity() const noexcept { return lastVelocity; }

    // The lock the framework holds around every render and MIDI event; re-entrant.
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    // Forgets every held key, on every channel; the caller holds the synthesiser's lock.
    void clearHeldNotes() noexcept { heldKeys.clear(); }

    // Stops the channel's note (0: any), and with it the voice's claim to its
    // key: whatever the held keys do next starts the voice again. Also how the
    // framework silences the voice when the sample rate changes. Takes the lock.
    void allNotesOff (int channel, bool allowTailOff) override;

    // Safe from any thread; the next MIDI decision uses the new rule.
    void setNotePriority (int newPriority) noexcept { notePriority.store (newPriority, std::memory_order_relaxed); }
    int getNotePriority() const noexcept { return notePriority.load (std::memory_order_relaxed); }

    // 0: every MIDI channel plays the voice; 1 to 16: only that channel's
    // notes, wheels and controllers do. A key held when the channel changes
    // stays held until its key-up, which is heard on the key's own channel.
    // Safe from any thread.
    void setMidiChannel (int channel) noexcept { midiChannel.store (juce::jlimit (0, 16, channel), std::memory_order_relaxed); }
    int getMidiChannel() const noexcept { return midiChannel.load (std::memory_order_relaxed); }

    // The note each key plays. Tuning messages in the MIDI change it on the
    // audio thread; the voice reads it; both under the synthesiser's lock.
    const KeyTuning& getKeyTuning() const noexcept { return keyTuning; }
    // Replaces the whole table (a scale loaded on the panel); takes the lock.
    void setKeyTuning (const KeyTuning&) noexcept;

    // The MPE zones. A zone's channels are heard whatever MIDI channel is
    // chosen; notes on any of them enter the one list of held keys, and the
    // one that sounds follows its own channel's bend, pressure and timbre and
    // its zone's master channel's bend and modulation wheel. A member
    // channel's other controllers do nothing. Configuration messages (and
    // member bend ranges) in the MIDI change them on the audio thread; these
    // take the lock.
    MpeZones getMpeZones() const noexcept;
    void setMpeZones (const MpeZones&) noexcept;
    // Counts the changes the MIDI made to the zones, so the host can be told. Any thread.
    juce::uint32 getMpeChangesFromMidi() const noexcept { return mpeChangesFromMidi.load (std::memory_order_relaxed); }

    // Set before rendering starts.
    void setControllerListener (ControllerListener* listener) noexcept { controllerListener = listener; }
    void setPhraseListener (PhraseListener* listener) noexcept { phraseListener = listener; }

    // Handles one message at once, as if it came first in the next block's MIDI;
    // takes the synthesiser's lock.
    void handleMessageNow (const juce::MidiMessage&);

    // Renders the block, handling its MIDI at the messages' places as the
    // framework's renderNextBlock does, cutting the block at a message no more
    // often than every 32 samples. Long messages are read where they lie, not
    // copied into a framework message (which would go to the heap): tuning
    // messages retune the keys, the rest are passed over. Every message is
    // handled once, also one placed beyond the block's end. Takes the
    // synthesiser's lock.
    void render (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi) noexcept;

    // Channel messages are three bytes at most.
    static constexpr int longestShortMessage = 3;
    static constexpr int minimumSubBlockSize = 32; // the framework's default
    static constexpr int modulationWheelController = 1;
    static constexpr int timbreController = 74; // an MPE member channel's, the note's own

    // Registered parameters: the number (controllers 101 and 100), then data
    // entry (6, and 38 for the fine part). 0 is the bend range in semitones
    // and cents, 6 an MPE configuration message's member count.
    static constexpr int dataEntry = 6, dataEntryFine = 38, nonRegisteredFine = 98, nonRegistered = 99,
                         registeredFine = 100, registered = 101, nullParameter = 127;
    static constexpr int bendRangeParameter = 0, mpeConfigurationParameter = 6;

protected:
    void handleMidiEvent (const juce::MidiMessage&) override;
    void handleController (int midiChannel, int controllerNumber, int controllerValue) override;

    // With a single voice there is only one candidate. The framework's search
    // builds a list on the heap for every steal, which the audio thread must not do.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber) const override;

private:
    void handleKeyDown (int channel, int noteNumber, float velocity);
    void handleKeyUp (int channel, int noteNumber, float velocity);
    void pushHeldKey (HeldKey) noexcept;
    bool isHeld (HeldKey) const noexcept;
    void forgetKeysOn (int channel) noexcept;
    void startNote (int channel, int noteNumber);
    void handleSystemExclusive (const juce::uint8* data, int size) noexcept;
    void registeredParameterMoved (int channel, int controllerNumber, int value) noexcept;
    void expressionMoved (int channel) noexcept;
    void sendNoteExpression() noexcept;

    struct RegisteredParameter
    {
        int coarse = nullParameter, fine = nullParameter;
        int semitones = 0; // the bend range's, kept for a later fine part
    };

    std::vector<HeldKey> heldKeys; // in order of arrival; storage reserved for maxHeldNotes
    int currentNote = noNote;
    int currentChannel = 0; // of the key that sounds, or sounded last
    float lastVelocity = 1.0f;
    std::atomic<int> notePriority { newest };
    std::atomic<int> midiChannel { 0 };
    std::array<int, 16> lastModulationWheel {}; // as the pitch wheel's last position, one a channel
    std::array<int, 16> lastChannelPressure {};
    std::array<int, 16> lastTimbre;
    std::array<RegisteredParameter, 16> registeredParameters {};
    MpeZones mpeZones;
    bool noteExpressionSent = false; // the voice follows a note's expression
    std::atomic<juce::uint32> mpeChangesFromMidi { 0 };
    ControllerListener* controllerListener = nullptr;
    PhraseListener* phraseListener = nullptr;
    KeyTuning keyTuning;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonoSynthesiser)
};
