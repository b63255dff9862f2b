#pragma once

#include <functional>

// Hands SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal or the session
// going away) to the message thread, where the application can save and quit
// as its Quit command does. The handler itself only writes the signal's
// number into a pipe the message loop watches: nothing else is safe inside a
// signal handler. After the first signal the default actions come back, so a
// second Ctrl-C ends a quit that hangs.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void (int signalNumber)> onSignal);
    ~QuitSignals();

private:
    void receive();
    void restoreDefaultActions();

    std::function<void (int)> onSignal;
    int readEnd = -1;
    bool received = false;

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;
};
