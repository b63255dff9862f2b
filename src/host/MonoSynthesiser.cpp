#include "host/MonoSynthesiser.h"

#include "host/MidiTuningMessage.h"

#include <algorithm>

MonoSynthesiser::MonoSynthesiser()
{
    heldKeys.reserve (maxHeldNotes);
}

MonoSynthesiser::~MonoSynthesiser() = default;

MonoSynthesiser::HeldKey MonoSynthesiser::selectKey() const noexcept
{
    jassert (! heldKeys.empty());

    const auto byNote = [] (const HeldKey& a, const HeldKey& b) { return a.note < b.note; };

    switch (getNotePriority())
    {
        // min_element and max_element both return the earliest of equal entries.
        case lowest:  return *std::min_element (heldKeys.begin(), heldKeys.end(), byNote);
        case highest: return *std::max_element (heldKeys.begin(), heldKeys.end(), byNote);
        case oldest:  return heldKeys.front();
        case newest:
        default:      return heldKeys.back();
    }
}

std::vector<int> MonoSynthesiser::getHeldNotes() const
{
    std::vector<int> notes;

    for (const auto& key : heldKeys)
        notes.push_back (key.note);

    return notes;
}

bool MonoSynthesiser::isHeld (HeldKey key) const noexcept
{
    return std::find (heldKeys.begin(), heldKeys.end(), key) != heldKeys.end();
}

juce::SynthesiserVoice* MonoSynthesiser::findVoiceToSteal (juce::SynthesiserSound* sound, int, int) const
{
    for (auto* voice : voices)
        if (voice->canPlaySound (sound))
            return voice;

    return nullptr;
}

void MonoSynthesiser::pushHeldKey (HeldKey key) noexcept
{
    // A full list means note-offs were lost: forget the oldest key rather than
    // refuse the one being played now. erase and push_back stay within the
    // reserved storage.
    if (heldKeys.size() >= static_cast<size_t> (maxHeldNotes))
        heldKeys.erase (heldKeys.begin());

    heldKeys.push_back (key);
}

void MonoSynthesiser::forgetKeysOn (int channel) noexcept
{
    heldKeys.erase (std::remove_if (heldKeys.begin(), heldKeys.end(), [channel] (const HeldKey& key) { return key.channel == channel; }),
                    heldKeys.end());
}

void MonoSynthesiser::handleKeyDown (int channel, int noteNumber, float velocity)
{
    // A key the tuning leaves unmapped plays nothing, as if it were not there.
    if (! keyTuning.isMapped (noteNumber))
        return;

    lastVelocity = velocity;
    const auto fromSilence = heldKeys.empty();
    pushHeldKey ({ noteNumber, channel });

    const auto chosen = selectKey();

    if (heldKeys.size() >= 2 && chosen.note == currentNote)
        return; // the voice keeps its note; only the velocity for later restarts changed

    currentNote = chosen.note;

    if (fromSilence && phraseListener != nullptr)
        phraseListener->phraseStarts();

    startNote (chosen.channel, currentNote);
}

void MonoSynthesiser::handleKeyUp (int channel, int noteNumber, float velocity)
{
    if (! heldKeys.empty())
    {
        const auto found = std::find (heldKeys.begin(), heldKeys.end(), HeldKey { noteNumber, channel });

        // The release of an unmapped key that was never held is no lost note-on.
        if (found == heldKeys.end() && ! keyTuning.isMapped (noteNumber))
            return;

        // A key we never saw go down (pressed before we started, or its note-on
        // was lost) means the channel's keys cannot be trusted: start them afresh.
        if (found != heldKeys.end())
            heldKeys.erase (found);
        else
            forgetKeysOn (channel);
    }

    noteOff (channel, noteNumber, velocity, true);

    if (heldKeys.empty())
        return;

    const auto chosen = selectKey();

    if (chosen.note == currentNote)
        return;

    // The remaining key sounds again, on its own channel, with the velocity
    // of the latest key press.
    currentNote = chosen.note;
    startNote (chosen.channel, currentNote);
}

void MonoSynthesiser::startNote (int channel, int noteNumber)
{
    noteOn (channel, noteNumber, lastVelocity);

    // Wheels moved while no note sounded reach the note as it starts: the
    // framework hands the voice the channel's pitch wheel, and the modulation
    // wheel and the channel's pressure follow here.
    if (channel < 1 || channel > (int) lastModulationWheel.size())
        return;

    for (auto* voice : voices)
    {
        if (voice->isPlayingChannel (channel))
        {
            voice->controllerMoved (modulationWheelController, lastModulationWheel[(size_t) channel - 1]);
            voice->channelPressureChanged (lastChannelPressure[(size_t) channel - 1]);
        }
    }
}

