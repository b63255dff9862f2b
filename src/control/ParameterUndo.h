#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The panel's undo history. Each gesture on a parameter (a knob dragged or a
// switch flipped on the panel, a MIDI controller's run of moves) becomes one
// step; changes made outside a gesture, such as a host's automation, never
// enter it, and nothing here runs on the host's saving or audio threads.
// A step records the parameter's value when its gesture began and reads the
// value it reached when it is first undone, so a gesture still open can be
// undone too. Other steps, such as a preset load, come in whole. Message thread.
class ParameterUndo : private juce::AudioProcessorParameter::Listener
{
public:
    ParameterUndo (const juce::Array<juce::AudioProcessorParameter*>& parameters, juce::UndoManager& undoManager);
    ~ParameterUndo() override;

    // A change the panel made without a gesture (a preset loaded) as one step
    // of its own, already done: the step's first perform must change nothing.
    void addDoneStep (std::unique_ptr<juce::UndoableAction>);

private:
    class Step;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::Array<juce::AudioProcessorParameter*> parameters;
    juce::UndoManager& undoManager;
    std::vector<float> valueAtGestureStart;
    int latestStepParameter = -1; // whose gesture made the newest step
    bool applyingStep = false; // an undo or redo moves parameters through gestures of its own
};
