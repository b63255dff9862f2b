#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The panel's sections, for hosts that show a plug-in's controls in groups.
// They are not the framework's parameter groups, which would renumber the
// parameters when flattened: a host's index for each parameter never changes.
// Each parameter's section is in its row of the ParameterTable.
namespace ParameterSections
{
struct Section
{
    const char* symbol; // a valid LV2 symbol, stable across versions
    const char* name;   // as the panel's heading reads, for people
};

enum class Index { controllers, oscillatorBank, mixer, modifier, output, settings };

constexpr std::array<Section, 6> all { {
    { "controllers", "Controllers" },
    { "oscillator_bank", "Oscillator Bank" },
    { "mixer", "Mixer" },
    { "modifier", "Modifier" },
    { "output", "Output" },
    { "settings", "Settings" }, // the player's settings, off the panel's face
} };

// The section the parameter with this ID belongs to, or nullptr for an ID
// that is no parameter.
const Section* of (const juce::String& parameterID);
} // namespace ParameterSections
