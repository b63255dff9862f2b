#pragma once

#include "host/ControllerBindings.h"
#include "host/CurrentPreset.h"
#include "host/MonoSynthesiser.h"
#include "host/OutputStage.h"
#include "host/ParameterLayout.h"
#include "host/ParameterHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class VornAudioProcessor : public juce::AudioProcessor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           private MonoSynthesiser::ControllerListener,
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

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // The parameters, and the controller bindings when they differ from the defaults.
    void getStateInformation (juce::MemoryBlock& destData) override;
    // A host's or the application's state: the parameters and the bindings
    // (the defaults when the block has none).
    void setStateInformation (const void* data, int sizeInBytes) override;
    // A preset file: the sound only. A player's controller setup is not part of
    // a sound, so the bindings stay as they are.
    void loadPreset (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    MonoSynthesiser& getSynthesiser() noexcept { return synthesiser; }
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

    // The preset the panel last loaded or saved, kept here so a reopened
    // panel still names it. Message thread.
    CurrentPreset& getCurrentPreset() noexcept { return currentPreset; }

    // Silences the synthesiser at once, without release tails, and forgets
    // every held key so none is resumed. Message thread.
    void panic();

    bool isExternalInputEnabled() const noexcept { return externalInputEnabled.load (std::memory_order_relaxed); }

    // Every parameter ID, in the order hosts see them.
    juce::StringArray parameterIds() const;

    //==============================================================================
    // MIDI controllers. A bound controller moves the sound at once, on the audio
    // thread; its parameter (and with it the panel and the host) follows on the
    // message thread, each controller's moves making one gesture. Message thread.
    const ControllerBindings& getControllerBindings() const noexcept { return controllerBindings; }
    void learnController (int parameterIndex);
    void cancelControllerLearning();
    void forgetController (int parameterIndex);
    void resetControllers();

    // Hands the controllers' moves to the parameters and completes learning; a
    // timer calls it every few milliseconds.
    void handOverControllerMoves();

    //==============================================================================
    // A key of the computer keyboard went down or up: the note is played through
    // the MIDI path at the start of the next block. False when the queue is full
    // (no audio has run for a long time). Message thread.
    bool playKeyboardNote (int noteNumber, bool isDown);

    static constexpr int keyboardVelocity = 100;
    static constexpr int keyboardChannel = 1;

    // Changes made outside any gesture, such as a host's automation, all join
    // the current undo step, and the undo manager only ever drops whole steps:
    // left as one step it would grow for the whole session. A new step begins
    // after this many changes, far more than one gesture makes.
    static constexpr int maximumChangesPerUndoStep = 100;

private:
    // The processor follows three parameters itself; the voice follows all the others.
    juce::AudioProcessorValueTreeState::Listener* listenerFor (const juce::String& parameterID);

    void replaceUnreadableValues (juce::XmlElement& document) const;
    void restoreState (const void* data, int sizeInBytes, bool withBindings);
    void controllerMoved (int controllerNumber, int value) noexcept override;
    void timerCallback() override;
    void keepUndoStepsShort();
    void endControllerGestures (bool onlyIdleOnes);
    void bindingsChanged();
    void playKeyboardNotes() noexcept;

    // Renders the voice from the block's MIDI, leaving out sysex and other
    // long messages: the voice has no use for them, and the framework's
    // synthesiser would copy each one onto the heap.
    void renderVoice (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;

    juce::File documentsFolder;
    bool documentsFolderChosen = false;
    const juce::File factoryPresetsFolder;
    CurrentPreset currentPreset;
    juce::UndoManager undoManager; // before the tree that records into it, and outlives it
    juce::AudioProcessorValueTreeState parameters;
    MonoSynthesiser synthesiser;
    OutputStage outputStage;
    std::atomic<bool> externalInputEnabled { false };

    const juce::StringArray ids;
    std::array<juce::RangedAudioParameter*, numParameters> rangedParameters {};

    ControllerBindings controllerBindings;
    ParameterHandOver<numParameters> controllerMoves;
    std::array<bool, numParameters> controllerGestureOpen {};
    std::array<juce::uint32, numParameters> lastControllerMove {};

    struct KeyboardNote
    {
        int noteNumber;
        bool isDown;
    };

    static constexpr int keyboardQueueSize = 256;
    juce::AbstractFifo keyboardQueue { keyboardQueueSize };
    std::array<KeyboardNote, keyboardQueueSize> keyboardNotes {};

    // Room for thousands of short messages in one block, reserved before playing.
    // Each message takes its bytes plus a time stamp and a length.
    static constexpr size_t shortMessageBytes = 65536;
    static constexpr size_t midiEventHeaderBytes = sizeof (juce::int32) + sizeof (juce::uint16);
    juce::MidiBuffer shortMessages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornAudioProcessor)
};
