/*
 * Works out the note of every MIDI key from two texts, a scale and a keyboard map, where an empty
 * text stands for the default. Changing a scale or map, loading a file and restoring a saved state
 * all end in build, which reads both texts again and makes a new tuning. The changing methods pass
 * on the half they keep and leave their own object alone, so a refused file costs nothing. Saved
 * states hold the texts, not the computed notes.
 */
#include "tuning/Tuning.h"

#include <cmath>

namespace
{
constexpr int twelveToneSteps = 12;
constexpr double centsPerSemitone = 100.0;
constexpr double concertA = 440.0;
constexpr int concertAKey = 69;

// Without a keyboard map a scale starts on middle C at its equal-tempered
// pitch, 261.6256 Hz, as the Scala program itself plays a scale: degree 0 on
// key 60, which is the reference key too.
constexpr int middleCKey = 60;

// A file larger than this is no scale or keyboard mapping.
constexpr juce::int64 largestTuningFile = 1 << 20;

// Degrees 1 to 12 at 100 to 1200 cents; the last one is the octave the scale repeats at.
ScalaScale twelveToneEqual()
{
    ScalaScale scale;

    for (int step = 1; step <= twelveToneSteps; ++step)
        scale.degreeCents.push_back (step * centsPerSemitone);

    return scale;
}

int floorDivide (int a, int b) noexcept
{
    // C++ division rounds towards zero, so -1 / 12 is 0; keys below the middle note need -1, or
    // the remainder would be a negative index. For -1 and 12 the remainder is not zero and the
    // signs differ, so 1 is taken off.
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// The cents of any scale degree, the pattern repeating at the last degree.
double centsOfDegree (const ScalaScale& scale, int degree) noexcept
{
    const auto size = (int) scale.degreeCents.size();
    const auto period = scale.degreeCents.back();
    const auto repeats = floorDivide (degree, size);
    // Lies from 0 to size - 1 for negative degrees too. In twelve-tone equal, degree -1 has
    // repeats -1 and step 11: -1200 + 1100 = -100 cents. Degree 14 gives 1200 + 200 = 1400.
    const auto step = degree - repeats * size;
    // The unison is not stored, so step 1 is at index 0 and step 0 has to be handled apart.
    return repeats * period + (step == 0 ? 0.0 : scale.degreeCents[(size_t) step - 1]);
}

// The key's cents above the middle note's, or NaN for an unmapped key.
double centsOfKey (const ScalaScale& scale, const KeyboardMapping& mapping, int key) noexcept
{
    const auto offset = key - mapping.middleNote;

    // Has to come before the division by the map size. Each key is then one degree: with middle
    // note 60, key 67 plays degree 7.
    if (mapping.mapSize == 0)
        return centsOfDegree (scale, offset);

    const auto repeats = floorDivide (offset, mapping.mapSize);
    const auto degree = mapping.degrees[(size_t) (offset - repeats * mapping.mapSize)];

    if (degree == KeyboardMapping::unmappedKey)
        return KeyTuning::unmapped;

    // The pattern's span is a degree of the scale, not its own size. A map of 12 keys onto a
    // 7-note scale with octave degree 7 puts key 72 one repeat above key 60, so it sounds one
    // period higher.
    const auto octaveDegree = mapping.octaveDegree == 0 ? (int) scale.degreeCents.size() : mapping.octaveDegree;
    return repeats * centsOfDegree (scale, octaveDegree) + centsOfDegree (scale, degree);
}

juce::String fileProblem (const juce::String& name, const ScalaProblem& problem)
{
    return name + ": " + problem.describe();
}
} // namespace

// The names are stored in the tuning; the sources only label problems, so a file can be reported
// by its full path yet shown by its short name.
Tuning::Result Tuning::build (const juce::String& newScaleName, const juce::String& newScaleText,
                              const juce::String& newMappingName, const juce::String& newMappingText,
                              const juce::String& scaleSource, const juce::String& mappingSource)
{
    Result result;
    auto scale = twelveToneEqual();
    KeyboardMapping mapping;

    if (newScaleText.isNotEmpty())
    {
        auto read = ScalaReader::readScale (newScaleText);

        if (! read.scale.has_value())
        {
            result.problem = fileProblem (scaleSource, read.problem);
            return result;
        }

        scale = std::move (*read.scale);
    }

    if (newMappingText.isNotEmpty())
    {
        auto read = ScalaReader::readMapping (newMappingText);

        if (! read.mapping.has_value())
        {
            result.problem = fileProblem (mappingSource, read.problem);
            return result;
        }

        mapping = std::move (*read.mapping);
    }

    // Moves the reference key from the mapping's default of 69 to 60. Otherwise a scale that is
    // not twelve-tone would be pinned at key 69, and its degree 0 would drift away from middle C.
    if (newMappingText.isEmpty())
    {
        mapping.middleNote = middleCKey;
        mapping.referenceNote = middleCKey;
    }

    // The offset that brings the reference key onto its frequency. First and last note are not
    // applied here, so the reference key may lie outside them; only an unmapped entry in the
    // pattern fails.
    const auto referenceCents = centsOfKey (scale, mapping, mapping.referenceNote);

    if (std::isnan (referenceCents))
    {
        result.problem = fileProblem (mappingSource, { mapping.referenceNoteLine, "the reference note "
                                                            + juce::String (mapping.referenceNote)
                                                            + " falls on an unmapped key" });
        return result;
    }

    // A4 = 440 Hz gives an exact 69 here, and no map middle C's own 60, so
    // twelve-tone equal from a file plays exactly the notes the keys play untuned.
    const auto referenceNote = newMappingText.isEmpty()
                                 ? (double) middleCKey
                                 : concertAKey + twelveToneSteps * std::log2 (mapping.referenceFrequency / concertA);

    // The texts are kept as they came in, since later changes and createXml need them to build the
    // tuning again.
    Tuning tuning;
    tuning.scaleName = newScaleName;
    tuning.scaleText = newScaleText;
    tuning.mappingName = newMappingName;
    tuning.mappingText = newMappingText;

    for (int key = 0; key < KeyTuning::numKeys; ++key)
    {
        const auto inRange = key >= mapping.firstNote && key <= mapping.lastNote;
        const auto cents = inRange ? centsOfKey (scale, mapping, key) : KeyTuning::unmapped;
        // With twelve equal steps and a map that puts key 69 at 432 Hz, the reference note is
        // 68.682 and key 60 gets 68.682 + (0 - 900) / 100 = 59.682. A NaN runs through the sum and
        // unmaps the key in setNote, which also clamps notes beyond its range.
        tuning.keys.setNote (key, referenceNote + (cents - referenceCents) / centsPerSemitone);
    }

    result.tuning = std::move (tuning);
    return result;
}

// Keeps the keyboard map. An empty text goes back to the twelve-tone scale.
Tuning::Result Tuning::withScale (const juce::String& name, const juce::String& text) const
{
    return build (name, text, mappingName, mappingText, name, mappingName);
}

// Keeps the scale. An empty text removes the map, and with it the reference goes back to middle C.
Tuning::Result Tuning::withMapping (const juce::String& name, const juce::String& text) const
{
    return build (scaleName, scaleText, name, text, scaleName, name);
}

namespace
{
// The file's text, or the problem with it in `problem`.
std::optional<juce::String> readTextFile (const juce::File& file, juce::String& problem)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
    {
        problem = path + ": no such file";
        return {};
    }

