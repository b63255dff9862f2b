#include "host/VornAudioProcessor.h"

#include "state/DocumentsFolder.h"
#include "host/VoiceParameters.h"
#include "host/VornSound.h"
#include "voice/VornVoice.h"

#include <cmath>
#include <functional>
#include <utility>

namespace
{
// How often controller moves reach the parameters.
constexpr int controllerHandOverMs = 20;

juce::StringArray idsOf (const juce::Array<juce::AudioProcessorParameter*>& list)
{
    juce::StringArray ids;

    for (auto* param : list)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            ids.add (ranged->getParameterID());

    return ids;
}

std::array<juce::RangedAudioParameter*, VornAudioProcessor::numParameters> rangedParametersOf (
    juce::AudioProcessorValueTreeState& tree, const juce::StringArray& ids)
{
    jassert (ids.size() == VornAudioProcessor::numParameters);
    std::array<juce::RangedAudioParameter*, VornAudioProcessor::numParameters> list {};

    for (size_t i = 0; i < list.size(); ++i)
        list[i] = tree.getParameter (ids[(int) i]);

    return list;
}

// A change already made, as one step in the panel's undo history: undo
// applies what was before, a redo what came after.
template <typename State>
class AppliedStep final : public juce::UndoableAction
{
public:
    using Apply = std::function<void (const State&)>;

    AppliedStep (Apply applyToUse, State stateBefore, State stateAfter)
        : apply (std::move (applyToUse)), before (std::move (stateBefore)), after (std::move (stateAfter))
    {
    }

    // The change itself has happened already; later performs are redos.
    bool perform() override
    {
        if (! std::exchange (applied, false))
            apply (after);

        return true;
    }

    bool undo() override
    {
        apply (before);
        return true;
    }

    int getSizeInUnits() override { return (int) sizeof (*this); }

private:
    const Apply apply;
    const State before, after;
    bool applied = true;
};

// A host's input may carry anything; what the voice cannot use becomes silence.
void clearNonFiniteSamples (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace

VornAudioProcessor::VornAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      documentsFolder (findSharedDocumentsFolder()),
      factoryPresetsFolder (findFactoryPresetsFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile))),
      parameters (*this, nullptr, juce::Identifier (StateCodec::treeType), createParameterLayout()),
      ids (idsOf (getParameters())),
      rangedParameters (rangedParametersOf (parameters, ids)),
      controllers (ids, rangedParameters,
                   [this] (const juce::String& id, float plainValue) { applySetting (id, plainValue); },
                   [this] { bindingsChanged(); }),
      parameterUndo (getParameters(), undoManager)
{
    synthesiser.setControllerListener (&controllers);
    synthesiser.setPhraseListener (this);
    synthesiser.addSound (new VornSound());

    voice = static_cast<VornVoice*> (synthesiser.addVoice (new VornVoice()));
    voice->setKeyTuning (&synthesiser.getKeyTuning());

    // Registering sends nothing: every setting starts from a value equal to its default.
    for (const auto& id : ids)
        parameters.addParameterListener (id, this);

    startTimer (controllerHandOverMs);
}

VornAudioProcessor::~VornAudioProcessor()
{
    stopTimer();

    for (const auto& id : ids)
        parameters.removeParameterListener (id, this);
}

void VornAudioProcessor::replaceVoice (juce::SynthesiserVoice* newVoice)
{
    const juce::ScopedLock lock (synthesiser.getLock());
    synthesiser.clearVoices();
    synthesiser.addVoice (newVoice);
    otherVoiceSettings = dynamic_cast<juce::AudioProcessorValueTreeState::Listener*> (newVoice);

    voice = dynamic_cast<VornVoice*> (newVoice);
    if (voice != nullptr)
        voice->setKeyTuning (&synthesiser.getKeyTuning());
}

