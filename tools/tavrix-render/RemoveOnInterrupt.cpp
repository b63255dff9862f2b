/*
 * Keeps the file's path and the earlier signal actions in static storage, where a handler without
 * arguments of its own can reach them.
 */
#include "RemoveOnInterrupt.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr std::array<int, 3> interruptions { SIGINT, SIGTERM, SIGHUP };

char pathToRemove[PATH_MAX];
volatile std::sig_atomic_t armed = 0;
struct sigaction previous[interruptions.size()];

extern "C" void removeAndDie (int signalNumber)
{
    if (armed)
        ::unlink (pathToRemove);

    // Die of the same signal, so the shell sees an interrupted program.
    struct sigaction fallBack {};
    fallBack.sa_handler = SIG_DFL;
    sigemptyset (&fallBack.sa_mask);
    ::sigaction (signalNumber, &fallBack, nullptr);
    ::raise (signalNumber); // delivered once this handler returns
}
} // namespace

RemoveOnInterrupt::RemoveOnInterrupt (const juce::File& fileToRemove)
{
    jassert (! armed);
    const auto path = fileToRemove.getFullPathName().toStdString();
    // The last byte is never written and stays zero, so the text is always terminated.
    std::strncpy (pathToRemove, path.c_str(), sizeof (pathToRemove) - 1);
    // A path too long for the buffer leaves this at 0: the signal still ends the program, but no
    // file is deleted under a cut-off name.
    armed = path.size() < sizeof (pathToRemove);

    struct sigaction action {};
    action.sa_handler = removeAndDie;
    sigemptyset (&action.sa_mask);
    for (auto s : interruptions)
        sigaddset (&action.sa_mask, s); // one handler at a time

    for (size_t i = 0; i < interruptions.size(); ++i)
        ::sigaction (interruptions[i], &action, &previous[i]);
}

RemoveOnInterrupt::~RemoveOnInterrupt()
{
    // Handlers go back before disarming, so removeAndDie stays effective for as long as it is
    // installed.
    for (size_t i = 0; i < interruptions.size(); ++i)
        ::sigaction (interruptions[i], &previous[i], nullptr);

    armed = 0;
}
