#pragma once

#include "control/ControllerRouting.h"
#include "state/CurrentPreset.h"
#include "host/HostTransport.h"
#include "control/KeyboardNoteQueue.h"
#include "host/MonoSynthesiser.h"
#include "dsp/OutputStage.h"
#include "parameters/ParameterLayout.h"
#include "control/ParameterUndo.h"
#include "state/StateCodec.h"
#include "tuning/Tuning.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

class VornVoice;

// The synthesiser as hosts and the app see it: wires the parameters, the
// voice inside its synthesiser, the output stage, the MIDI controllers, the
// computer keyboard, the panel's undo history and the state together.
class VornAudioProcessor : public juce::AudioProcessor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           private MonoSynthesiser::PhraseListener,
                           private juce::Timer
{
public:
    static constexpr int numParameters = ParameterLayout::numParameters;

    VornAudioProcessor();
    ~VornAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The document inside a state block, or nullptr when the bytes are not a
    // state block of this synthesiser.
    static std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    // The panel; defined with it (src/editor/VornEditor.cpp), so the layers
    // run one way and the processor includes nothing of the editor.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // A session: every parameter, the controller bindings, the tuning and the
    // MPE zones when they differ from the defaults, and the preset the sound came from.
    void getStateInformation (juce::MemoryBlock& destData) override;
    // A host's session or the application's settings: all of the above (the
    // defaults for what the block lacks). A preset's own block (a host's
    // preset) loads as a preset instead, named by its block. Either clears
    // the panel's undo history.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // A preset: the sound only. The player's setup (ParameterLayout::playerSetup)
    // and, unless asked for, the controller bindings stay as they are; a
    // tuning comes along only when the preset has one. One step in the
    // panel's undo history, the preset's name with it. The file names the
    // preset (the block's own name when there is none). False, changing
    // nothing, when the bytes are not a state block. Message thread.
    enum class Bindings { keep, fromPreset };
    bool loadPreset (const void* data, int sizeInBytes, const juce::File& file = {}, Bindings = Bindings::keep);

    // The sound as a preset of this name: every parameter but the player's
    // setup, the bindings and the tuning when they differ from the defaults,
    // and the name, which marks the block as a preset.
    void getPresetInformation (juce::MemoryBlock& destData, const juce::String& presetName);

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    // Every parameter's change reaches the sound through here.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    // The panel's: gestures on the panel and runs of controller moves, never a host's automation.
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    MonoSynthesiser& getSynthesiser() noexcept { return synthesiser; }

    // Puts another voice in the synthesiser's in place of its own (a test's,
    // to watch what the synthesiser asks of it); the settings reach it only if
    // it is a VornVoice or follows parameters. Message thread, before playing.
    void replaceVoice (juce::SynthesiserVoice* newVoice);
    const OutputStage& getOutputStage() const noexcept { return outputStage; }

    // Where the preset dialogs open; they move it to the folder last chosen.
    juce::File getDocumentsFolder() const { return documentsFolder; }
    void setDocumentsFolder (const juce::File& folder)
    {
        documentsFolder = folder;
        documentsFolderChosen = true;
    }

    // Where the Load dialog opens: among the factory presets, until a folder
    // has been chosen in either dialog; then in the documents folder.
    juce::File getLoadFolder() const;

    // The preset the sound last came from or went to, kept here so a reopened
    // panel still names it. Any thread.
    CurrentPreset getCurrentPreset() const;

    // The panel has just saved the sound to this file. Message thread.
    void presetSaved (const juce::File&);

    // Silences the synthesiser at once, without release tails, and forgets
    // every held key so none is resumed. Message thread.
    void panic();

    bool isExternalInputEnabled() const noexcept { return externalInputEnabled.load (std::memory_order_relaxed); }

    // Every parameter ID, in the order hosts see them.
    juce::StringArray parameterIds() const;

    //==============================================================================
    // MIDI controllers (see ControllerRouting). Message thread.
    const ControllerBindings& getControllerBindings() const noexcept { return controllers.getBindings(); }
    void learnController (int parameterIndex) { controllers.learn (parameterIndex); }
    void cancelControllerLearning() { controllers.cancelLearning(); }
    void forgetController (int parameterIndex) { controllers.forget (parameterIndex); }
    void resetControllers() { controllers.reset(); }

    // Hands the controllers' moves to the parameters, completes learning and
    // tells the host of MPE zones the MIDI changed; a timer calls it every few
    // milliseconds.
    void handOverControllerMoves();

    // Tells the host the latency of the oscillator quality chosen, when it has
    // changed: the output stage's, and in Clean the voice's extra delay too.
    // Message thread; the same timer calls it.
    void reportLatency();

    //==============================================================================
    // The tuning loaded from Scala files; kept in the state unless it is the
    // default. Tuning messages in the MIDI retune keys on top of it, and are
    // not kept. Any thread but the audio thread.
    Tuning getTuning() const;
    void setTuning (const Tuning&);

    //==============================================================================
    // The MPE zones (see MonoSynthesiser): the player's setup, kept with the
    // host's session and the app's settings and left alone by presets. A
    // configuration message in the MIDI changes them too. Any thread but the
    // audio thread.
    MpeZones getMpeZones() const { return synthesiser.getMpeZones(); }
    void setMpeZones (const MpeZones&);
    // The panel's choice: one step in its undo history. Message thread.
    void chooseMpeZones (const MpeZones&);

    //==============================================================================
    // A key of the computer keyboard went down or up: the note is played through
    // the MIDI path at the start of the next block, on the channel the
    // synthesiser listens to (a key-up on the channel its key-down went out
    // on). Message thread.
    void playKeyboardNote (int noteNumber, bool isDown) { keyboardNotes.post (noteNumber, isDown); }

    static constexpr int keyboardVelocity = 100;
    static constexpr int keyboardChannel = 1; // when every channel is listened to

    //==============================================================================
    // The tempo a synced LFO runs at when the host gives none (the stand-alone
    // app). It belongs to the app's settings, not to the sound: no state or
    // preset holds it. Kept within the range; any thread.
    static constexpr double lowestTempoWithoutHost = 20.0;
    static constexpr double highestTempoWithoutHost = 300.0;

    void setTempoWithoutHost (double bpm);
    double getTempoWithoutHost() const noexcept { return tempoWithoutHost.load (std::memory_order_relaxed); }

    // Told of every change of that tempo, on the thread that made it (the
    // panel's, the message thread), so the app can keep it.
    std::function<void (double)> onTempoWithoutHostChanged;

private:
    // What a preset load changes, and its undo takes back.
    struct Sound
    {
        juce::ValueTree parameters;
        std::optional<Tuning> tuning; // when the preset brought one
        CurrentPreset preset;
    };

    void applySetting (const juce::String& parameterID, float newValue) noexcept;
    StateCodec::Contents readState (const void* data, int sizeInBytes) const;
    void applyPreset (const StateCodec::Contents&, const juce::File&, Bindings);
    void replaceSound (juce::ValueTree);
    Sound currentSound (bool withTuning);
    void applySound (const Sound&);
    void setCurrentPreset (const CurrentPreset&);
    void timerCallback() override;
    void phraseStarts() noexcept override;
    void bindingsChanged();
    void playKeyboardNotes() noexcept;

    juce::File documentsFolder;
    bool documentsFolderChosen = false;
    const juce::File factoryPresetsFolder;
    juce::CriticalSection presetLock; // a host may restore a state on a thread of its own
    CurrentPreset currentPreset;
    juce::AudioProcessorValueTreeState parameters;
    juce::UndoManager undoManager;
    MonoSynthesiser synthesiser;
    VornVoice* voice = nullptr; // the synthesiser's, unless a test's voice replaced it; it follows most parameters
    juce::AudioProcessorValueTreeState::Listener* otherVoiceSettings = nullptr; // a replacing voice that follows them
    HostTransport transport;
    std::atomic<double> tempoWithoutHost { SongPosition::defaultTempoBpm };
    OutputStage outputStage;
    std::atomic<bool> externalInputEnabled { false };
    std::atomic<int> classicLatency { 0 }, cleanDelay { 0 }; // samples, from the last prepare

    const juce::StringArray ids;
    std::array<juce::RangedAudioParameter*, numParameters> rangedParameters {};
    ControllerRouting controllers;
    ParameterUndo parameterUndo;
    KeyboardNoteQueue keyboardNotes;
    juce::CriticalSection tuningLock; // never the audio thread's: the synthesiser keeps its own copy of the keys
    Tuning tuning;
    juce::uint32 mpeChangesSeen = 0; // of the synthesiser's changes from MIDI, by the timer

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornAudioProcessor)
};
