#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// A scale as a Scala .scl file gives it: the pitches of its degrees above
// the unison, in cents. The last degree is the interval the scale repeats at
// (its period, usually the octave).
struct ScalaScale
{
    juce::String description;
    std::vector<double> degreeCents; // degrees 1 to n; the unison (degree 0) is implied
};

// How the keys reach the scale's degrees, as a Scala .kbm file gives it.
struct KeyboardMapping
{
    static constexpr int unmappedKey = -1;

    int mapSize = 0;        // keys in one repetition of the pattern; 0 maps every key to the next degree
    int firstNote = 0;      // keys outside first to last are unmapped
    int lastNote = 127;
    int middleNote = 60;    // the key that plays degree 0
    int referenceNote = 69; // the key tuned to the reference frequency
    double referenceFrequency = 440.0;
    int octaveDegree = 0;   // the degree one repetition of the pattern spans; 0 means the scale's period
    std::vector<int> degrees; // mapSize entries; unmappedKey for 'x'
    int referenceNoteLine = 0; // where the reference note was read, for problems found later
};

// What is wrong with a file: the line (from 1; 0 for the file as a whole) and why.
struct ScalaProblem
{
    int line = 0;
    juce::String what;

    juce::String describe() const { return (line > 0 ? "line " + juce::String (line) + ": " : juce::String()) + what; }
};

// Reads the text of Scala scale and keyboard-mapping files. Lines starting
// with '!' are comments; text after the value on a line is ignored.
class ScalaReader
{
public:
    // Scales with more degrees than this are refused: no keyboard reaches them.
    static constexpr int maxDegrees = 4096;
    // A degree further than this from the unison is no musical interval (about 80 octaves).
    static constexpr double maxDegreeCents = 100000.0;
    static constexpr double lowestReferenceHz = 1.0;
    static constexpr double highestReferenceHz = 100000.0;

    struct Scale
    {
        std::optional<ScalaScale> scale;
        ScalaProblem problem;
    };

    struct Mapping
    {
        std::optional<KeyboardMapping> mapping;
        ScalaProblem problem;
    };

    static Scale readScale (const juce::String& text);
    static Mapping readMapping (const juce::String& text);
};
