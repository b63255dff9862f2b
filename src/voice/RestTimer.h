#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// How long the voice has been quiet since its last note, and when it may stop
// rendering silence and wait. After a note has ended and this much quiet has
// passed, the voice waits instead of rendering silence: the oscillators and the
// LFO move on in closed form, the other stages stand still. A note after a
// shorter rest sounds exactly as if the voice had never stopped; after a longer
// one the oscillators come back settled and in phase, and only the filter and
// the shelves start from where they stood.
class RestTimer
{
public:
    static constexpr double defaultSuspendAfterSeconds = 0.5;

    // Tests compare with a voice that never waits: infinity. Before prepare.
    void setSuspendAfter (double seconds) noexcept { suspendAfterSeconds = seconds; }

    void prepare (double sampleRate) noexcept
    {
        suspendAfterSamples = static_cast<juce::int64> (std::min (std::ceil (suspendAfterSeconds * sampleRate), 1.0e15));
    }

    // Quiet for long enough: the voice waits.
    bool isWaiting() const noexcept { return quietSamples >= suspendAfterSamples; }

    // A piece of quiet of at most count samples, ending where the wait begins.
    int takeQuiet (int count) noexcept
    {
        count = static_cast<int> (std::min<juce::int64> (count, suspendAfterSamples - quietSamples));
        quietSamples += count;
        return count;
    }

    // Something sounds: the next rest starts from nothing.
    void sounding() noexcept { quietSamples = 0; }

private:
    double suspendAfterSeconds = defaultSuspendAfterSeconds;
    juce::int64 suspendAfterSamples = 0;
    juce::int64 quietSamples = 0; // up to suspendAfterSamples
};
