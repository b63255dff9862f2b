#include "host/HostTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// What a host's play head says is used only when it makes sense: a tempo
// that is no positive number gives way to the tempo without a host, and a
// position that is no number is no position.
TEST (HostTransport, TakesOnlyTheSenseInAReport)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr double withoutHost = 97.0;

    struct Case
    {
        const char* name;
        double bpm, ppq;
        bool playing;
        double expectedBpm;
        bool expectedPlaying;
    };

    const Case cases[] {
        { "a sound report", 128.0, 3.5, true, 128.0, true },
        { "no tempo at all", nan, 3.5, true, withoutHost, true },
        { "a tempo of zero", 0.0, 3.5, true, withoutHost, true },
        { "a negative tempo", -120.0, 3.5, true, withoutHost, true },
        { "an infinite tempo", inf, 3.5, true, withoutHost, true },
        { "a tempo beyond the range", 5000.0, 3.5, true, HostTransport::highestTempoBpm, true },
        { "a position that is no number", 128.0, nan, true, 128.0, false },
        { "an infinite position", 128.0, -inf, true, 128.0, false },
        { "stopped", 128.0, 3.5, false, 128.0, false },
    };

    struct FixedPlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FixedPlayHead head;
        head.info.setIsPlaying (c.playing);
        head.info.setPpqPosition (c.ppq);
        if (! std::isnan (c.bpm))
            head.info.setBpm (c.bpm);

        HostTransport transport;
        transport.prepare (48000.0);
        const auto song = transport.read (&head, 512, withoutHost);
        EXPECT_EQ (song.tempoBpm, c.expectedBpm);
        EXPECT_EQ (song.playing, c.expectedPlaying);
        if (c.expectedPlaying)
            EXPECT_EQ (song.quarterNotes, c.ppq);
    }
}