void MonoSynthesiser::handleMessageNow (const juce::MidiMessage& m)
{
    const juce::ScopedLock sl (lock);
    handleMidiEvent (m);
}

void MonoSynthesiser::setKeyTuning (const KeyTuning& newTuning) noexcept
{
    const juce::ScopedLock sl (lock);
    keyTuning.copyFrom (newTuning);
}

void MonoSynthesiser::handleSystemExclusive (const juce::uint8* data, int size) noexcept
{
    // A damaged or foreign message changes nothing; the voice picks up a
    // real-time retune of its sounding key at its next render.
    MidiTuningMessage::apply (data, size, getMidiChannel(), keyTuning);
}

void MonoSynthesiser::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    if (controllerNumber == modulationWheelController && midiChannel >= 1 && midiChannel <= (int) lastModulationWheel.size())
        lastModulationWheel[(size_t) midiChannel - 1] = controllerValue;

    juce::Synthesiser::handleController (midiChannel, controllerNumber, controllerValue);

    if (controllerListener != nullptr)
        controllerListener->controllerMoved (midiChannel, controllerNumber, controllerValue);
}

void MonoSynthesiser::render (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi) noexcept
{
    const juce::ScopedLock sl (lock);

    const auto hasChannels = output.getNumChannels() > 0;
    auto start = 0;
    auto remaining = output.getNumSamples();
    auto firstCut = true;

    for (const auto m : midi)
    {
        // Tuning messages take effect at their place in the block, as notes do.
        const auto isLong = m.numBytes > longestShortMessage;

        if (isLong && ! MidiTuningMessage::isTuningMessage (m.data, m.numBytes))
            continue;

        const auto toMessage = m.samplePosition - start;

        if (remaining > 0 && toMessage >= remaining)
        {
            // The rest of the block sounds before the messages placed at or past its end.
            if (hasChannels)
                renderVoices (output, start, remaining);

            start += remaining;
            remaining = 0;
        }
        else if (remaining > 0 && toMessage >= (firstCut ? 1 : minimumSubBlockSize))
        {
            firstCut = false;

            if (hasChannels)
                renderVoices (output, start, toMessage);

            start += toMessage;
            remaining -= toMessage;
        }

        if (isLong)
            handleSystemExclusive (m.data, m.numBytes);
        else
            handleMidiEvent (juce::MidiMessage (m.data, m.numBytes, m.samplePosition));
    }

    if (remaining > 0 && hasChannels)
        renderVoices (output, start, remaining);
}

void MonoSynthesiser::handleMidiEvent (const juce::MidiMessage& m)
{
    if (m.isSysEx())
    {
        handleSystemExclusive (m.getRawData(), m.getRawDataSize());
        return;
    }

    const auto channel = m.getChannel(); // 0 for system messages, else 1..16
    const auto listening = getMidiChannel();

    // A key held from before a change of channel is still heard going up.
    const auto heard = listening == 0 || channel == 0 || channel == listening
                    || (m.isNoteOff() && isHeld ({ m.getNoteNumber(), channel }));

    if (! heard)
        return;

    if (m.isNoteOn())
    {
        handleKeyDown (channel, m.getNoteNumber(), m.getFloatVelocity());
    }
    else if (m.isNoteOff())
    {
        handleKeyUp (channel, m.getNoteNumber(), m.getFloatVelocity());
    }
    else if (m.isAllNotesOff() || m.isAllSoundOff())
    {
        // The channel's keys are forgotten and its note released. Keys held on
        // another channel (from before a change of channel) stay held, so their
        // key-ups are still heard.
        const auto voiceReleased = std::any_of (voices.begin(), voices.end(),
                                                [channel] (auto* v) { return v->isPlayingChannel (channel); });
        allNotesOff (channel, true);
        forgetKeysOn (channel);

        if (voiceReleased)
            currentNote = noNote;
    }
    else if (m.isPitchWheel())
    {
        const auto wheelPos = m.getPitchWheelValue();
        lastPitchWheelValues[channel - 1] = wheelPos;
        handlePitchWheel (channel, wheelPos);
    }
    else if (m.isAftertouch())
    {
        handleAftertouch (channel, m.getNoteNumber(), m.getAfterTouchValue());
    }
    else if (m.isChannelPressure())
    {
        lastChannelPressure[(size_t) channel - 1] = m.getChannelPressureValue();
        handleChannelPressure (channel, m.getChannelPressureValue());
    }
    else if (m.isController())
    {
        handleController (channel, m.getControllerNumber(), m.getControllerValue());
    }
    else if (m.isProgramChange())
    {
        handleProgramChange (channel, m.getProgramChangeNumber());
    }
}
