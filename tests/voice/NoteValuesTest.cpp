#include "voice/NoteValues.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

// Each label says its length: 1/N of a whole note (four quarter notes), N/1
// whole notes, half as long again when dotted and two thirds when a triplet.
// Read from the label alone, the lengths must be the table's, and they must
// shorten from each value to the next so that the knob turned up speeds up.
TEST (NoteValues, EachLabelsLengthIsTheTablesAndTheyShortenInTurn)
{
    auto longer = 1.0e9;

    for (const auto& value : NoteValues::all)
    {
        const juce::String label (value.label);
        SCOPED_TRACE (label);

        const auto numerator = label.upToFirstOccurrenceOf ("/", false, false).getDoubleValue();
        const auto denominator = label.fromFirstOccurrenceOf ("/", false, false).initialSectionContainingOnly ("0123456789").getDoubleValue();
        auto quarterNotes = 4.0 * numerator / denominator;

        if (label.endsWith ("."))
            quarterNotes *= 1.5;
        else if (label.endsWith ("T"))
            quarterNotes *= 2.0 / 3.0;

        EXPECT_DOUBLE_EQ (value.quarterNotes, quarterNotes);
        EXPECT_LT (value.quarterNotes, longer);
        longer = value.quarterNotes;
    }

    EXPECT_STREQ (NoteValues::all[NoteValues::quarterNote].label, "1/4");
    EXPECT_EQ (NoteValues::quarterNotesAt (-3), 16.0);
    EXPECT_EQ (NoteValues::quarterNotesAt (99), 1.0 / 12.0);
}
