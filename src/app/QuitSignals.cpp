/*
 * Carries termination signals from an asynchronous handler to a callback on the message loop,
 * through a non-blocking pipe. The constructor opens the pipe and registers its read end before
 * installing the handlers, so a forwarded byte has a listener. The callback runs at most once. The
 * write end is a file-wide atomic, because a signal handler gets no object pointer.
 */
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int handledSignals[] { SIGINT, SIGTERM, SIGHUP };

// The pipe's write end, for the handler; -1 when no one listens.
std::atomic<int> writeEnd { -1 };

extern "C" void forwardSignal (int signalNumber)
{
    // The write may change errno, which the interrupted code might be about to read.
    const auto savedErrno = errno;
    const auto byte = (unsigned char) signalNumber;

    if (const auto fd = writeEnd.load(); fd >= 0)
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1); // a full pipe already holds a request

    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void (int)> callback)
    : onSignal (std::move (callback))
{
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { receive(); });

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const auto s : handledSignals)
        ::sigaction (s, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    // Handlers go first, so a later signal doesn't start one on a closing pipe.
    restoreDefaultActions();
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (writeEnd.exchange (-1));
    ::close (readEnd);
}

void QuitSignals::restoreDefaultActions()
{
    for (const auto s : handledSignals)
        ::signal (s, SIG_DFL);
}

void QuitSignals::receive()
{
    unsigned char byte = 0;
    int last = 0;

    // Drains the pipe until the non-blocking read fails; of several queued signals the last is
    // reported.
    while (::read (readEnd, &byte, 1) == 1)
        last = byte;

    if (last == 0 || received)
        return;

    received = true;
    restoreDefaultActions();

    if (onSignal != nullptr)
        onSignal (last);
}