    juce::MemoryBlock data;

    // Asked before loading, so that a huge file is not pulled into memory first.
    if (file.getSize() > largestTuningFile)
    {
        problem = path + ": too large to be a scale or keyboard mapping";
        return {};
    }

    if (! file.loadFileAsData (data))
    {
        problem = path + ": cannot be read";
        return {};
    }

    auto text = Tuning::decodeText (data.getData(), data.getSize());

    // An empty file has to be refused here: build takes an empty text as the default and would
    // quietly drop the current scale or map.
    if (! text.has_value())
        problem = path + ": not a text file";
    else if (text->trim().isEmpty())
        problem = path + ": the file is empty";

    // Judges by the problem alone, so `problem` has to be empty on entry; both callers pass that
    // of a new Result.
    return problem.isEmpty() ? text : std::nullopt;
}
} // namespace

Tuning::Result Tuning::withScaleFile (const juce::File& file) const
{
    Result result;
    const auto text = readTextFile (file, result.problem);
    return text.has_value() ? build (file.getFileNameWithoutExtension(), *text, mappingName, mappingText,
                                     file.getFullPathName(), mappingName)
                            : result;
}

Tuning::Result Tuning::withMappingFile (const juce::File& file) const
{
    Result result;
    const auto text = readTextFile (file, result.problem);
    return text.has_value() ? build (scaleName, scaleText, file.getFileNameWithoutExtension(), *text,
                                     scaleName, file.getFullPathName())
                            : result;
}

