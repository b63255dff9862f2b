#pragma once

#include "tuning/ScalaReader.h"
#include "tuning/KeyTuning.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// The tuning the player chose: a Scala scale and keyboard mapping, kept as
// the files' own texts (so a saved state restores them exactly), and the note
// each key plays under them. Without a scale the keys play twelve-tone equal
// temperament; without a mapping the scale's unison sits on middle C (key 60)
// at its equal-tempered 261.6256 Hz. A value: changing it makes a new one.
class Tuning
{
public:
    static constexpr const char* elementTag = "TUNING";
    static constexpr const char* defaultName = "12-tone equal";

    // A tuning, or why there is none: the file's name, the line and the problem.
    struct Result;

    Tuning() = default;

    // This tuning with another scale (its name and .scl text), the mapping kept.
    Result withScale (const juce::String& name, const juce::String& text) const;
    // This tuning with another keyboard mapping (its name and .kbm text), the scale kept.
    Result withMapping (const juce::String& name, const juce::String& text) const;

    // The same, read from a file; a file that is missing, not text or not
    // readable as one gives a problem that names it.
    Result withScaleFile (const juce::File&) const;
    Result withMappingFile (const juce::File&) const;

    bool isDefault() const noexcept { return scaleText.isEmpty() && mappingText.isEmpty(); }

    // What the panel shows: the scale's name, and the mapping's after it.
    juce::String getName() const;
    const juce::String& getScaleText() const noexcept { return scaleText; }
    const juce::String& getMappingText() const noexcept { return mappingText; }

    const KeyTuning& getKeys() const noexcept { return keys; }

    // The state's element: null for the default tuning, which the state leaves out.
    std::unique_ptr<juce::XmlElement> createXml() const;
    // The tuning an element describes; a problem when its texts do not read.
    static Result fromXml (const juce::XmlElement&);

    // The file's bytes as text: UTF-8 when they are, else Latin-1, as older
    // Scala files are. Nothing when they hold a zero byte (not a text file).
    static std::optional<juce::String> decodeText (const void* data, size_t size);

private:
    // The sources name the texts in problems: a file's path, or its name.
    static Result build (const juce::String& scaleName, const juce::String& scaleText,
                         const juce::String& mappingName, const juce::String& mappingText,
                         const juce::String& scaleSource, const juce::String& mappingSource);

    juce::String scaleName, scaleText, mappingName, mappingText;
    KeyTuning keys;
};

struct Tuning::Result
{
    std::optional<Tuning> tuning;
    juce::String problem;
};
