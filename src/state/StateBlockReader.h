#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads the document out of a state block: the magic "VC2!", a little-endian
// text length, the XML text and a zero byte. State blocks come from files and
// hosts, so the text is checked before the framework's XML reader sees it:
// that reader recurses once per level and can be sent into endless loops.
class StateBlockReader
{
public:
    // The document, or nullptr when the bytes are not an acceptable block whose
    // root tag matches rootTag (letter case aside).
    static std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes, const juce::String& rootTag);

    // The same number with any exponent cut to four digits, which reads the same
    // but keeps the framework's number reader from overflowing.
    static juce::String withBoundedExponent (const juce::String& number);

    // "VC2!" read as a little-endian word, the framework's state block magic.
    static constexpr juce::uint32 magic = 0x21324356;
    static constexpr int headerBytes = 8;

    // Bounds on a state document, far above what any state needs; beyond them
    // the block is refused rather than risk the reader's recursion.
    static constexpr int maximumDepth = 32;
    static constexpr int maximumTags = 1024;
    static constexpr int maximumElements = 1024;
    static constexpr int maximumAttributes = 4096;
    static constexpr int maximumReferenceDigits = 8;

private:
    static bool isWellFormedUtf8 (const char* text, int length) noexcept;
    static bool isPlausibleText (const juce::String& text) noexcept;
    static bool repeatsAnAttribute (const juce::XmlElement& element);
    static bool isReadableReference (juce::CharPointer_UTF8 afterAmpersand) noexcept;
    static bool isWellFormedNumericReference (juce::CharPointer_UTF8 afterHash) noexcept;
};
