/*
 * Finds a row by ID in a linear scan; the pointer refers into the static table, so it stays valid.
 */
#include "parameters/ParameterTable.h"

const ParameterTable::Row* ParameterTable::find (const juce::String& id) noexcept
{
    for (const auto& row : rows)
        if (id == row.id)
            return &row;

    return nullptr;
}
