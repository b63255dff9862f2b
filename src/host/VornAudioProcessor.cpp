#include "host/VornAudioProcessor.h"

#include "editor/VornEditor.h"
#include "host/DocumentsFolder.h"
#include "host/ParameterLayout.h"
#include "host/StateBlockReader.h"
#include "host/VornSound.h"
#include "voice/VornVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const juce::String treeType { "VornParameters" };

// How often controller moves reach the parameters, and how long a controller
// rests before its gesture ends.
constexpr int controllerHandOverMs = 20;
constexpr juce::uint32 controllerGestureEndMs = 300;
constexpr float controllerSteps = 127.0f;

juce::StringArray idsOf (const juce::Array<juce::AudioProcessorParameter*>& list)
{
    juce::StringArray ids;

    for (auto* param : list)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            ids.add (ranged->getParameterID());

    return ids;
}
} // namespace

VornAudioProcessor::VornAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      documentsFolder (findSharedDocumentsFolder()),
      factoryPresetsFolder (findFactoryPresetsFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile))),
      parameters (*this, &undoManager, juce::Identifier (treeType), createParameterLayout()),
      ids (idsOf (getParameters())),
      controllerBindings (ids)
{
    shortMessages.ensureSize (shortMessageBytes);

    jassert (ids.size() == numParameters);

    for (int i = 0; i < numParameters; ++i)
        rangedParameters[(size_t) i] = parameters.getParameter (ids[i]);

    synthesiser.addSound (new VornSound());
    synthesiser.addVoice (new VornVoice());
    synthesiser.setControllerListener (this);

    // The processor follows three parameters itself; the voice follows all the others.
    // Registering sends nothing: both start from values equal to the defaults.
    for (const auto& id : parameterIds())
        parameters.addParameterListener (id, listenerFor (id));

    startTimer (controllerHandOverMs);
}

VornAudioProcessor::~VornAudioProcessor()
{
    stopTimer();
    endControllerGestures (false);

    for (const auto& id : parameterIds())
        parameters.removeParameterListener (id, listenerFor (id));
}

juce::StringArray VornAudioProcessor::parameterIds() const
{
    return ids;
}

juce::AudioProcessorValueTreeState::Listener* VornAudioProcessor::listenerFor (const juce::String& parameterID)
{
    if (parameterID == "ext_input_mute" || parameterID == "stealCriterion" || parameterID == "midi_channel")
        return this;

    return dynamic_cast<VornVoice*> (synthesiser.getVoice (0));
}

juce::AudioProcessorValueTreeState::ParameterLayout VornAudioProcessor::createParameterLayout()
{
    return ParameterLayout::create();
}

//==============================================================================
const juce::String VornAudioProcessor::getName() const
{
    return "Tavrix";
}

void VornAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    synthesiser.setCurrentPlaybackSampleRate (sampleRate);

    {
        const juce::ScopedLock lock (synthesiser.getLock());

        if (auto* voice = dynamic_cast<VornVoice*> (synthesiser.getVoice (0)))
            voice->prepare (sampleRate, samplesPerBlock);
    }

    const auto channels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    outputStage.prepare ({ sampleRate,
                           static_cast<juce::uint32> (juce::jmax (0, samplesPerBlock)),
                           static_cast<juce::uint32> (channels) });

    // The framework tells the host only when this number changes.
    setLatencySamples (static_cast<int> (std::nearbyint (outputStage.getLatencyInSamples())));
}

void VornAudioProcessor::releaseResources() {}

void VornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numOutputChannels = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    // Channel 0 arrives holding the input bus; it is the mixer's external input
    // only while that input is switched on.
    if (! externalInputEnabled.load (std::memory_order_relaxed))
        buffer.clear();

    playKeyboardNotes();
    renderVoice (buffer, midiMessages);

    // Only channel 0 carries the voice; the copy below overwrites channel 1.
    if (buffer.getNumChannels() > 0)
    {
        auto voiceChannel = juce::dsp::AudioBlock<float> (buffer).getSingleChannelBlock (0);
        outputStage.process (juce::dsp::ProcessContextReplacing<float> (voiceChannel));
    }

    // The voice is mono: the right channel is a copy of the left.
    if (numOutputChannels == 2 && buffer.getNumChannels() >= 2 && numSamples > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
}