juce::StringArray VornAudioProcessor::parameterIds() const
{
    return ids;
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
        transport.prepare (sampleRate);

        if (voice != nullptr)
        {
            voice->prepare (sampleRate, samplesPerBlock);
            cleanDelay.store (voice->getCleanDelayInSamples(), std::memory_order_relaxed);
        }
    }

    // The voice is mono: the stage runs on channel 0 alone, and the right channel copies it.
    constexpr juce::uint32 voiceChannels = 1;
    outputStage.prepare ({ sampleRate, static_cast<juce::uint32> (juce::jmax (0, samplesPerBlock)), voiceChannels });

    classicLatency.store (static_cast<int> (std::nearbyint (outputStage.getLatencyInSamples())), std::memory_order_relaxed);
    reportLatency();
}

void VornAudioProcessor::reportLatency()
{
    const auto clean = static_cast<int> (std::nearbyint (parameters.getRawParameterValue (ParameterTable::idOf (Parameter::oscQuality))->load()))
                    == BandLimitedOscillator::clean;
    const auto latency = classicLatency.load (std::memory_order_relaxed)
                       + (clean ? cleanDelay.load (std::memory_order_relaxed) : 0);

    // The framework tells the host only when this number changes.
    setLatencySamples (latency);
}

void VornAudioProcessor::releaseResources() {}

void VornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    // Channel 0 arrives holding the input bus; it is the mixer's external input
    // only while that input is switched on.
    if (! externalInputEnabled.load (std::memory_order_relaxed))
        buffer.clear();
    else if (buffer.getNumChannels() > 0)
        clearNonFiniteSamples (buffer.getWritePointer (0), numSamples);

    // The song's tempo and place reach the voice before any note of the block does.
    if (voice != nullptr)
        voice->setSongPosition (transport.read (getPlayHead(), numSamples, getTempoWithoutHost()));

    playKeyboardNotes();
    synthesiser.render (buffer, midiMessages);

    // What is left in the buffer is the plug-in's MIDI output, and it makes
    // none: a wrapper would otherwise send the notes played back out.
    midiMessages.clear();

    if (buffer.getNumChannels() == 0)
        return;

    // Only channel 0 carries the voice; the right channel is a copy of it.
    auto voiceChannel = juce::dsp::AudioBlock<float> (buffer).getSingleChannelBlock (0);
    outputStage.process (juce::dsp::ProcessContextReplacing<float> (voiceChannel));

    if (getTotalNumOutputChannels() == 2 && buffer.getNumChannels() >= 2 && numSamples > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
}

double VornAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VornAudioProcessor::acceptsMidi() const { return true; }
bool VornAudioProcessor::producesMidi() const { return false; }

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
    if (voice != nullptr)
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
    if (const auto xml = parameters.copyState().createXml())
        StateCodec::write (*xml,
                           { controllers.getBindings().createXml().get(), getTuning().createXml().get(),
                             getCurrentPreset().createXml (getParameters()).get(), getMpeZones().createXml().get() },
                           destData);
}

void VornAudioProcessor::getPresetInformation (juce::MemoryBlock& destData, const juce::String& presetName)
{
    const auto xml = parameters.copyState().createXml();

    if (xml == nullptr)
        return;

    // The player's setup is no part of a sound.
    for (const auto* id : ParameterLayout::playerSetup)
        while (auto* element = xml->getChildByAttribute ("id", id))
            xml->removeChildElement (element, true);

    StateCodec::write (*xml,
                       { controllers.getBindings().createXml().get(), getTuning().createXml().get(),
                         CurrentPreset::createPresetTag (presetName).get() },
                       destData);
}

std::unique_ptr<juce::XmlElement> VornAudioProcessor::parseStateBlock (const void* data, int sizeInBytes)
{
    return StateCodec::parse (data, sizeInBytes);
}

StateCodec::Contents VornAudioProcessor::readState (const void* data, int sizeInBytes) const
{
    return StateCodec::read (data, sizeInBytes,
                             [this] (const juce::String& id) { return parameters.getParameter (id) != nullptr; });
}

void VornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto contents = readState (data, sizeInBytes);

    if (contents.parameters == nullptr)
        return;

    if (contents.preset != nullptr)
    {
        // A host's preset: a factory preset's block says it is one.
        applyPreset (contents, {}, Bindings::keep);
    }
    else
    {
        controllers.restoreBindings (contents.bindings.get());

        // A state without a tuning plays twelve-tone equal. A tuning that no
        // longer reads (edited by hand) is passed over, as the defaults stand
        // in for a bad value.
        if (contents.tuning != nullptr)
        {
            if (auto restored = Tuning::fromXml (*contents.tuning); restored.tuning.has_value())
                setTuning (*restored.tuning);
        }
        else if (! getTuning().isDefault())
        {
            setTuning (Tuning());
        }

        // A state without zones plays without MPE.
        synthesiser.setMpeZones (MpeZones::fromXml (contents.mpe.get()));

        // Parameters the document lacks take their defaults.
        parameters.replaceState (juce::ValueTree::fromXml (*contents.parameters));
        setCurrentPreset (CurrentPreset::fromXml (contents.currentPreset.get(), getParameters()));
    }

    undoManager.clearUndoHistory();
}

bool VornAudioProcessor::loadPreset (const void* data, int sizeInBytes, const juce::File& file, Bindings bindings)
{
    const auto contents = readState (data, sizeInBytes);

    if (contents.parameters == nullptr)
        return false;

    const auto bringsTuning = contents.tuning != nullptr;
    auto before = currentSound (bringsTuning);
    applyPreset (contents, file, bindings);
    parameterUndo.addDoneStep (std::make_unique<AppliedStep<Sound>> ([this] (const Sound& sound) { applySound (sound); },
                                                                     std::move (before), currentSound (bringsTuning)));
    return true;
}

void VornAudioProcessor::applyPreset (const StateCodec::Contents& contents, const juce::File& file, Bindings bindings)
{
    if (bindings == Bindings::fromPreset)
        controllers.restoreBindings (contents.bindings.get());

    // A preset without a tuning leaves the player's tuning as it is.
    if (contents.tuning != nullptr)
        if (auto restored = Tuning::fromXml (*contents.tuning); restored.tuning.has_value())
            setTuning (*restored.tuning);

    replaceSound (juce::ValueTree::fromXml (*contents.parameters));

    CurrentPreset loaded;
    loaded.set (file,
                file != juce::File() ? file.getFileNameWithoutExtension()
                : contents.preset != nullptr ? CurrentPreset::nameInPresetTag (*contents.preset)
                                             : juce::String(),
                getParameters());
    setCurrentPreset (loaded);
}

void VornAudioProcessor::replaceSound (juce::ValueTree sound)
{
    // The player's setup keeps its values, whatever the document holds or
    // lacks: the parameters' own, since the tree catches up with them late.
    for (const auto* id : ParameterLayout::playerSetup)
    {
        auto child = sound.getChildWithProperty ("id", id);

        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", id, nullptr);
            sound.appendChild (child, nullptr);
        }

        child.setProperty ("value", parameters.getRawParameterValue (id)->load(), nullptr);
    }

    // Parameters of the sound the document lacks take their defaults, so a
    // preset sounds the same whatever was loaded before it.
    parameters.replaceState (sound);
}

VornAudioProcessor::Sound VornAudioProcessor::currentSound (bool withTuning)
{
    return { parameters.copyState(), withTuning ? std::optional<Tuning> (getTuning()) : std::nullopt, getCurrentPreset() };
}

void VornAudioProcessor::applySound (const Sound& sound)
{
    if (sound.tuning.has_value())
        setTuning (*sound.tuning);

    replaceSound (sound.parameters.createCopy());
    setCurrentPreset (sound.preset);
}

CurrentPreset VornAudioProcessor::getCurrentPreset() const
{
    const juce::ScopedLock lock (presetLock);
    return currentPreset;
}

void VornAudioProcessor::setCurrentPreset (const CurrentPreset& preset)
{
    const juce::ScopedLock lock (presetLock);
    currentPreset = preset;
}

