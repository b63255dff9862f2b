/*
 * Turns the text of a scale or keyboard-map file into either a complete value or a problem that
 * names a line. Both readers first reduce the text to its value lines, then go through these by
 * position, as the formats have no keywords. The small helpers cut a line down to its first word
 * and that word's numeric start, and return an empty optional when the digits make no number.
 * Whoever meets a fault fills the result's problem and returns at once, leaving the scale or
 * mapping empty, so a half-read file never gets out.
 */
#include "tuning/ScalaReader.h"

#include <cmath>

namespace
{
// The lines that carry values, with their line numbers: comments and blank
// lines are left out, but for a scale's description, which may be blank. A
// newline at the very end starts no new line.
struct Line
{
    // Counted from 1 in the text as given, comments included, so that a problem points at the line
    // an editor shows.
    int number;
    juce::String text;
};

std::vector<Line> valueLines (const juce::String& text, bool firstMayBeBlank)
{
    auto raw = juce::StringArray::fromLines (text);

    // Splitting "a\n" yields "a" and an empty string. Left in, that tail would pass for a blank
    // description in a scale file that holds nothing but comments.
    if (text.endsWithChar ('\n') || text.endsWithChar ('\r'))
        raw.remove (raw.size() - 1);

    std::vector<Line> lines;

    for (int i = 0; i < raw.size(); ++i)
    {
        if (raw[i].startsWithChar ('!'))
            continue;

        // Only the first line kept may be blank, even after comments; once it is stored, blank
        // lines are skipped again. The line goes in untrimmed.
        if (raw[i].trim().isNotEmpty() || (firstMayBeBlank && lines.empty()))
            lines.push_back ({ i + 1, raw[i] });
    }

    return lines;
}

// The first word of a line: the value; whatever follows it is commentary.
juce::String firstWord (const juce::String& text)
{
    // Cutting at a space and then at a tab ends the word at whichever comes first: "  3/2\tfifth"
    // gives "3/2".
    return text.trimStart().upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
}

// The number a word starts with: "3/2!" and "701.955c" read as their numbers.
juce::String numberAtStart (const juce::String& word)
{
    // Stops at the first other character, so "440Hz" gives 440 and "1e3" gives 1. A word such as
    // "x" gives an empty string, which digitsValue refuses.
    return word.initialSectionContainingOnly ("0123456789+-./");
}

juce::String quoted (const juce::String& text)
{
    // Keeps a problem short however long the offending word is.
    constexpr int longestQuote = 40;
    return "\"" + (text.length() > longestQuote ? text.substring (0, longestQuote) + "..." : text) + "\"";
}

bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

// Digits only, as a double so that long numerators and denominators stay readable.
std::optional<double> digitsValue (const juce::String& digits)
{
    // No digits is a failure, not zero: this is what refuses "3/" and a lone "-".
    if (digits.isEmpty())
        return {};

    double value = 0.0;

    for (auto c : digits)
    {
        if (! isDigit (c))
            return {};

        // Past 2^53 the lowest digits are rounded away, which a pitch does not notice. A number
        // too long for a double ends as infinity and is refused below.
        value = value * 10.0 + (double) (c - '0');
    }

    if (! std::isfinite (value))
        return {};

    return value;
}

// A whole number within lo to hi, or the problem with it.
std::optional<int> readWholeNumber (const Line& line, const char* what, int lo, int hi, ScalaProblem& problem)
{
    const auto word = firstWord (line.text);
    const auto number = numberAtStart (word);
    // Only a minus is taken off here. A plus, a point or a slash stays in the digits, so "+5" and
    // "12.5" are refused, while "12x" reads as 12.
    const auto negative = number.startsWithChar ('-');
    const auto value = digitsValue (negative ? number.substring (1) : number);

    if (! value.has_value())
    {
        problem = { line.number, juce::String (what) + " should be a whole number, not " + quoted (word) };
        return {};
    }

    const auto signedValue = negative ? -*value : *value;

    // Compared as a double, before the cast: converting a value that does not fit an int is
    // undefined, and the text can hold any number of digits.
    if (signedValue < lo || signedValue > hi)
    {
        problem = { line.number, juce::String (what) + " should be from " + juce::String (lo) + " to "
                                     + juce::String (hi) + ", not " + word };
        return {};
    }

    return static_cast<int> (signedValue);
}

// A decimal number such as 100.0, -5., .5 or 440: an optional sign, digits
// and at most one point, with at least one digit.
std::optional<double> decimalValue (const juce::String& word)
{
    auto text = word;
    auto sign = 1.0;

    if (text.startsWithChar ('-') || text.startsWithChar ('+'))
    {
        // One sign is removed; a second one stays in the digits and is refused, as in "--5".
        sign = text.startsWithChar ('-') ? -1.0 : 1.0;
        text = text.substring (1);
    }

    const auto point = text.indexOfChar ('.');
    const auto whole = point < 0 ? text : text.substring (0, point);
    // Split at the first point, so a second point lands in the fraction and fails there as a
    // non-digit.
    const auto fraction = point < 0 ? juce::String() : text.substring (point + 1);

    if (whole.isEmpty() && fraction.isEmpty())
        return {};

    const auto wholeValue = whole.isEmpty() ? std::optional<double> (0.0) : digitsValue (whole);
    const auto fractionValue = fraction.isEmpty() ? std::optional<double> (0.0) : digitsValue (fraction);

    if (! wholeValue.has_value() || ! fractionValue.has_value())
        return {};

    // The fraction is read as a whole number and scaled by its length: "701.955" is 701 + 955 /
    // 10^3. Zeros after the point count in the length, so ".05" is 5 / 10^2.
    const auto value = *wholeValue + (fraction.isEmpty() ? 0.0 : *fractionValue / std::pow (10.0, fraction.length()));

    if (! std::isfinite (value))
        return {};

    return sign * value;
}

// One pitch line: cents when it holds a point, else a ratio a/b or a whole number.
std::optional<double> readPitch (const Line& line, ScalaProblem& problem)
{
    const auto word = firstWord (line.text);
    const auto number = numberAtStart (word);
    double cents = 0.0;

    // The point alone decides the kind: "2" is the ratio 2/1, 1200 cents, but "2." is two cents.
    // Cents may be zero or negative.
    if (number.containsChar ('.'))
    {
        const auto value = decimalValue (number);

        if (! value.has_value())
        {
            problem = { line.number, "cannot read " + quoted (word) + " as cents" };
            return {};
        }

        cents = *value;
    }
    else
    {
        const auto slash = number.indexOfChar ('/');
        const auto numerator = digitsValue (slash < 0 ? number : number.substring (0, slash));
        const auto denominator = slash < 0 ? std::optional<double> (1.0) : digitsValue (number.substring (slash + 1));

        // Comes before the general check because the minus has already made digitsValue fail; the
        // other way round, the reader would get the vaguer message.
        if (number.startsWithChar ('-'))
        {
            problem = { line.number, "the ratio " + quoted (word) + " is negative; a ratio must be above zero" };
            return {};
        }

        if (! numerator.has_value() || ! denominator.has_value())
        {
            problem = { line.number, "cannot read " + quoted (word) + " as a ratio (such as 3/2) or as cents (such as 701.955)" };
            return {};
        }

        // The logarithm of zero is minus infinity, so zeros have to be stopped before the next
        // step.
        if (*numerator == 0.0 || *denominator == 0.0)
        {
            problem = { line.number, "the ratio " + quoted (word) + " has a zero in it; a ratio must be above zero" };
            return {};
        }

        // For 3/2 this is 1200 * (1.58496 - 1) = 701.955 cents.
        cents = 1200.0 * (std::log2 (*numerator) - std::log2 (*denominator));
    }

    // Written as a negated comparison so that a NaN would be refused as well.
    if (! (std::abs (cents) <= ScalaReader::maxDegreeCents))
    {
        problem = { line.number, quoted (word) + " is too far from the unison to be a pitch" };
        return {};
    }

    return cents;
}
} // namespace

