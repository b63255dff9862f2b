/*
 * Checks that scale and map texts turn into the right pitch for each key, and that a tuning
 * survives refusals and a trip through XML. A Tuning is a value: withScale, withMapping and their
 * file versions leave it alone and return a result with either a new tuning or a problem text. The
 * tests mostly go through load, which applies the scale first and then the map, and read the
 * outcome from getKeys as fractional note numbers. Expected pitches are worked out in Hz from the
 * intervals and converted to notes for the comparison.
 */
#include "tuning/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double halfCent = 0.005; // in notes: one note is 100 cents

const char* const twelveToneEqualScale =
    "! 12-tone equal, written out\n"
    "12 equal steps\n"
    "12\n"
    "100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";

// Writes the steps in cents with six decimals, so for 19 the first is 63.157895. The decimals also
// keep a point in whole values: the last line is 1200.000000, which without its point would be
// read as a ratio.
juce::String equalScale (int steps)
{
    juce::String text = juce::String (steps) + "-tone equal\n" + juce::String (steps) + "\n";

    for (int i = 1; i <= steps; ++i)
        text << juce::String (1200.0 * i / steps, 6) << "\n";

    return text;
}

// Five-limit just intonation on C.
const char* const justScale =
    "Just major on C\n"
    "12\n"
    "16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";

const char* const mapA432 =
    "! twelve keys to the octave, A above middle C at 432 Hz\n"
    "12\n0\n127\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

// Equal-tempered note number with a fraction: 440 Hz gives 69, 880 Hz gives 81 and 432 Hz about
// 68.682.
double noteOfHz (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

// The names given here, "scale" and "map", come back in the getName checks further down. A text
// that is refused fails the test, but the caller still gets a default Tuning, so the rest of the
// test can run.
Tuning load (const juce::String& scale, const juce::String& mapping = {})
{
    auto result = Tuning().withScale ("scale", scale);
    EXPECT_TRUE (result.tuning.has_value()) << result.problem;

    // The map is laid over the tuning that already has the scale, so a refused scale has to skip
    // this step: there would be no tuning to call.
    if (result.tuning.has_value() && mapping.isNotEmpty())
        result = result.tuning->withMapping ("map", mapping);

    EXPECT_TRUE (result.tuning.has_value()) << result.problem;
    return result.tuning.value_or (Tuning());
}
} // namespace

// Asks for isTwelveToneEqual and not for pitches within a tolerance. The three ways there are no
// files, a scale alone, and the scale with a map of size 0 that keeps A at 440 Hz.
TEST (Tuning, TwelveToneEqualFromAFilePlaysExactlyTheUntunedNotes)
{
    EXPECT_TRUE (Tuning().getKeys().isTwelveToneEqual());
    EXPECT_TRUE (load (twelveToneEqualScale).getKeys().isTwelveToneEqual());
    EXPECT_TRUE (load (twelveToneEqualScale, "0\n0\n127\n60\n69\n440\n0\n").getKeys().isTwelveToneEqual());
}

