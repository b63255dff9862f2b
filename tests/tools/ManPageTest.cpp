// The man pages document what the programs' --help says, option for option,
// and groff reads them without a warning (as lintian and man do).

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// Stdout and stderr come back as one string. A program that will not start yields a text of its
// own, which fails both callers: it holds no --help option, and it is not the empty output asked
// of groff.
juce::String outputOf (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "could not start " + command[0];

    // Read before waiting: a child that fills its pipe blocks until somebody empties it, so
    // waiting first could use up the whole minute.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return output;
}

// Every long option named in the text: --word or --two-words.
std::set<std::string> longOptions (const juce::String& text)
{
    std::set<std::string> found;
    // A man page writes a literal hyphen as \-, so the escapes are undone first and page and help
    // text compare alike.
    const auto plain = text.replace ("\\-", "-").toStdString();

    for (size_t at = plain.find ("--"); at != std::string::npos; at = plain.find ("--", at + 2))
    {
        auto end = at + 2;
        while (end < plain.size() && (std::islower ((unsigned char) plain[end]) || plain[end] == '-'))
            ++end;

        if (end > at + 2)
            found.insert (plain.substr (at, end - at));
        // The loop searches on from at + 2, which is now the end of this word. With "--rate" at 0,
        // end is 6, at becomes 4 and the search resumes at 6. A bare "--" leaves at unchanged and
        // is stepped over.
        at = end - 2;
    }

    return found;
}

// The man page's OPTIONS section, its macro lines only (the options' headings).
juce::String optionHeadings (const juce::File& page)
{
    juce::StringArray headings;
    bool inOptions = false;

    for (const auto& line : juce::StringArray::fromLines (page.loadFileAsString()))
    {
        // Each section heading sets the flag anew, so the headings after OPTIONS end the
        // collecting. The ".B" test below also takes .BR and .BI lines.
        if (line.startsWith (".SH"))
            inOptions = line == ".SH OPTIONS";
        else if (inOptions && line.startsWith (".B"))
            headings.add (line);
    }

    return headings.joinIntoString ("\n");
}
} // namespace

TEST (ManPages, DocumentEveryOptionOfTheHelpAndNoOther)
{
    struct Case { const char* page; const char* program; };

    for (const auto& c : { Case { "tavrix-render.1", TAVRIX_RENDER_PATH }, Case { "tavrix.1", TAVRIX_APP_PATH } })
    {
        SCOPED_TRACE (c.page);
        const auto page = juce::File (TAVRIX_MAN_DIR).getChildFile (c.page);
        ASSERT_TRUE (page.existsAsFile()) << page.getFullPathName();

        const auto help = outputOf ({ c.program, "--help" });
        const auto helpOptions = longOptions (help);
        // Without this, two empty sets would compare equal and a failed run would pass.
        ASSERT_TRUE (helpOptions.count ("--help") == 1) << help;
        EXPECT_EQ (longOptions (optionHeadings (page)), helpOptions);
    }
}

TEST (ManPages, GroffReadsThemWithoutAWarning)
{
    for (const auto* name : { "tavrix-render.1", "tavrix.1" })
    {
        const auto page = juce::File (TAVRIX_MAN_DIR).getChildFile (name);
        // With -z groff formats the page but prints none of it, so whatever is left in the output
        // is a complaint.
        const auto warnings = outputOf ({ "groff", "-man", "-ww", "-z", "-t", page.getFullPathName() });
        EXPECT_TRUE (warnings.isEmpty()) << name << ":\n" << warnings;
    }
}