// Expects the description, the number of notes, then one pitch a line. Lines after the last
// counted pitch are ignored.
ScalaReader::Scale ScalaReader::readScale (const juce::String& text)
{
    Scale result;
    const auto lines = valueLines (text, true);

    if (lines.empty())
    {
        result.problem = { 0, "no description line: the file is empty or all comments" };
        return result;
    }

    ScalaScale scale;
    scale.description = lines[0].text.trim();

    if (lines.size() < 2)
    {
        result.problem = { lines[0].number + 1, "the number of notes is missing after the description" };
        return result;
    }

    // At least one note is required, so the scale has a last degree to repeat at; the check on
    // back() below and Tuning's period both rely on that.
    const auto count = readWholeNumber (lines[1], "the number of notes", 1, maxDegrees, result.problem);

    if (! count.has_value())
        return result;

    for (auto i = 0; i < *count; ++i)
    {
        // Past the description and the count: pitch i stands at value line i + 2.
        const auto index = (size_t) i + 2;

        if (index >= lines.size())
        {
            result.problem = { lines.back().number + 1, "the file ends after " + juce::String (i) + " of "
                                                           + juce::String (*count) + " pitches" };
            return result;
        }

        const auto cents = readPitch (lines[index], result.problem);

        if (! cents.has_value())
            return result;

        scale.degreeCents.push_back (*cents);
    }

    // The last degree is where the scale repeats: it has to lie above the unison.
    if (! (scale.degreeCents.back() > 0.0))
    {
        result.problem = { lines[(size_t) *count + 1].number,
                           "the last pitch is the interval the scale repeats at, and must be above the unison" };
        return result;
    }

    // Handed over only now, so that a result holds a scale only if the whole file was read.
    result.scale = std::move (scale);
    return result;
}

