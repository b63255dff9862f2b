/*
 * Turns play head reports into a tempo and song position for a block, and stores where that block
 * ends so that a following one without a report can start there.
 */
#include "host/HostTransport.h"

#include <cmath>

namespace
{
constexpr double secondsPerMinute = 60.0;
}

void HostTransport::prepare (double newSampleRate) noexcept
{
    // A rate of zero or less keeps the previous one, so read never divides by zero.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : sampleRate;
    reset();
}

SongPosition HostTransport::read (juce::AudioPlayHead* playHead, int numSamples, double tempoWithoutHost) noexcept
{
    const auto report = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    auto quarterNotes = nextQuarterNotes;

    // With no play head, this makes the check on reported below return a stopped song.
    if (playHead == nullptr)
        reset();

    if (report.hasValue())
    {
        reported = true;

        const auto bpm = report->getBpm();
        hostTempoBpm = bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0
                           ? juce::jlimit (lowestTempoBpm, highestTempoBpm, *bpm)
                           : 0.0;

        const auto ppq = report->getPpqPosition();
        playing = report->getIsPlaying() && ppq.hasValue() && std::isfinite (*ppq);
        quarterNotes = playing ? *ppq : 0.0;
    }

    if (! reported)
        return { tempoWithoutHost, false, 0.0 };

    const auto tempo = hostTempoBpm > 0.0 ? hostTempoBpm : tempoWithoutHost;
    // At 120 bpm and 48000 Hz, 480 samples add 480 * 120 / (60 * 48000) = 0.02 quarter notes.
    nextQuarterNotes = quarterNotes + (double) numSamples * tempo / (secondsPerMinute * sampleRate);
    return { tempo, playing, quarterNotes };
}
