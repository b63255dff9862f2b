#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The stand-alone app's command line. Playing is set up in the window, so the
// only options print the help or the version, without opening a window.
namespace CommandLine
{
enum ExitCode
{
    success = 0,
    badArguments = 2
};

struct Answer
{
    juce::String text; // for standard output on success, else for standard error
    int exitCode;
};

// What to print instead of starting the app, or nothing: start it.
std::optional<Answer> answer (const juce::StringArray& arguments, const juce::String& version);

extern const char* const usage;
} // namespace CommandLine
