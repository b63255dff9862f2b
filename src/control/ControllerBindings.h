#pragma once

#include "parameters/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

// Which MIDI controller moves which parameter. Each controller moves at most
// one parameter and each parameter follows at most one controller; binding
// either takes it from its previous partner. Parameters are known by their
// index in the processor's parameter list.
//
// The message thread changes the table; the audio thread reads it and, while
// a control is learning, reports the first controller that moves. Everything
// the two share is a word-sized atomic, so neither waits for the other.
class ControllerBindings
{
public:
    // Controllers 120 to 127 are channel mode messages, never sound controllers.
    static constexpr int numControllers = 120;
    static constexpr int none = -1;

    struct Binding
    {
        int controller;
        Parameter parameter;
    };

    // The sound controllers most keyboards send out of the box.
    static const std::array<Binding, 7> defaults;

    // The parameter IDs in the processor's order; an ID's index is its parameter's.
    explicit ControllerBindings (const juce::StringArray& parameterIDs);

    // Any thread.
    int parameterFor (int controller) const noexcept;
    int controllerFor (int parameterIndex) const noexcept;
    bool isLearning (int parameterIndex) const noexcept
    {
        const auto state = learning.load (std::memory_order_relaxed);
        return state != none && controllerOf (state) == noController && parameterOf (state) == parameterIndex;
    }

    // Message thread.
    void bind (int parameterIndex, int controller) noexcept;
    void forget (int parameterIndex) noexcept;
    void resetToDefaults() noexcept;
    bool areDefaults() const noexcept;

    // Message thread: the next controller that moves will be bound to this
    // parameter, once `completeLearning` has run.
    void learn (int parameterIndex) noexcept;
    void cancelLearning() noexcept { learning.store (none, std::memory_order_relaxed); }

    // Message thread: binds what the audio thread learned since the last call;
    // true when the bindings changed.
    bool completeLearning() noexcept;

    // Audio thread: a controller moved. Gives the parameter it moves, or none
    // (also when the move is taken for learning).
    int controllerMoved (int controller) noexcept;

    // The bindings as an element of the state document, or nullptr when they are
    // the defaults, so a state of default bindings is written as it always was.
    std::unique_ptr<juce::XmlElement> createXml() const;

    // Takes the bindings from a state document's element, or the defaults when
    // there is none. Entries naming unknown parameters or controllers are skipped.
    void restoreFromXml (const juce::XmlElement* element);

    static const juce::String elementTag;

private:
    // Learning is one word, so that a cancel and a learned move can never
    // both take effect: none, a parameter waiting for a controller, or a
    // parameter and the controller it learned.
    static constexpr int packedShift = 8;
    static constexpr int noController = (1 << packedShift) - 1;
    static constexpr int packed (int parameter, int controller) noexcept { return parameter << packedShift | controller; }
    static constexpr int parameterOf (int state) noexcept { return state >> packedShift; }
    static constexpr int controllerOf (int state) noexcept { return state & noController; }

    juce::StringArray ids;
    std::array<std::atomic<int>, numControllers> parameterOfController;
    std::atomic<int> learning { none };

    JUCE_DECLARE_NON_COPYABLE (ControllerBindings)
};
