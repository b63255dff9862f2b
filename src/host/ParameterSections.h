#pragma once

#include "parameters/ParameterTable.h"

// The panel's sections, for hosts that show a plug-in's controls in groups
// (the LV2 ports' groups). They are not the framework's parameter groups,
// which would renumber the parameters when flattened: a host's index for each
// parameter never changes. Each parameter's section is in its row of the
// ParameterTable.
namespace ParameterSections
{
using Section = ParameterTable::SectionName;

inline constexpr const auto& all = ParameterTable::sections;

// The section the parameter with this ID belongs to, or nullptr for an ID
// that is no parameter.
const Section* of (const juce::String& parameterID);
} // namespace ParameterSections