void VornAudioProcessor::renderVoice (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    // Channel messages are three bytes at most.
    constexpr int longestShortMessage = 3;

    const auto isLong = [] (const juce::MidiMessageMetadata& m) { return m.numBytes > longestShortMessage; };
    const auto numSamples = buffer.getNumSamples();

    if (std::none_of (midi.cbegin(), midi.cend(), isLong))
    {
        synthesiser.renderNextBlock (buffer, midi, 0, numSamples);
        return;
    }

    // Copy the short messages into the reserved buffer. Should a block hold
    // more than it has room for, render the piece collected so far, up to and
    // including the sample of its last message, and collect the rest afresh:
    // the buffer never grows here. Each piece ends after its last message,
    // because the framework's synthesiser handles a message at a piece's very
    // end twice. A message sharing that sample with the piece before comes one
    // sample late; only a storm of thousands of messages in one block does that.
    int start = 0;
    int lastPosition = 0;
    shortMessages.clear();

    for (const auto m : midi)
    {
        if (isLong (m))
            continue;

        const auto bytesNeeded = (size_t) shortMessages.data.size() + midiEventHeaderBytes + (size_t) m.numBytes;

        if (bytesNeeded > shortMessageBytes)
        {
            const auto end = juce::jmin (lastPosition + 1, numSamples);
            synthesiser.renderNextBlock (buffer, shortMessages, start, end - start);
            start = end;
            shortMessages.clear();
        }

        lastPosition = juce::jlimit (start, juce::jmax (start, numSamples - 1), m.samplePosition);
        shortMessages.addEvent (m.data, m.numBytes, lastPosition);
    }

    synthesiser.renderNextBlock (buffer, shortMessages, start, numSamples - start);
}

double VornAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VornAudioProcessor::acceptsMidi() const { return true; }
bool VornAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VornAudioProcessor::createEditor()
{
    return new VornEditor (*this, parameters);
}

bool VornAudioProcessor::hasEditor() const { return true; }

juce::File VornAudioProcessor::getLoadFolder() const
{
    if (documentsFolderChosen || factoryPresetsFolder == juce::File())
        return documentsFolder;

    return factoryPresetsFolder;
}

void VornAudioProcessor::panic()
{
    // The audio thread renders and handles MIDI under this lock; it is
    // re-entrant, so allNotesOff may take it again.
    const juce::ScopedLock lock (synthesiser.getLock());
    synthesiser.allNotesOff (0, false);
    synthesiser.clearHeldNotes();

    // The voice always releases when stopped; silence has to be imposed.
    if (auto* voice = dynamic_cast<VornVoice*> (synthesiser.getVoice (0)))
        voice->killNote();
}

int VornAudioProcessor::getNumPrograms() { return 1; }
int VornAudioProcessor::getCurrentProgram() { return 0; }
void VornAudioProcessor::setCurrentProgram (int) {}
const juce::String VornAudioProcessor::getProgramName (int) { return {}; }
void VornAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void VornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
    {
        if (auto bindings = controllerBindings.createXml())
            xml->addChildElement (bindings.release());

        copyXmlToBinary (*xml, destData);
    }

    // Writing the state recorded the parameters' latest values.
    keepUndoStepsShort();
}


std::unique_ptr<juce::XmlElement> VornAudioProcessor::parseStateBlock (const void* data, int sizeInBytes)
{
    return StateBlockReader::read (data, sizeInBytes, treeType);
}

void VornAudioProcessor::replaceUnreadableValues (juce::XmlElement& document) const
{
    // A value that reads as NaN would pass through the range conversion
    // untouched and leave the parameter undefined: treat it like a missing
    // value, which gives the default. Infinities clamp like any number. The
    // tree connects a parameter to any top-level element with its id, PARAM
    // or not.
    for (auto* element : document.getChildIterator())
    {
        if (! element->hasAttribute ("value")
            || parameters.getParameter (element->getStringAttribute ("id")) == nullptr)
            continue;

        const auto text = element->getStringAttribute ("value");
        const auto readable = StateBlockReader::withBoundedExponent (text);

        if (std::isnan (readable.getFloatValue()))
            element->removeAttribute ("value");
        else if (readable != text)
            element->setAttribute ("value", readable);
    }
}


void VornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes, true);
}

void VornAudioProcessor::loadPreset (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes, false);
}

void VornAudioProcessor::restoreState (const void* data, int sizeInBytes, bool withBindings)
{
    const auto xml = parseStateBlock (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // The bindings live beside the parameters, never in the parameter tree,
    // which would write a stale copy back.
    auto* bindings = xml->getChildByName (ControllerBindings::elementTag);

    if (withBindings)
    {
        controllerBindings.cancelLearning();
        controllerBindings.restoreFromXml (bindings);
    }

    while (bindings != nullptr)
    {
        xml->removeChildElement (bindings, true);
        bindings = xml->getChildByName (ControllerBindings::elementTag);
    }

    replaceUnreadableValues (*xml);

    // Parameters the document lacks take their defaults, so a preset sounds
    // the same whatever was loaded before it.
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    undoManager.clearUndoHistory();
}

//==============================================================================
bool VornAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    return (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo())
        && input == juce::AudioChannelSet::mono();
}

void VornAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "ext_input_mute")
        externalInputEnabled.store (newValue != 0.0f, std::memory_order_relaxed);

    if (parameterID == "stealCriterion")
        synthesiser.setNotePriority (static_cast<int> (std::nearbyint (newValue)));

    if (parameterID == "midi_channel")
        synthesiser.setMidiChannel (static_cast<int> (std::nearbyint (newValue)));
}

//==============================================================================
void VornAudioProcessor::controllerMoved (int controllerNumber, int value) noexcept
{
    const auto index = controllerBindings.controllerMoved (controllerNumber);

    if (index < 0 || index >= numParameters)
        return;

    // The controller's travel is the knob's: through the parameter's own
    // mapping, snapped as the parameter snaps, so a switch flips half-way.
    const auto& parameter = *rangedParameters[(size_t) index];
    const auto plain = parameter.convertFrom0to1 ((float) value / controllerSteps);
    const auto& id = ids.getReference (index);

    // The sound follows at once, at the message's place in the block; the
    // parameter's own listeners lock and post messages, so the parameter itself
    // is set later on the message thread.
    if (auto* listener = listenerFor (id))
        listener->parameterChanged (id, plain);

    controllerMoves.post (index, parameter.convertTo0to1 (plain));
}

void VornAudioProcessor::timerCallback()
{
    handOverControllerMoves();
    keepUndoStepsShort();
}

void VornAudioProcessor::keepUndoStepsShort()
{
    if (undoManager.getNumActionsInCurrentTransaction() >= maximumChangesPerUndoStep)
        undoManager.beginNewTransaction();
}

void VornAudioProcessor::handOverControllerMoves()
{
    if (controllerBindings.completeLearning())
        bindingsChanged();

    const auto now = juce::Time::getMillisecondCounter();

    controllerMoves.takeAll ([this, now] (int index, float normalisedValue)
    {
        auto& parameter = *rangedParameters[(size_t) index];

        // A controller's run of moves is one gesture, and one step to undo.
        if (! controllerGestureOpen[(size_t) index])
        {
            controllerGestureOpen[(size_t) index] = true;
            undoManager.beginNewTransaction();
            parameter.beginChangeGesture();
        }

        lastControllerMove[(size_t) index] = now;
        parameter.setValueNotifyingHost (normalisedValue);
    });

    endControllerGestures (true);
}

void VornAudioProcessor::endControllerGestures (bool onlyIdleOnes)
{
    const auto now = juce::Time::getMillisecondCounter();

    for (size_t i = 0; i < controllerGestureOpen.size(); ++i)
    {
        if (! controllerGestureOpen[i] || (onlyIdleOnes && now - lastControllerMove[i] < controllerGestureEndMs))
            continue;

        controllerGestureOpen[i] = false;
        rangedParameters[i]->endChangeGesture();
    }
}

void VornAudioProcessor::learnController (int parameterIndex)
{
    controllerBindings.learn (parameterIndex);
}

void VornAudioProcessor::cancelControllerLearning()
{
    controllerBindings.cancelLearning();
}

void VornAudioProcessor::forgetController (int parameterIndex)
{
    if (controllerBindings.isLearning (parameterIndex))
        controllerBindings.cancelLearning();

    controllerBindings.forget (parameterIndex);
    bindingsChanged();
}

void VornAudioProcessor::resetControllers()
{
    controllerBindings.resetToDefaults();
    bindingsChanged();
}

void VornAudioProcessor::bindingsChanged()
{
    // The bindings are part of the state the host keeps.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
bool VornAudioProcessor::playKeyboardNote (int noteNumber, bool isDown)
{
    const auto scope = keyboardQueue.write (1);

    if (scope.blockSize1 == 0)
        return false;

    keyboardNotes[(size_t) scope.startIndex1] = { noteNumber, isDown };
    return true;
}

void VornAudioProcessor::playKeyboardNotes() noexcept
{
    const auto scope = keyboardQueue.read (keyboardQueue.getNumReady());

    // The computer keyboard plays on the channel the synthesiser listens to.
    const auto channel = synthesiser.getMidiChannel() != 0 ? synthesiser.getMidiChannel() : keyboardChannel;

    scope.forEach ([this, channel] (int index)
    {
        const auto& note = keyboardNotes[(size_t) index];
        synthesiser.handleMessageNow (note.isDown ? juce::MidiMessage::noteOn (channel, note.noteNumber, (juce::uint8) keyboardVelocity)
                                                  : juce::MidiMessage::noteOff (channel, note.noteNumber));
    });
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornAudioProcessor();
}
