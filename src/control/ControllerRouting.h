#pragma once

#include "control/ControllerBindings.h"
#include "control/ControllerListener.h"
#include "control/ParameterHandOver.h"
#include "parameters/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

// MIDI controllers on their way to the parameters. A bound controller, or a
// bend range the synthesiser read from registered parameter 0, moves the sound at once, on the
// audio thread, at the message's place in the block; its parameter (and with
// it the panel and the host) follows on the message thread, each controller's
// run of moves making one gesture.
class ControllerRouting final : public ControllerListener
{
public:
    static constexpr int numParameters = ParameterLayout::numParameters;

    // Sets the sound for a parameter at once, without touching the parameter.
    using SoundSetter = std::function<void (const juce::String& parameterID, float plainValue)>;

    ControllerRouting (const juce::StringArray& parameterIDs,
                       const std::array<juce::RangedAudioParameter*, numParameters>& parameters,
                       SoundSetter setSound, std::function<void()> bindingsChanged);
    ~ControllerRouting() override;

    // Audio thread, under the synthesiser's lock.
    void controllerMoved (int channel, int controllerNumber, int value) noexcept override;
    void bendRangeReceived (float semitones) noexcept override;

    // Message thread: hands the moves over to the parameters, completes
    // learning and ends the gestures of controllers that came to rest.
    void handOver();

    // True for the hand-over's own change of a parameter, told on the thread
    // that hands over, to the value handed over: the sound already has that
    // value or a newer one, so the change must not reach the sound again.
    // Anything else (a host's change of the same parameter meanwhile, on its
    // own thread or passed on by this one) is no hand-over. Any thread.
    bool isHandingOver (const juce::String& parameterID, float plainValue) const noexcept;

    const ControllerBindings& getBindings() const noexcept { return bindings; }
    ControllerBindings& getBindings() noexcept { return bindings; }

    // Message thread.
    void learn (int parameterIndex);
    void cancelLearning();
    void forget (int parameterIndex);
    void reset();
    void restoreBindings (const juce::XmlElement* element);

private:
    void move (int parameterIndex, float plainValue) noexcept;
    void endGestures (bool onlyIdleOnes);

    const juce::StringArray& ids;
    const std::array<juce::RangedAudioParameter*, numParameters>& parameters;
    SoundSetter setSound;
    std::function<void()> bindingsChanged;
    const int bendRangeIndex;

    ControllerBindings bindings;
    ParameterHandOver<numParameters> moves;
    std::array<bool, numParameters> gestureOpen {};
    std::array<juce::uint32, numParameters> lastMove {};

    // The thread inside the hand-over (none outside it), and what it sets:
    // only that thread reads the index and the value.
    std::atomic<juce::Thread::ThreadID> handingOverThread { nullptr };
    int handingOverIndex = -1;
    float handingOverValue = 0.0f; // normalised

    JUCE_DECLARE_NON_COPYABLE (ControllerRouting)
};
