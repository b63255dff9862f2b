/*
 * Checks the reading of Scala scale and keyboard-map texts into values, and the refusal of bad
 * ones. Each read returns an optional scale or mapping together with a problem that holds a line
 * number and a text, so the tests look at the optional before they use its contents. Good input is
 * covered by two sample texts and a few short maps, bad input by a table, and kept fuzzer files
 * are replayed from a folder at the end.
 */
#include "tuning/ScalaReader.h"
#include "support/ScalaChecks.h"

#include <gtest/gtest.h>

namespace
{
// In cents. It leaves room for rounding in the logarithms, not for a pitch read differently.
constexpr double centsTolerance = 1.0e-9;

// Every line form the format has: comments anywhere, a description, the
// count with text after it, cents with and without digits around the point,
// negative cents, ratios, a whole-number ratio and commentary after values.
const char* const everyForm =
    "! every-form.scl\n"
    "!\n"
    "A scale that uses every way of writing a pitch\n"
    " 7 notes, the count may be followed by text\n"
    "!\n"
    "100.0\n"
    "  150.  cents with nothing after the point\n"
    "-.5\n"
    "3/2 a perfect fifth\n"
    "! a comment between pitches\n"
    "5/4\n"
    "\t81/80!syntonic comma\n"
    "2 an octave as a whole number\n"
    "trailing lines after the last pitch are ignored\n";

// The seven fields come in a fixed order: map size, first, last and middle note, reference note,
// its frequency, and the formal octave degree. The entries follow, one for each key of the map.
// The unit stuck to 432.0 must not stop the number from being read, and x marks a key without a
// pitch.
const char* const standardMapping =
    "! a keyboard map\n"
    "12\n"
    "0\n"
    "127\n"
    "60\n"
    "69\n"
    "432.0Hz\n"
    "12\n"
    "! the keys\n"
    "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nx\n";
} // namespace

