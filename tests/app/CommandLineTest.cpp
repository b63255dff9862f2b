/*
 * Runs a table of argument lists through CommandLine::answer with a fixed version string, checking
 * which let the app start and which end with a text and exit code.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST (CommandLine, AnswersHelpAndVersionAndRefusesTheRest)
{
    struct Case
    {
        juce::StringArray arguments;
        bool startsTheApp;
        int exitCode;
        // Matched as a prefix, so wording after it is unchecked; unread, like exitCode, when the
        // app starts.
        const char* textStart;
    };

    // An unknown option overrides --version, giving exit code 2 instead of 0.
    const Case cases[] {
        { {}, true, 0, "" },
        { { "--help" }, false, 0, "usage: tavrix" },
        { { "-h" }, false, 0, "usage: tavrix" },
        { { "--bogus", "--help" }, false, 0, "usage: tavrix" }, // help wins, as it does in most tools
        { { "--version" }, false, 0, "tavrix 1.2.3\n" },
        { { "--version", "--bogus" }, false, 2, "tavrix: unknown option --bogus" },
        { { "--bogus" }, false, 2, "tavrix: unknown option --bogus" },
        { { "song.mid" }, false, 2, "tavrix: unexpected argument song.mid" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto answer = CommandLine::answer (c.arguments, "1.2.3");
        // No answer means start the app; a mismatch ends the test, skipping later cases.
        ASSERT_EQ (! answer.has_value(), c.startsTheApp);

        if (answer)
        {
            EXPECT_EQ (answer->exitCode, c.exitCode);
            EXPECT_TRUE (answer->text.startsWith (c.textStart)) << answer->text;
        }
    }
}