void VornAudioProcessor::presetSaved (const juce::File& file)
{
    CurrentPreset saved;
    saved.set (file, getParameters());
    setCurrentPreset (saved);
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
    // A controller's move reached the sound when it came; handed over late to
    // its parameter, it must not take the sound back to where it was.
    if (! controllers.isHandingOver (parameterID, newValue))
        applySetting (parameterID, newValue);
}

void VornAudioProcessor::applySetting (const juce::String& parameterID, float newValue) noexcept
{
    const auto* row = ParameterTable::find (parameterID);

    if (row == nullptr)
        return;

    // Three settings belong to the processor and its synthesiser; the voice follows the rest.
    if (row->parameter == Parameter::externalInputOn)
        externalInputEnabled.store (newValue != 0.0f, std::memory_order_relaxed);
    else if (row->parameter == Parameter::notePriority)
        synthesiser.setNotePriority (static_cast<int> (std::nearbyint (newValue)));
    else if (row->parameter == Parameter::midiChannel)
        synthesiser.setMidiChannel (static_cast<int> (std::nearbyint (newValue)));
    else if (voice != nullptr)
        VoiceParameters::apply (*voice, row->parameter, newValue);
    else if (otherVoiceSettings != nullptr)
        otherVoiceSettings->parameterChanged (parameterID, newValue);
}

//==============================================================================
Tuning VornAudioProcessor::getTuning() const
{
    const juce::ScopedLock lock (tuningLock);
    return tuning;
}

void VornAudioProcessor::setTuning (const Tuning& newTuning)
{
    {
        const juce::ScopedLock lock (tuningLock);
        tuning = newTuning;
    }

    // A copy of 128 notes under the synthesiser's lock, between two renders.
    synthesiser.setKeyTuning (newTuning.getKeys());
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
void VornAudioProcessor::setMpeZones (const MpeZones& zones)
{
    synthesiser.setMpeZones (zones);
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void VornAudioProcessor::chooseMpeZones (const MpeZones& zones)
{
    const auto before = getMpeZones();

    if (zones == before)
        return;

    setMpeZones (zones);
    parameterUndo.addDoneStep (std::make_unique<AppliedStep<MpeZones>> ([this] (const MpeZones& z) { setMpeZones (z); },
                                                                        before, zones));
}

//==============================================================================
void VornAudioProcessor::timerCallback()
{
    handOverControllerMoves();
}

void VornAudioProcessor::handOverControllerMoves()
{
    controllers.handOver();
    reportLatency();

    // The zones are part of the state the host keeps.
    if (const auto changes = synthesiser.getMpeChangesFromMidi(); changes != mpeChangesSeen)
    {
        mpeChangesSeen = changes;
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    }
}

void VornAudioProcessor::phraseStarts() noexcept
{
    if (voice != nullptr)
        voice->startPhrase();
}

void VornAudioProcessor::setTempoWithoutHost (double bpm)
{
    // A tempo that is no number leaves the one there is.
    if (! std::isfinite (bpm))
        return;

    const auto limited = juce::jlimit (lowestTempoWithoutHost, highestTempoWithoutHost, bpm);

    if (tempoWithoutHost.exchange (limited, std::memory_order_relaxed) != limited && onTempoWithoutHostChanged != nullptr)
        onTempoWithoutHostChanged (limited);
}

void VornAudioProcessor::bindingsChanged()
{
    // The bindings are part of the state the host keeps.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void VornAudioProcessor::playKeyboardNotes() noexcept
{
    const auto listening = synthesiser.getMidiChannel();
    const auto channel = listening != 0 ? listening : keyboardChannel;

    keyboardNotes.takeAll (channel, [this] (int noteNumber, bool isDown, int keyChannel)
    {
        synthesiser.handleMessageNow (isDown ? juce::MidiMessage::noteOn (keyChannel, noteNumber, (juce::uint8) keyboardVelocity)
                                             : juce::MidiMessage::noteOff (keyChannel, noteNumber));
    });
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornAudioProcessor();
}