juce::String Tuning::getName() const
{
    const auto scale = scaleText.isEmpty() ? juce::String (defaultName) : scaleName;
    return mappingText.isEmpty() ? scale : scale + " / " + mappingName;
}

std::unique_ptr<juce::XmlElement> Tuning::createXml() const
{
    // StateCodec::write skips null elements, so a default tuning can leave no trace in the state
    // block.
    if (isDefault())
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (elementTag);

    // Attributes, not text: their line ends are escaped, so a file's CR LF
    // comes back as it was rather than as the XML reader's LF.
    if (scaleText.isNotEmpty())
    {
        auto* scale = element->createNewChildElement ("SCALE");
        scale->setAttribute ("name", scaleName);
        scale->setAttribute ("text", scaleText);
    }

    if (mappingText.isNotEmpty())
    {
        auto* mapping = element->createNewChildElement ("KEYBOARD_MAP");
        mapping->setAttribute ("name", mappingName);
        mapping->setAttribute ("text", mappingText);
    }

    return element;
}

// A missing child gives empty strings, which build takes as the default for that half. Saved texts
// pass the same checks as files, so a damaged state yields a problem instead of a tuning.
Tuning::Result Tuning::fromXml (const juce::XmlElement& element)
{
    const auto* scale = element.getChildByName ("SCALE");
    const auto* mapping = element.getChildByName ("KEYBOARD_MAP");

    return build (scale != nullptr ? scale->getStringAttribute ("name") : juce::String(),
                  scale != nullptr ? scale->getStringAttribute ("text") : juce::String(),
                  mapping != nullptr ? mapping->getStringAttribute ("name") : juce::String(),
                  mapping != nullptr ? mapping->getStringAttribute ("text") : juce::String(),
                  "the saved scale", "the saved keyboard map");
}

std::optional<juce::String> Tuning::decodeText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    // Text in the encodings read here has no zero bytes; binary files mostly do, and so does plain
    // English text in UTF-16.
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == 0)
            return {};

    if (juce::CharPointer_UTF8::isValidString (bytes, (int) size))
    {
        constexpr size_t byteOrderMarkSize = 3;
        // The size is tested first, because the mark check reads three bytes.
        const auto hasMark = size >= byteOrderMarkSize && juce::CharPointer_UTF8::isByteOrderMark (bytes);
        // Left in, the mark would become the first character of the text and hide a leading '!'
        // from the comment check.
        const auto skip = hasMark ? byteOrderMarkSize : 0;
        return juce::String::fromUTF8 (bytes + skip, (int) (size - skip));
    }

    juce::String text;
    // Characters from 80 to FF hex take two bytes each in UTF-8, so this is the most the text can
    // need.
    text.preallocateBytes (size * 2);

    // Bytes that are not UTF-8 are read as Latin-1, where each byte is its own code point: E9 hex
    // becomes é. The cast to unsigned char comes first because char may be signed, and E9 would
    // then turn negative.
    for (size_t i = 0; i < size; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) bytes[i]);

    return text;
}
