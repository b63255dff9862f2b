#include "control/ControllerBindings.h"

const std::array<ControllerBindings::Binding, 7> ControllerBindings::defaults { {
    { 5, Parameter::glideRate },      // portamento time
    { 7, Parameter::gain },           // volume
    { 65, Parameter::glideOn },       // portamento on/off
    { 71, Parameter::resonance },     // harmonic content
    { 73, Parameter::loudnessAttack }, // attack time
    { 74, Parameter::cutoff },        // brightness
    { 75, Parameter::loudnessDecay },  // decay time
} };

const juce::String ControllerBindings::elementTag { "MIDI_CONTROLLERS" };

namespace
{
const juce::String bindingTag { "BINDING" };
const juce::String controllerAttribute { "controller" };
const juce::String parameterAttribute { "parameter" };

// A controller number as written: one to three decimal digits, nothing else.
int controllerNumberOf (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
        return ControllerBindings::none;

    const auto number = text.getIntValue();
    return number < ControllerBindings::numControllers ? number : ControllerBindings::none;
}
} // namespace

ControllerBindings::ControllerBindings (const juce::StringArray& parameterIDs)
    : ids (parameterIDs)
{
    // A learned binding packs the parameter's index above the controller's number.
    jassert (ids.size() < (1 << (31 - packedShift)));
    resetToDefaults();
}

int ControllerBindings::parameterFor (int controller) const noexcept
{
    if (controller < 0 || controller >= numControllers)
        return none;

    return parameterOfController[(size_t) controller].load (std::memory_order_relaxed);
}

int ControllerBindings::controllerFor (int parameterIndex) const noexcept
{
    for (int c = 0; c < numControllers; ++c)
        if (parameterFor (c) == parameterIndex)
            return c;

    return none;
}

void ControllerBindings::bind (int parameterIndex, int controller) noexcept
{
    if (parameterIndex < 0 || parameterIndex >= ids.size() || controller < 0 || controller >= numControllers)
        return;

    forget (parameterIndex);
    parameterOfController[(size_t) controller].store (parameterIndex, std::memory_order_relaxed);
}

void ControllerBindings::forget (int parameterIndex) noexcept
{
    for (auto& entry : parameterOfController)
        if (entry.load (std::memory_order_relaxed) == parameterIndex)
            entry.store (none, std::memory_order_relaxed);
}

void ControllerBindings::resetToDefaults() noexcept
{
    for (auto& entry : parameterOfController)
        entry.store (none, std::memory_order_relaxed);

    for (const auto& binding : defaults)
        bind (ids.indexOf (ParameterTable::idOf (binding.parameter)), binding.controller);
}

bool ControllerBindings::areDefaults() const noexcept
{
    int bound = 0;

    for (int c = 0; c < numControllers; ++c)
        if (parameterFor (c) != none)
            ++bound;

    if (bound != (int) defaults.size())
        return false;

    for (const auto& binding : defaults)
        if (parameterFor (binding.controller) != ids.indexOf (ParameterTable::idOf (binding.parameter)))
            return false;

    return true;
}

void ControllerBindings::learn (int parameterIndex) noexcept
{
    learning.store (packed (parameterIndex, noController), std::memory_order_relaxed);
}

bool ControllerBindings::completeLearning() noexcept
{
    auto state = learning.load (std::memory_order_acquire);

    if (state == none || controllerOf (state) == noController
        || ! learning.compare_exchange_strong (state, none, std::memory_order_acquire))
        return false;

    bind (parameterOf (state), controllerOf (state));
    return true;
}

int ControllerBindings::controllerMoved (int controller) noexcept
{
    if (controller < 0 || controller >= numControllers)
        return none;

    auto state = learning.load (std::memory_order_relaxed);

    // The move that is learned only binds: it moves nothing, not even the
    // parameter that is about to lose the controller. A cancel in between
    // makes the exchange fail, and the move is an ordinary one.
    if (state != none && controllerOf (state) == noController
        && learning.compare_exchange_strong (state, packed (parameterOf (state), controller), std::memory_order_release))
        return none;

    return parameterFor (controller);
}

std::unique_ptr<juce::XmlElement> ControllerBindings::createXml() const
{
    if (areDefaults())
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (elementTag);

    for (int c = 0; c < numControllers; ++c)
    {
        const auto parameter = parameterFor (c);

        if (parameter == none)
            continue;

        auto* binding = element->createNewChildElement (bindingTag);
        binding->setAttribute (controllerAttribute, c);
        binding->setAttribute (parameterAttribute, ids[parameter]);
    }

    return element;
}

void ControllerBindings::restoreFromXml (const juce::XmlElement* element)
{
    if (element == nullptr)
    {
        resetToDefaults();
        return;
    }

    for (auto& entry : parameterOfController)
        entry.store (none, std::memory_order_relaxed);

    // Later entries win, as if each were learned in turn.
    for (const auto* binding : element->getChildWithTagNameIterator (bindingTag))
        bind (ids.indexOf (binding->getStringAttribute (parameterAttribute)),
              controllerNumberOf (binding->getStringAttribute (controllerAttribute)));
}
