/*
 * Finds a parameter's panel section by using its ParameterTable row's section as an index.
 */
#include "host/ParameterSections.h"

const ParameterSections::Section* ParameterSections::of (const juce::String& parameterID)
{
    if (const auto* row = ParameterTable::find (parameterID))
        return &all[(size_t) row->section];

    return nullptr;
}