ScalaReader::Mapping ScalaReader::readMapping (const juce::String& text)
{
    Mapping result;
    const auto lines = valueLines (text, false);
    KeyboardMapping mapping;

    // In the order of the file's lines, so the number of value lines found is also the index of
    // the first missing field: with four lines, "the reference note".
    static constexpr const char* fieldNames[] = { "the map size", "the first note", "the last note", "the middle note",
                                                  "the reference note", "the reference frequency",
                                                  "the formal octave degree" };
    constexpr int numFields = 7;

    if (lines.size() < (size_t) numFields)
    {
        const auto lastLine = lines.empty() ? 0 : lines.back().number;
        result.problem = { lastLine + 1, juce::String (fieldNames[lines.size()]) + " is missing" };
        return result;
    }

    // A reference into the result: the early returns below carry the problem out with them.
    auto& problem = result.problem;
    const auto size = readWholeNumber (lines[0], fieldNames[0], 0, maxDegrees, problem);
    if (! size.has_value()) return result;
    const auto first = readWholeNumber (lines[1], fieldNames[1], 0, 127, problem);
    if (! first.has_value()) return result;
    const auto last = readWholeNumber (lines[2], fieldNames[2], 0, 127, problem);
    if (! last.has_value()) return result;
    const auto middle = readWholeNumber (lines[3], fieldNames[3], 0, 127, problem);
    if (! middle.has_value()) return result;
    const auto reference = readWholeNumber (lines[4], fieldNames[4], 0, 127, problem);
    if (! reference.has_value()) return result;

    const auto frequencyWord = firstWord (lines[5].text);
    const auto frequency = decimalValue (numberAtStart (frequencyWord));

    // The emptiness test has to come first, as the other two read the value.
    if (! frequency.has_value() || *frequency < lowestReferenceHz || *frequency > highestReferenceHz)
    {
        problem = { lines[5].number, "the reference frequency should be from " + juce::String (lowestReferenceHz) + " to "
                                         + juce::String (highestReferenceHz) + " Hz, not " + quoted (frequencyWord) };
        return result;
    }

    const auto octave = readWholeNumber (lines[6], fieldNames[6], 0, maxDegrees, problem);
    if (! octave.has_value()) return result;

    // Equal notes are allowed and leave a single key mapped.
    if (*first > *last)
    {
        problem = { lines[2].number, "the last note (" + juce::String (*last) + ") is below the first note ("
                                         + juce::String (*first) + ")" };
        return result;
    }

    // Entries the file leaves out are unmapped keys.
    for (auto i = 0; i < *size; ++i)
    {
        // Entries follow the seven fields, and entry i belongs to the key i places above the
        // middle note. Lines beyond the map size are never looked at.
        const auto index = (size_t) (numFields + i);

        if (index >= lines.size())
        {
            mapping.degrees.push_back (KeyboardMapping::unmappedKey);
            continue;
        }

        const auto word = firstWord (lines[index].text);

        if (word.equalsIgnoreCase ("x"))
        {
            mapping.degrees.push_back (KeyboardMapping::unmappedKey);
            continue;
        }

        // The lower limit of 0 keeps a file from producing unmappedKey, which is -1, by number. A
        // degree above the scale's size is accepted, since the scale is not known here and Tuning
        // repeats it as far as needed.
        const auto degree = readWholeNumber (lines[index], "a mapping entry (a scale degree, or x)", 0, maxDegrees, problem);
        if (! degree.has_value()) return result;
        mapping.degrees.push_back (*degree);
    }

    // By now degrees holds exactly this many entries, which Tuning relies on when it indexes them.
    mapping.mapSize = *size;
    mapping.firstNote = *first;
    mapping.lastNote = *last;
    mapping.middleNote = *middle;
    mapping.referenceNote = *reference;
    mapping.referenceFrequency = *frequency;
    mapping.octaveDegree = *octave;
    // Kept because only Tuning::build finds out that the reference key is unmapped, and by then
    // the lines are gone.
    mapping.referenceNoteLine = lines[4].number;
    result.mapping = std::move (mapping);
    return result;
}