TEST (ScalaReader, ReadsEveryFormOfPitchLine)
{
    const auto read = ScalaReader::readScale (everyForm);
    ASSERT_TRUE (read.scale.has_value()) << read.problem.describe();

    EXPECT_EQ (read.scale->description, "A scale that uses every way of writing a pitch");
    // The decimal point decides how a line is read: "150." is cents, while "2" is the ratio 2/1
    // and so 1200 cents. The count of 7 ends the list, which is why the trailing text is never
    // tried as a pitch.
    const std::vector<double> expected { 100.0, 150.0, -0.5, 1200.0 * std::log2 (1.5), 1200.0 * std::log2 (1.25),
                                         1200.0 * std::log2 (81.0 / 80.0), 1200.0 };
    // Stops on a wrong size, because the loop below indexes both lists by the expected length.
    ASSERT_EQ (read.scale->degreeCents.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (read.scale->degreeCents[i], expected[i], centsTolerance) << "degree " << i + 1;
}

TEST (ScalaReader, ReadsAKeyboardMappingWithUnmappedKeys)
{
    const auto read = ScalaReader::readMapping (standardMapping);
    ASSERT_TRUE (read.mapping.has_value()) << read.problem.describe();

    const auto& m = *read.mapping;
    EXPECT_EQ (m.mapSize, 12);
    EXPECT_EQ (m.firstNote, 0);
    EXPECT_EQ (m.lastNote, 127);
    EXPECT_EQ (m.middleNote, 60);
    EXPECT_EQ (m.referenceNote, 69);
    EXPECT_DOUBLE_EQ (m.referenceFrequency, 432.0);
    EXPECT_EQ (m.octaveDegree, 12);
    ASSERT_EQ (m.degrees.size(), 12u);
    EXPECT_EQ (m.degrees[10], 10);
    EXPECT_EQ (m.degrees[11], KeyboardMapping::unmappedKey);

    // Entries the file leaves out are unmapped; a size of 0 needs none.
    const auto shortMap = ScalaReader::readMapping ("3\n0\n127\n60\n69\n440\n3\n0\n");
    // The map size of 3 sets the length of the list: one entry is given and the other two are
    // filled in as unmapped.
    ASSERT_TRUE (shortMap.mapping.has_value()) << shortMap.problem.describe();
    EXPECT_EQ (shortMap.mapping->degrees, (std::vector<int> { 0, KeyboardMapping::unmappedKey, KeyboardMapping::unmappedKey }));

    const auto linear = ScalaReader::readMapping ("0\n0\n127\n60\n69\n440.0\n0\n");
    ASSERT_TRUE (linear.mapping.has_value()) << linear.problem.describe();
    EXPECT_TRUE (linear.mapping->degrees.empty());
}

TEST (ScalaReader, RefusesBadFilesNamingTheLineAndTheProblem)
{
    struct Case
    {
        const char* name;
        bool isScale;
        const char* text;
        // Counted from 1 with comment and blank lines included; 0 where no line can be blamed, as
        // in a scale without content.
        int line;
        const char* says;
    };

    const Case cases[] {
        { "empty scale", true, "", 0, "no description line" },
        { "only comments", true, "! a\n! b\n", 0, "no description line" },
        { "no count", true, "! x\ndescription\n", 3, "the number of notes is missing" },
        { "count not a number", true, "d\nseven\n", 2, "the number of notes should be a whole number, not \"seven\"" },
        { "negative count", true, "d\n-3\n", 2, "should be from 1 to 4096" },
        { "no notes", true, "d\n0\n", 2, "should be from 1 to 4096" },
        { "huge count", true, "d\n99999999999999999999\n", 2, "should be from 1 to 4096" },
        { "too few pitches", true, "d\n3\n100.0\n200.0\n", 5, "the file ends after 2 of 3 pitches" },
        { "blank lines are no pitches", true, "d\n2\n\n1200.0\n  \n", 5, "the file ends after 1 of 2 pitches" },
        { "word for a pitch", true, "d\n1\nfifth\n", 3, "cannot read \"fifth\" as a ratio" },
        { "two points", true, "d\n1\n1.2.3\n", 3, "cannot read \"1.2.3\" as cents" },
        { "bare point", true, "d\n1\n.\n", 3, "cannot read \".\" as cents" },
        { "zero denominator", true, "d\n1\n3/0\n", 3, "has a zero in it" },
        { "zero ratio", true, "d\n1\n0/1\n", 3, "has a zero in it" },
        { "negative ratio", true, "d\n1\n-3/2\n", 3, "is negative" },
        { "empty denominator", true, "d\n1\n3/\n", 3, "cannot read \"3/\" as a ratio" },
        { "far pitch", true, "d\n1\n1000000.0\n", 3, "too far from the unison" },
        { "huge ratio", true, "d\n1\n1/99999999999999999999999999999999999\n", 3, "too far from the unison" },
        { "period at unison", true, "d\n2\n100.0\n0.0\n", 4, "must be above the unison" },
        { "period below unison", true, "d\n1\n1/2\n", 3, "must be above the unison" },

        { "empty map", false, "", 1, "the map size is missing" },
        { "fields cut short", false, "12\n0\n127\n60\n", 5, "the reference note is missing" },
        { "map size a word", false, "twelve\n0\n127\n60\n69\n440\n12\n", 1, "the map size should be a whole number" },
        { "first note out of range", false, "0\n-1\n127\n60\n69\n440\n0\n", 2, "the first note should be from 0 to 127" },
        { "last note out of range", false, "0\n0\n128\n60\n69\n440\n0\n", 3, "the last note should be from 0 to 127" },
        { "last below first", false, "0\n100\n20\n60\n69\n440\n0\n", 3, "is below the first note" },
        { "middle note a ratio", false, "0\n0\n127\n3/2\n69\n440\n0\n", 4, "the middle note should be a whole number" },
        { "reference out of range", false, "0\n0\n127\n60\n200\n440\n0\n", 5, "the reference note should be from 0 to 127" },
        { "frequency a word", false, "0\n0\n127\n60\n69\nA\n0\n", 6, "the reference frequency should be from 1 to 100000 Hz" },
        { "frequency zero", false, "0\n0\n127\n60\n69\n0.0\n0\n", 6, "the reference frequency should be from 1 to 100000 Hz" },
        { "negative octave", false, "0\n0\n127\n60\n69\n440\n-12\n", 7, "the formal octave degree should be from 0" },
        { "bad entry", false, "2\n0\n127\n60\n69\n440\n12\n0\ny\n", 9, "a mapping entry (a scale degree, or x) should be a whole number" },
        { "negative entry", false, "2\n0\n127\n60\n69\n440\n12\n-1\n0\n", 8, "a mapping entry (a scale degree, or x) should be from 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto problem = c.isScale ? ScalaReader::readScale (c.text).problem : ScalaReader::readMapping (c.text).problem;
        // A refusal must leave the optional empty as well as fill in the problem; a half-read
        // scale next to an error text would fail here.
        EXPECT_EQ (c.isScale ? ScalaReader::readScale (c.text).scale.has_value()
                             : ScalaReader::readMapping (c.text).mapping.has_value(), false);
        EXPECT_EQ (problem.line, c.line) << problem.describe();
        // Looks for a part of the text only, so the wording around it can change without touching
        // the table.
        EXPECT_TRUE (problem.what.contains (c.says)) << problem.describe();
        // Problems quote pieces of the input, and a line break carried along from there would
        // split the message.
        EXPECT_EQ (problem.describe().indexOfChar ('\n'), -1) << "one line";
    }
}

// Every input the fuzzer kept, read again: fit to play or refused with a reason.
TEST (ScalaReader, ReplaysTheFuzzersCorpus)
{
    // Counted because a loop over an empty folder would check nothing and still pass.
    int files = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (TAVRIX_SCALA_CORPUS_DIR), false, "*",
                                                            juce::File::findFiles))
    {
        SCOPED_TRACE (entry.getFile().getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (entry.getFile().loadFileAsData (bytes));
        // The raw bytes and their length are handed over without conversion to a string first, so
        // zero bytes and broken encodings arrive as they were stored. An empty result means no
        // fault.
        EXPECT_EQ (faultInScala (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), juce::String());
        ++files;
    }

    EXPECT_GT (files, 0) << "the corpus folder is missing";
}
