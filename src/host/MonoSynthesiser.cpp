#include "host/MonoSynthesiser.h"

#include "tuning/MidiTuningMessage.h"

#include <algorithm>

namespace
{
constexpr float centsPerSemitone = 100.0f;
constexpr int highestCents = 99;
} // namespace

MonoSynthesiser::MonoSynthesiser()
{
    heldKeys.reserve (maxHeldNotes);
    lastTimbre.fill (NoteExpression::timbreCentre);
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

    // The same note on another channel is another key, with its own expression.
    if (heldKeys.size() >= 2 && chosen == HeldKey { currentNote, currentChannel })
        return; // the voice keeps its key; only the velocity for later restarts changed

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

    if (chosen == HeldKey { currentNote, currentChannel })
        return;

    // The remaining key sounds again, on its own channel, with the velocity
    // of the latest key press.
    currentNote = chosen.note;
    startNote (chosen.channel, currentNote);
}

void MonoSynthesiser::allNotesOff (int channel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    // The key the stopped voice played no longer sounds: were it still taken
    // for the sounding one, a key the rule passes over would find the voice
    // silent and leave it so.
    if (std::any_of (voices.begin(), voices.end(),
                     [channel] (auto* v) { return channel <= 0 || v->isPlayingChannel (channel); }))
        currentNote = noNote;

    juce::Synthesiser::allNotesOff (channel, allowTailOff);
}

void MonoSynthesiser::startNote (int channel, int noteNumber)
{
    noteOn (channel, noteNumber, lastVelocity);
    currentChannel = channel;

    // Wheels moved while no note sounded reach the note as it starts: the
    // framework hands the voice the channel's pitch wheel, and the modulation
    // wheel and the channel's pressure follow here. An MPE member's note takes
    // its zone's modulation wheel, from the master channel, and its own
    // channel's expression.
    if (channel < 1 || channel > (int) lastModulationWheel.size())
        return;

    const auto wheelChannel = mpeZones.roleOf (channel) == MpeZones::Role::member ? mpeZones.masterOf (channel) : channel;

    for (auto* voice : voices)
    {
        if (voice->isPlayingChannel (channel))
        {
            voice->controllerMoved (modulationWheelController, lastModulationWheel[(size_t) wheelChannel - 1]);
            voice->channelPressureChanged (lastChannelPressure[(size_t) channel - 1]);
        }
    }

    sendNoteExpression();
}

void MonoSynthesiser::expressionMoved (int channel) noexcept
{
    if (mpeZones.isOn() && (channel == currentChannel || channel == mpeZones.masterOf (currentChannel)))
        sendNoteExpression();
}

void MonoSynthesiser::sendNoteExpression() noexcept
{
    // Without MPE the voice is never told, and plays as it always has; a note
    // outside the zones is told once that it follows its channel's wheel again.
    const auto role = mpeZones.roleOf (currentChannel);

    if (role == MpeZones::Role::none && ! noteExpressionSent)
        return;

    NoteExpression expression;

    if (role != MpeZones::Role::none)
    {
        expression.active = true;
        expression.masterWheel = lastPitchWheelValues[mpeZones.masterOf (currentChannel) - 1];

        // A note on the master channel itself has no expression of its own.
        if (role == MpeZones::Role::member)
        {
            expression.noteWheel = lastPitchWheelValues[currentChannel - 1];
            expression.noteBendRange = mpeZones.getMemberBendRange (mpeZones.zoneOf (currentChannel));
            expression.timbre = lastTimbre[(size_t) currentChannel - 1];
        }
    }

    noteExpressionSent = expression.active;

    for (auto* voice : voices)
        if (auto* expressive = dynamic_cast<ExpressiveVoice*> (voice))
            expressive->noteExpressionChanged (expression);
}

MpeZones MonoSynthesiser::getMpeZones() const noexcept
{
    const juce::ScopedLock sl (lock);
    return mpeZones;
}

void MonoSynthesiser::setMpeZones (const MpeZones& zones) noexcept
{
    const juce::ScopedLock sl (lock);
    mpeZones = zones;
    sendNoteExpression();
}