// Expected pitches from the intervals themselves: without a map degree 0 on
// middle C (key 60) at its equal-tempered pitch, as Scala plays a bare scale.
TEST (Tuning, KeysLandOnTheScalesPitchesWithinHalfACent)
{
    const auto middleC = 440.0 * std::pow (2.0, -9.0 / 12.0); // 261.6256 Hz

    struct Case
    {
        const char* name;
        juce::String scale;
        juce::String mapping;
        int key;
        double hz;
    };

    // Without a map each key is one degree, counted from key 60. In 19 equal, key 69 is nine steps
    // up, 60 + 9 * 12/19 = 65.68, and key 79 is a full octave up, note 72. Key 52 lies eight below
    // the middle, which is degree 4 one octave down, hence 5/4 halved to 5/8. With the 432 Hz map
    // the pitches hang on key 69 instead, so key 127 is 58 semitones above 432 Hz.
    const Case cases[] {
        { "19 equal: middle C", equalScale (19), {}, 60, middleC },
        { "19 equal: one step up", equalScale (19), {}, 61, middleC * std::pow (2.0, 1.0 / 19.0) },
        { "19 equal: nine steps up, no A at 440 Hz", equalScale (19), {}, 69, middleC * std::pow (2.0, 9.0 / 19.0) },
        { "19 equal: an octave is 19 keys", equalScale (19), {}, 79, middleC * 2.0 },
        { "19 equal: below the middle", equalScale (19), {}, 41, middleC / 2.0 },
        { "just: the unison on middle C", justScale, {}, 60, middleC },
        { "just: the major third", justScale, {}, 64, middleC * (5.0 / 4.0) },
        { "just: the fifth", justScale, {}, 67, middleC * (3.0 / 2.0) },
        { "just: an octave down", justScale, {}, 52, middleC * (5.0 / 8.0) },
        { "a map in 12-tone equal keeps A at 440 Hz", twelveToneEqualScale, "0\n0\n127\n60\n69\n440\n0\n", 69, 440.0 },
        { "432 map: the reference", twelveToneEqualScale, mapA432, 69, 432.0 },
        { "432 map: middle C", twelveToneEqualScale, mapA432, 60, 432.0 * std::pow (2.0, -9.0 / 12.0) },
        { "432 map: the top key", twelveToneEqualScale, mapA432, 127, 432.0 * std::pow (2.0, 58.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tuning = load (c.scale, c.mapping);
        EXPECT_NEAR (tuning.getKeys().noteOf (c.key), noteOfHz (c.hz), halfCent);
    }
}

TEST (Tuning, KeyboardMapsPlaceDegreesAndLeaveKeysUnmapped)
{
    // Seven white keys to a seven-degree scale; black keys unmapped; only 48 to 84 played.
    const auto tuning = load ("seven equal\n7\n171.428571\n342.857143\n514.285714\n685.714286\n857.142857\n1028.571429\n2/1\n",
                              "12\n48\n84\n60\n60\n261.625565\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    const auto& keys = tuning.getKeys();
    const auto middleC = noteOfHz (261.625565);

    EXPECT_NEAR (keys.noteOf (60), middleC, halfCent);
    // Key 62 is entry 2 of the map, which holds degree 1: one step of 1200/7 cents, or 1.714
    // notes.
    EXPECT_NEAR (keys.noteOf (62), middleC + 1200.0 / 7.0 / 100.0, halfCent);
    EXPECT_NEAR (keys.noteOf (72), middleC + 12.0, halfCent); // the map repeats at degree 7, the octave
    // Key 59 wraps round to the last entry, degree 6, one octave down: 12 * (6/7 - 1) is 1.714
    // notes below the middle.
    EXPECT_NEAR (keys.noteOf (59), middleC + 12.0 * (6.0 / 7.0 - 1.0), halfCent);
    EXPECT_FALSE (keys.isMapped (61));
    // Key 47 would wrap to the last entry and have a pitch, so it is the first note of 48 that
    // shuts it out.
    EXPECT_FALSE (keys.isMapped (47)) << "below the first note";
    EXPECT_FALSE (keys.isMapped (85)) << "above the last note";
    // The last note itself still belongs to the range.
    EXPECT_TRUE (keys.isMapped (84));
}

TEST (Tuning, RefusalsNameTheFileAndLineAndKeepTheTuning)
{
    const auto before = load (justScale);

    const auto badScale = before.withScale ("broken", "d\n2\n100.0\nfifth\n");
    EXPECT_FALSE (badScale.tuning.has_value());
    EXPECT_EQ (badScale.problem, "broken: line 4: cannot read \"fifth\" as a ratio (such as 3/2) or as cents (such as 701.955)");

    // Key 69 is nine above the middle note, and entry 9 is the x. Each line is valid alone, but
    // the reference frequency has no degree to attach to, so the line of the reference note is
    // blamed.
    const auto unmappedReference = before.withMapping ("holes", "12\n0\n127\n60\n69\n440\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\nx\n10\n11\n");
    EXPECT_FALSE (unmappedReference.tuning.has_value());
    EXPECT_EQ (unmappedReference.problem, "holes: line 5: the reference note 69 falls on an unmapped key");

    // The tuning that was asked to change is a value: still what it was.
    EXPECT_EQ (before.getName(), "scale");
    EXPECT_NEAR (before.getKeys().noteOf (64), noteOfHz (440.0 * std::pow (2.0, -9.0 / 12.0) * 5.0 / 4.0), halfCent);
}

TEST (Tuning, FilesThatAreNotScalesAreRefusedByPath)
{
    // createTempFile only picks an unused name; the folder has to be made before files can go in.
    const auto folder = juce::File::createTempFile ("tavrix-tuning-files");
    folder.createDirectory();

    const auto missing = folder.getChildFile ("missing.scl");
    const auto binary = folder.getChildFile ("binary.scl");
    // The length is passed because the text contains zeros: seven characters, two written zeros
    // and the literal's own terminator make ten. Without the zeros this would be a valid scale, so
    // they alone cause the refusal.
    binary.replaceWithData ("d\n1\n2/1\0\0", 10);
    const auto blank = folder.getChildFile ("blank.kbm");
    blank.replaceWithText ("  \n");
    const auto latin1 = folder.getChildFile ("latin1.scl");
    // The byte E0 followed by a space is not valid UTF-8, so the file can only be read by falling
    // back to Latin-1. The expected text below holds the same letter as the UTF-8 pair C3 A0.
    latin1.replaceWithData ("Gamme \xe0 19\n1\n2/1\n", 17);

    EXPECT_EQ (Tuning().withScaleFile (missing).problem, missing.getFullPathName() + ": no such file");
    EXPECT_EQ (Tuning().withScaleFile (binary).problem, binary.getFullPathName() + ": not a text file");
    EXPECT_EQ (Tuning().withMappingFile (blank).problem, blank.getFullPathName() + ": the file is empty");

    // Older files are Latin-1: the description's accent survives.
    const auto loaded = Tuning().withScaleFile (latin1);
    ASSERT_TRUE (loaded.tuning.has_value()) << loaded.problem;
    EXPECT_TRUE (loaded.tuning->getScaleText().startsWith (juce::String::fromUTF8 ("Gamme \xc3\xa0 19")));
    // A loaded tuning is named after the file without folder or extension, while the problems
    // above give the full path.
    EXPECT_EQ (loaded.tuning->getName(), "latin1");

    folder.deleteRecursively();
}

TEST (Tuning, ItsElementRestoresTheTextsExactly)
{
    EXPECT_EQ (Tuning().createXml(), nullptr) << "the default is left out of the state";

    // Comments, odd spacing and line ends come back as they were.
    const juce::String scale = "! comment \r\n  odd  description  \r\n1\n\t3/1 tritave\n";
    const auto tuning = load (scale, mapA432);
    const auto element = tuning.createXml();
    ASSERT_NE (element, nullptr);

    // Goes through text and a parser instead of handing the element straight back, since carriage
    // returns and tabs are lost on that way unless they are escaped.
    const auto text = element->toString();
    const auto reparsed = juce::parseXML (text);
    ASSERT_NE (reparsed, nullptr);

    const auto restored = Tuning::fromXml (*reparsed);
    ASSERT_TRUE (restored.tuning.has_value()) << restored.problem;
    EXPECT_EQ (restored.tuning->getScaleText(), scale);
    EXPECT_EQ (restored.tuning->getMappingText(), juce::String (mapA432));
    EXPECT_EQ (restored.tuning->getName(), "scale / map");

    // The same texts must give the same pitches to the last bit, so no tolerance is used.
    for (int key = 0; key < KeyTuning::numKeys; ++key)
        EXPECT_EQ (restored.tuning->getKeys().noteOf (key), tuning.getKeys().noteOf (key)) << key;
}
