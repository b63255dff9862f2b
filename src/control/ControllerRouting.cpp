#include "control/ControllerRouting.h"

#include <cmath>

namespace
{
// How long a controller rests before its gesture ends.
constexpr juce::uint32 gestureEndMs = 300;
constexpr float controllerSteps = 127.0f;

// A parameter snaps and converts its value on the way to the tree; a change
// this small is the hand-over's own value come back, not a host's.
constexpr float sameNormalisedValue = 1.0e-6f;
} // namespace

ControllerRouting::ControllerRouting (const juce::StringArray& parameterIDs,
                                      const std::array<juce::RangedAudioParameter*, numParameters>& parametersToMove,
                                      SoundSetter soundSetter, std::function<void()> onBindingsChanged)
    : ids (parameterIDs),
      parameters (parametersToMove),
      setSound (std::move (soundSetter)),
      bindingsChanged (std::move (onBindingsChanged)),
      bendRangeIndex (parameterIDs.indexOf (ParameterTable::idOf (Parameter::pitchBendRange))),
      bindings (parameterIDs)
{
    jassert (bendRangeIndex >= 0);
}

ControllerRouting::~ControllerRouting()
{
    endGestures (false);
}

void ControllerRouting::controllerMoved (int, int controllerNumber, int value) noexcept
{
    const auto index = bindings.controllerMoved (controllerNumber);

    if (index < 0 || index >= numParameters)
        return;

    // The controller's travel is the knob's: through the parameter's own
    // mapping, snapped as the parameter snaps, so a switch flips half-way.
    move (index, parameters[(size_t) index]->convertFrom0to1 ((float) value / controllerSteps));
}

void ControllerRouting::bendRangeReceived (float semitones) noexcept
{
    const auto& range = parameters[(size_t) bendRangeIndex]->getNormalisableRange();
    move (bendRangeIndex, range.snapToLegalValue (semitones));
}

void ControllerRouting::move (int index, float plainValue) noexcept
{
    // The sound follows at once; the parameter's own listeners lock and post
    // messages, so the parameter itself is set later on the message thread.
    setSound (ids.getReference (index), plainValue);
    moves.post (index, parameters[(size_t) index]->convertTo0to1 (plainValue));
}

bool ControllerRouting::isHandingOver (const juce::String& parameterID, float plainValue) const noexcept
{
    if (handingOverThread.load (std::memory_order_acquire) != juce::Thread::getCurrentThreadId())
        return false;

    // The tree passes on the parameter's value as it reads it, which a host
    // may have changed since the hand-over set it.
    const auto& parameter = *parameters[(size_t) handingOverIndex];
    return ids.getReference (handingOverIndex) == parameterID
        && std::abs (parameter.convertTo0to1 (plainValue) - handingOverValue) <= sameNormalisedValue;
}

void ControllerRouting::handOver()
{
    if (bindings.completeLearning())
        bindingsChanged();

    const auto now = juce::Time::getMillisecondCounter();

    moves.takeAll ([this, now] (int index, float normalisedValue)
    {
        auto& parameter = *parameters[(size_t) index];

        // A controller's run of moves is one gesture, and one step to undo.
        if (! gestureOpen[(size_t) index])
        {
            gestureOpen[(size_t) index] = true;
            parameter.beginChangeGesture();
        }

        lastMove[(size_t) index] = now;

        // The sound may already have moved on from this value: it must not go back.
        handingOverIndex = index;
        handingOverValue = normalisedValue;
        handingOverThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
        parameter.setValueNotifyingHost (normalisedValue);
        handingOverThread.store (nullptr, std::memory_order_release);
    });

    endGestures (true);
}

void ControllerRouting::endGestures (bool onlyIdleOnes)
{
    const auto now = juce::Time::getMillisecondCounter();

    for (size_t i = 0; i < gestureOpen.size(); ++i)
    {
        if (! gestureOpen[i] || (onlyIdleOnes && now - lastMove[i] < gestureEndMs))
            continue;

        gestureOpen[i] = false;
        parameters[i]->endChangeGesture();
    }
}

void ControllerRouting::learn (int parameterIndex)
{
    bindings.learn (parameterIndex);
}

void ControllerRouting::cancelLearning()
{
    bindings.cancelLearning();
}

void ControllerRouting::forget (int parameterIndex)
{
    if (bindings.isLearning (parameterIndex))
        bindings.cancelLearning();

    bindings.forget (parameterIndex);
    bindingsChanged();
}

void ControllerRouting::reset()
{
    bindings.resetToDefaults();
    bindingsChanged();
}

void ControllerRouting::restoreBindings (const juce::XmlElement* element)
{
    bindings.cancelLearning();
    bindings.restoreFromXml (element);
}
