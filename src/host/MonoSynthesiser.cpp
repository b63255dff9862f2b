#include "host/MonoSynthesiser.h"

#include <algorithm>

MonoSynthesiser::MonoSynthesiser()
{
    heldNotes.reserve (maxHeldNotes);
}

MonoSynthesiser::~MonoSynthesiser() = default;

int MonoSynthesiser::selectNote() const noexcept
{
    jassert (! heldNotes.empty());

    switch (getNotePriority())
    {
        // min_element and max_element both return the earliest of equal entries.
        case lowest:  return *std::min_element (heldNotes.begin(), heldNotes.end());
        case highest: return *std::max_element (heldNotes.begin(), heldNotes.end());
        case oldest:  return heldNotes.front();
        case newest:
        default:      return heldNotes.back();
    }
}

juce::SynthesiserVoice* MonoSynthesiser::findVoiceToSteal (juce::SynthesiserSound* sound, int, int) const
{
    for (auto* voice : voices)
        if (voice->canPlaySound (sound))
            return voice;

    return nullptr;
}

void MonoSynthesiser::pushHeldNote (int noteNumber) noexcept
{
    // A full list means note-offs were lost: forget the oldest key rather than
    // refuse the one being played now. erase and push_back stay within the
    // reserved storage.
    if (heldNotes.size() >= static_cast<size_t> (maxHeldNotes))
        heldNotes.erase (heldNotes.begin());

    heldNotes.push_back (noteNumber);
}

void MonoSynthesiser::handleKeyDown (int channel, int noteNumber, float velocity)
{
    lastVelocity = velocity;
    pushHeldNote (noteNumber);

    const auto chosen = selectNote();

    if (heldNotes.size() >= 2 && chosen == currentNote)
        return; // the voice keeps its note; only the velocity for later restarts changed

    currentNote = chosen;
    startNote (channel, currentNote);
}

void MonoSynthesiser::handleKeyUp (int channel, int noteNumber, float velocity)
{
    if (! heldNotes.empty())
    {
        const auto found = std::find (heldNotes.begin(), heldNotes.end(), noteNumber);

        // A key we never saw go down (pressed before we started, or its note-on
        // was lost) means the list cannot be trusted: start it afresh.
        if (found != heldNotes.end())
            heldNotes.erase (found);
        else
            heldNotes.clear();
    }

    noteOff (channel, noteNumber, velocity, true);

    if (heldNotes.empty())
        return;

    const auto chosen = selectNote();

    if (chosen == currentNote)
        return;

    // The remaining key sounds again, with the velocity of the latest key press.
    currentNote = chosen;
    startNote (channel, currentNote);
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
        if (m.numBytes > longestShortMessage)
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

        handleMidiEvent (juce::MidiMessage (m.data, m.numBytes, m.samplePosition));
    }

    if (remaining > 0 && hasChannels)
        renderVoices (output, start, remaining);
}

void MonoSynthesiser::handleMidiEvent (const juce::MidiMessage& m)
{
    const auto channel = m.getChannel(); // 0 for system messages, else 1..16
    const auto listening = getMidiChannel();

    if (listening != 0 && channel != 0 && channel != listening)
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
        allNotesOff (channel, true);
        heldNotes.clear();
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
