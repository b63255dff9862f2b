#include "control/ParameterUndo.h"

class ParameterUndo::Step final : public juce::UndoableAction
{
public:
    Step (ParameterUndo& ownerToUse, int indexToUse, float before)
        : owner (ownerToUse), index (indexToUse), valueBefore (before)
    {
    }

    // The gesture has already set the value: nothing to do until an undo.
    bool perform() override
    {
        if (hasValueAfter)
            set (valueAfter);

        return true;
    }

    bool undo() override
    {
        if (! hasValueAfter)
        {
            valueAfter = owner.parameters[index]->getValue();
            hasValueAfter = true;
        }

        set (valueBefore);
        return true;
    }

    int getSizeInUnits() override { return (int) sizeof (*this); }

private:
    void set (float normalisedValue)
    {
        auto* parameter = owner.parameters[index];
        const juce::ScopedValueSetter<bool> applying (owner.applyingStep, true);

        // As a gesture, so hosts that record automation see an edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalisedValue);
        parameter->endChangeGesture();
    }

    ParameterUndo& owner;
    const int index;
    const float valueBefore;
    float valueAfter = 0.0f;
    bool hasValueAfter = false;
};

ParameterUndo::ParameterUndo (const juce::Array<juce::AudioProcessorParameter*>& parametersToWatch,
                              juce::UndoManager& undoManagerToUse)
    : parameters (parametersToWatch),
      undoManager (undoManagerToUse),
      valueAtGestureStart ((size_t) parametersToWatch.size(), 0.0f)
{
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

ParameterUndo::~ParameterUndo()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void ParameterUndo::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (applyingStep || ! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
        return;

    // Gestures begin and end on the message thread; the framework also calls
    // here for gestures a host starts, which are no panel edits.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    auto* parameter = parameters[parameterIndex];

    if (gestureIsStarting)
    {
        valueAtGestureStart[(size_t) parameterIndex] = parameter->getValue();
        undoManager.beginNewTransaction();
        undoManager.perform (new Step (*this, parameterIndex, parameter->getValue()));
        latestStepParameter = parameterIndex;
        return;
    }

    // A gesture that changed nothing leaves no step behind, unless later steps came after it.
    if (parameterIndex == latestStepParameter
        && parameter->getValue() == valueAtGestureStart[(size_t) parameterIndex])
    {
        undoManager.undoCurrentTransactionOnly();
        latestStepParameter = -1;
    }
}

void ParameterUndo::addDoneStep (std::unique_ptr<juce::UndoableAction> step)
{
    undoManager.beginNewTransaction();
    undoManager.perform (step.release());

    // A gesture still open that ends where it began must not take this step away.
    latestStepParameter = -1;
}
