#include "state/StateBlockReader.h"

#include <cstring>

std::unique_ptr<juce::XmlElement> StateBlockReader::read (const void* data, int sizeInBytes, const juce::String& rootTag)
{
    // The framework's block: magic, little-endian length, text, zero byte.
    // A length beyond the data is tolerated; only the bytes present are read.
    if (data == nullptr || sizeInBytes <= headerBytes
        || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (declaredLength <= 0)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + headerBytes;
    const auto textLength = juce::jmin (sizeInBytes - headerBytes, declaredLength);

    // The framework's string and XML reader step over malformed UTF-8 by its
    // lead bytes alone, past the end of the text.
    if (! isWellFormedUtf8 (text, textLength))
        return nullptr;

    const auto document = juce::String::fromUTF8 (text, textLength);

    if (! isPlausibleText (document))
        return nullptr;

    auto xml = juce::parseXML (document);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootTag) || repeatsAnAttribute (*xml))
        return nullptr;

    return xml;
}

bool StateBlockReader::isWellFormedUtf8 (const char* text, int length) noexcept
{
    // The well-formed byte sequences of the Unicode Standard (section 3.9,
    // table 3-7), up to a zero byte as the framework reads them. The
    // framework's own check lets overlong forms, surrogates and code points
    // past U+10FFFF through, which its string and XML code then carry
    // inconsistently: a name holding one came back shorter with every save,
    // until the state no longer read.
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (int i = 0; i < length && bytes[i] != 0;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int continuations = 0;
        unsigned char lowest = 0x80, highest = 0xbf; // of the second byte

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            continuations = 1;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            continuations = 2;
            lowest = lead == 0xe0 ? 0xa0 : 0x80;
            highest = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            continuations = 3;
            lowest = lead == 0xf0 ? 0x90 : 0x80;
            highest = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
        {
            return false;
        }

        if (i + continuations >= length)
            return false;

        for (int k = 1; k <= continuations; ++k)
        {
            const auto b = bytes[i + k];

            if (b < (k == 1 ? lowest : 0x80) || b > (k == 1 ? highest : 0xbf))
                return false;
        }

        i += continuations + 1;
    }

    return true;
}

bool StateBlockReader::repeatsAnAttribute (const juce::XmlElement& element)
{
    // Not well-formed XML, but the framework's reader keeps both copies: the
    // checks below read the first while the parameter tree keeps the last.
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    names.sort (false);
    for (int i = 1; i < names.size(); ++i)
        if (names[i] == names[i - 1])
            return true;

    for (const auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;

    return false;
}

bool StateBlockReader::isReadableReference (juce::CharPointer_UTF8 p) noexcept
{
    // The framework's writer uses only the five named references and numeric
    // ones. The reader takes any other name up to the next ';' as an entity of
    // the document type, and failing that reads its name again as markup, so
    // a numeric reference whose ';' fell outside that name is read to the end
    // of the text and one character past it.
    for (const auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (named), (int) std::strlen (named)) == 0)
            return true;

    return *p == '#' && isWellFormedNumericReference (p + 1);
}

bool StateBlockReader::isWellFormedNumericReference (juce::CharPointer_UTF8 p) noexcept
{
    // After "&#": decimal digits, or 'x' and hex digits, then ';'.
    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;

    int digits = 0;
    for (; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : juce::CharacterFunctions::isDigit (*p); ++p)
        if (++digits > maximumReferenceDigits)
            return false;

    return digits > 0 && *p == ';';
}

bool StateBlockReader::isPlausibleText (const juce::String& text) noexcept
{
    // The XML reader and the value tree both recurse once per level, and both
    // slow down badly with thousands of distinct names; a state needs two
    // levels and a few hundred names. This walks the text once, reading the
    // characters exactly as the reader will, and gives an upper bound of the
    // nesting the reader could reach, without parsing; it also refuses the
    // constructs the reader cannot be trusted with.
    using Chars = juce::CharPointer_UTF8;

    const auto startsWith = [] (Chars p, const char* token)
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (token), (int) std::strlen (token)) == 0;
    };
    const auto skipPast = [] (Chars p, const char* token)
    {
        const auto found = p.indexOf (juce::CharPointer_ASCII (token));
        if (found < 0)
            return p.findTerminatingNull();
        return p + (found + (int) std::strlen (token));
    };

    // Bounds that hold however the reader recovers from malformed text: it
    // cannot open more elements than there are '<', and it loops for ever on
    // a processing instruction followed by text inside an element, while a
    // state has none past the declaration.
    int tags = 0;
    bool rootStarted = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '&' && ! isReadableReference (p + 1))
            return false;

        if (*p != '<')
            continue;

        if (++tags > maximumTags)
            return false;

        const auto next = p[1];

        if (next == '?' && rootStarted)
            return false;

        rootStarted = rootStarted || (next != '?' && next != '!');
    }

    // A closer look for well-formed text: the nesting it reaches.
    int depth = 0;
    int elements = 0;
    int attributes = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))        { p = skipPast (p, "-->");  continue; }
        if (startsWith (p, "<![CDATA["))   { p = skipPast (p, "]]>");  continue; }

        // A document type can define entities that expand into themselves.
        if (startsWith (p, "<!"))
            return false;

        if (startsWith (p, "<?"))
        {
            p = skipPast (p, "?>");
            continue;
        }

        if (startsWith (p, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            p = skipPast (p, ">");
            continue;
        }

        if (++depth > maximumDepth || ++elements > maximumElements)
            return false;

        // Inside the tag: quoted values may hold '>' and '/', never '<'; with
        // no '<' here every element the reader could open is counted above.
        juce::juce_wchar quote = 0, previous = 0;
        for (++p; ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '<')
                return false;

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '=')
            {
                if (++attributes > maximumAttributes)
                    return false;
            }
            else if (c == '>')
            {
                if (previous == '/')
                    depth = juce::jmax (0, depth - 1);
                ++p;
                break;
            }

            previous = c;
        }
    }

    return true;
}

juce::String StateBlockReader::withBoundedExponent (const juce::String& number)
{
    // The framework's number reader keeps the exponent in an int and
    // overflows on one of ten or more digits. Any exponent beyond four digits
    // already means infinity or zero, so four nines give the same reading.
    // Every exponent-like run is bounded, wherever the reader would stop.
    constexpr size_t maximumExponentDigits = 4;

    auto text = number.toStdString();
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    bool changed = false;

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

        auto digits = i + 1;
        if (digits < text.size() && (text[digits] == '-' || text[digits] == '+'))
            ++digits;
        while (digits < text.size() && text[digits] == '0')
            ++digits;

        auto end = digits;
        while (end < text.size() && isDigit (text[end]))
            ++end;

        if (end - digits > maximumExponentDigits)
        {
            text.replace (digits, end - digits, std::string (maximumExponentDigits, '9'));
            changed = true;
        }
    }

    return changed ? juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())) : number;
}
