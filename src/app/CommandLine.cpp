#include "app/CommandLine.h"

const char* const CommandLine::usage =
    "usage: tavrix [--help] [--version]\n"
    "\n"
    "Opens the Tavrix synthesiser's window. Audio and MIDI are set up under its\n"
    "Options menu; the sound and the setup are kept in ~/.config/Tavrix.settings.\n"
    "\n"
    "  --help, -h     print this help and exit\n"
    "  --version      print the version and exit\n";

std::optional<CommandLine::Answer> CommandLine::answer (const juce::StringArray& arguments, const juce::String& version)
{
    if (arguments.isEmpty())
        return std::nullopt;

    if (arguments.contains ("--help") || arguments.contains ("-h"))
        return Answer { usage, success };

    for (const auto& argument : arguments)
    {
        if (argument != "--version")
        {
            const juce::String what = argument.startsWith ("-") ? "unknown option " : "unexpected argument ";
            return Answer { "tavrix: " + what + argument + " (see --help)\n", badArguments };
        }
    }

    return Answer { "tavrix " + version + "\n", success };
}
