#pragma once

#include <juce_core/juce_core.h>

// While an instance lives, SIGINT, SIGTERM and SIGHUP delete one file (a render
// in progress) before the process ends by the signal as it would have anyway.
// The handler makes only async-signal-safe calls; the path is copied in
// beforehand. One instance at a time.
class RemoveOnInterrupt
{
public:
    explicit RemoveOnInterrupt (const juce::File& fileToRemove);
    ~RemoveOnInterrupt();

    RemoveOnInterrupt (const RemoveOnInterrupt&) = delete;
    RemoveOnInterrupt& operator= (const RemoveOnInterrupt&) = delete;
};