void MonoSynthesiser::registeredParameterMoved (int channel, int controllerNumber, int value) noexcept
{
    if (channel < 1 || channel > (int) registeredParameters.size())
        return;

    auto& rpn = registeredParameters[(size_t) channel - 1];

    switch (controllerNumber)
    {
        case registered:        rpn.coarse = value; return;
        case registeredFine:    rpn.fine = value; return;
        // Data entry after a non-registered number belongs to that number.
        case nonRegistered:
        case nonRegisteredFine: rpn.coarse = rpn.fine = nullParameter; return;
        case dataEntry:
        case dataEntryFine:     break;
        default:                return;
    }

    if (rpn.coarse != 0)
        return;

    if (rpn.fine == mpeConfigurationParameter)
    {
        // Only a zone's master channel configures it, by its member count.
        if (controllerNumber != dataEntry || (channel != MpeZones::lowerMaster && channel != MpeZones::upperMaster))
            return;

        const auto zone = channel == MpeZones::lowerMaster ? MpeZones::Zone::lower : MpeZones::Zone::upper;
        mpeZones.configure (zone, value);

        if (mpeZones.getMembers (zone) > 0 && controllerListener != nullptr)
            controllerListener->bendRangeReceived (MpeZones::defaultMasterBendRange);

        mpeChangesFromMidi.fetch_add (1, std::memory_order_relaxed);
        sendNoteExpression();
        return;
    }

    if (rpn.fine != bendRangeParameter)
        return;

    auto cents = 0;

    if (controllerNumber == dataEntry)
        rpn.semitones = value;
    else
        cents = juce::jmin (value, highestCents);

    const auto semitones = (float) rpn.semitones + (float) cents / centsPerSemitone;

    // A member channel's range is its whole zone's; a master's is the bend range.
    if (mpeZones.roleOf (channel) == MpeZones::Role::member)
    {
        mpeZones.setMemberBendRange (mpeZones.zoneOf (channel), semitones);
        mpeChangesFromMidi.fetch_add (1, std::memory_order_relaxed);
        sendNoteExpression();
    }
    else if (controllerListener != nullptr)
    {
        controllerListener->bendRangeReceived (semitones);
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

void MonoSynthesiser::handleController (int channel, int controllerNumber, int controllerValue)
{
    if (controllerNumber == modulationWheelController && channel >= 1 && channel <= (int) lastModulationWheel.size())
        lastModulationWheel[(size_t) channel - 1] = controllerValue;

    registeredParameterMoved (channel, controllerNumber, controllerValue);

    const auto role = mpeZones.roleOf (channel);

    if (role == MpeZones::Role::member)
    {
        // A member channel's controllers belong to its note, which answers its timbre alone.
        if (controllerNumber == timbreController)
        {
            lastTimbre[(size_t) channel - 1] = controllerValue;
            expressionMoved (channel);
        }

        return;
    }

    juce::Synthesiser::handleController (channel, controllerNumber, controllerValue);

    // A master channel's controllers reach the note of its zone, whichever member plays it.
    if (role == MpeZones::Role::master && currentChannel != channel && mpeZones.masterOf (currentChannel) == channel)
        for (auto* voice : voices)
            if (voice->isPlayingChannel (currentChannel))
                voice->controllerMoved (controllerNumber, controllerValue);

    if (controllerListener != nullptr)
        controllerListener->controllerMoved (channel, controllerNumber, controllerValue);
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

    // A key held from before a change of channel is still heard going up;
    // the MPE zones' channels are heard whatever channel is chosen.
    const auto heard = listening == 0 || channel == 0 || channel == listening
                    || mpeZones.roleOf (channel) != MpeZones::Role::none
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
        allNotesOff (channel, true);
        forgetKeysOn (channel);
    }
    else if (m.isPitchWheel())
    {
        const auto wheelPos = m.getPitchWheelValue();
        lastPitchWheelValues[channel - 1] = wheelPos;
        handlePitchWheel (channel, wheelPos);
        expressionMoved (channel);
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
