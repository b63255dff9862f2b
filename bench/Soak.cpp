// tavrix-soak: renders a long stretch of random playing and parameter motion
// offline through the processor, as fast as it goes, and reports what a long
// session would show: non-finite samples, the peak, resident memory after the
// first seconds and at the end, and the CPU cost per sample of the first and
// the last minute. It fails (exit 1) on a non-finite sample, a peak beyond the
// output clipper or memory that grew; the costs are only reported.
//
//     tavrix-soak [--minutes N] [--rate HZ] [--block N] [--seed N]

#include "dsp/OutputStage.h"
#include "host/VornAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace
{
// Band-limiting the clipped signal rings a little above the clip level.
constexpr float peakCeiling = OutputStage::clipLevel + 0.1f;

// Resident memory may wobble by a few pages as the allocator reuses memory.
constexpr double memoryGrowthToleranceKiB = 1024.0;

constexpr double warmUpSeconds = 10.0;  // every buffer touched, every table built
constexpr double secondsPerMinute = 60.0;
constexpr double meanSecondsBetweenEvents = 0.12;
constexpr double meanSecondsBetweenParameterMoves = 0.05;
constexpr double secondsBetweenStateSaves = 30.0; // as a host saving its session
constexpr double secondsBetweenPanics = 300.0;

struct Settings
{
    double minutes = 60.0;
    double rate = 48000.0;
    int block = 512;
    int seed = 1;
};

double residentKiB()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1024.0;
}

double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

bool parse (int argc, char* argv[], Settings& s)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--minutes")    s.minutes = value.getDoubleValue();
        else if (option == "--rate")  s.rate = value.getDoubleValue();
        else if (option == "--block") s.block = value.getIntValue();
        else if (option == "--seed")  s.seed = value.getIntValue();
        else return false;
    }

    return (argc % 2) == 1 && s.minutes > 0.0 && s.rate >= 8000.0 && s.rate <= 384000.0 && s.block > 0;
}

// A player who never tires: notes, legato runs, wheels, pedal, and now and
// then a hand on the panel.
class Player
{
public:
    Player (VornAudioProcessor& p, double rate, int seed) : processor (p), sampleRate (rate), random (seed) {}

    void playInto (juce::MidiBuffer& midi, juce::int64 blockStart, int blockSize)
    {
        const auto blockEnd = blockStart + blockSize;

        while (nextEvent < blockEnd)
        {
            midi.addEvent (nextMessage(), (int) juce::jmax ((juce::int64) 0, nextEvent - blockStart));
            nextEvent += samplesUntilNext (meanSecondsBetweenEvents);
        }

        while (nextMove < blockEnd)
        {
            moveAParameter();
            nextMove += samplesUntilNext (meanSecondsBetweenParameterMoves);
        }
    }

private:
    juce::MidiMessage nextMessage()
    {
        const auto roll = random.nextInt (100);

        if (roll < 40 || held.isEmpty())
        {
            const auto note = 24 + random.nextInt (72);
            held.add (note);
            return juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127)));
        }

        if (roll < 80)
        {
            const auto note = held.removeAndReturn (random.nextInt (held.size()));
            return juce::MidiMessage::noteOff (1, note, (juce::uint8) random.nextInt (128));
        }

        if (roll < 90)
            return juce::MidiMessage::pitchWheel (1, random.nextInt (16384));

        if (roll < 97)
            return juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128));

        return juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0);
    }

    void moveAParameter()
    {
        const auto& parameters = processor.getParameters();
        auto* p = parameters[random.nextInt (parameters.size())];

        // Mostly a turn of the knob, sometimes a jump anywhere.
        const auto target = random.nextInt (10) == 0 ? random.nextFloat()
                                                     : juce::jlimit (0.0f, 1.0f, p->getValue() + (random.nextFloat() - 0.5f) * 0.1f);
        p->setValueNotifyingHost (target);
    }

    juce::int64 samplesUntilNext (double meanSeconds)
    {
        // Exponential waits: clusters and gaps, as a player makes them.
        const auto u = juce::jmax (1.0e-6, (double) random.nextFloat());
        return juce::jmax ((juce::int64) 1, (juce::int64) (-std::log (u) * meanSeconds * sampleRate));
    }

    VornAudioProcessor& processor;
    double sampleRate;
    juce::Random random;
    juce::Array<int> held;
    juce::int64 nextEvent = 0, nextMove = 0;
};

struct MinuteCost
{
    double cpuSeconds = 0.0;
    juce::int64 samples = 0;

    double nanosecondsPerSample() const { return samples > 0 ? cpuSeconds * 1.0e9 / (double) samples : 0.0; }
};
} // namespace

int main (int argc, char* argv[])
{
    Settings settings;
    if (! parse (argc, argv, settings))
    {
        std::fprintf (stderr, "usage: tavrix-soak [--minutes N] [--rate HZ] [--block N] [--seed N]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework; // the parameter tree needs a message manager

    VornAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (settings.rate, settings.block);
    processor.prepareToPlay (settings.rate, settings.block);

    Player player (processor, settings.rate, settings.seed);
    juce::AudioBuffer<float> buffer (2, settings.block);
    juce::MidiBuffer midi;
    juce::MemoryBlock savedState;

    const auto total = (juce::int64) std::llround (settings.minutes * secondsPerMinute * settings.rate);
    const auto minute = (juce::int64) std::llround (secondsPerMinute * settings.rate);
    const auto warmUp = (juce::int64) std::llround (warmUpSeconds * settings.rate);
    const auto saveEvery = (juce::int64) std::llround (secondsBetweenStateSaves * settings.rate);
    const auto panicEvery = (juce::int64) std::llround (secondsBetweenPanics * settings.rate);

    juce::int64 nonFinite = 0;
    float peak = 0.0f;
    double memoryAtStart = 0.0;
    MinuteCost first, last;
    const auto lastMinuteStart = juce::jmax ((juce::int64) 0, total - minute);
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 start = 0; start < total; start += settings.block)
    {
        const auto count = (int) juce::jmin ((juce::int64) settings.block, total - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, count);
        block.clear();

        player.playInto (midi, start, count);

        if (start > 0 && start / saveEvery != (start - count) / saveEvery)
            processor.getStateInformation (savedState);

        if (start > 0 && start / panicEvery != (start - count) / panicEvery)
            processor.panic();

        const auto before = cpuSeconds();
        processor.processBlock (block, midi);
        const auto spent = cpuSeconds() - before;
        midi.clear();

        for (auto* cost : { start < minute ? &first : nullptr, start >= lastMinuteStart ? &last : nullptr })
            if (cost != nullptr)
            {
                cost->cpuSeconds += spent;
                cost->samples += count;
            }

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            for (int i = 0; i < count; ++i)
            {
                if (! std::isfinite (samples[i]))
                    ++nonFinite;
                else
                    peak = juce::jmax (peak, std::abs (samples[i]));
            }
        }

        if (start < warmUp && start + count >= warmUp)
            memoryAtStart = residentKiB();
    }

    const auto memoryAtEnd = residentKiB();
    if (memoryAtStart == 0.0)
        memoryAtStart = memoryAtEnd; // shorter than the warm-up

    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    const auto audioSeconds = (double) total / settings.rate;

    std::printf ("audio rendered      %.1f s at %.0f Hz, blocks of %d, seed %d\n", audioSeconds, settings.rate,
                 settings.block, settings.seed);
    std::printf ("wall time           %.1f s (%.1f x real time)\n", wallSeconds, audioSeconds / wallSeconds);
    std::printf ("non-finite samples  %lld\n", (long long) nonFinite);
    std::printf ("peak                %.4f (%.2f dBFS)\n", (double) peak, (double) juce::Decibels::gainToDecibels (peak));
    std::printf ("resident memory     %.0f KiB after %.0f s, %.0f KiB at the end\n", memoryAtStart, warmUpSeconds,
                 memoryAtEnd);
    std::printf ("CPU per sample      first minute %.1f ns, last minute %.1f ns\n", first.nanosecondsPerSample(),
                 last.nanosecondsPerSample());

    bool sound = true;
    if (nonFinite != 0)
    {
        std::printf ("FAIL: non-finite samples\n");
        sound = false;
    }
    if (peak > peakCeiling)
    {
        std::printf ("FAIL: peak beyond %.2f\n", (double) peakCeiling);
        sound = false;
    }
    if (memoryAtEnd - memoryAtStart > memoryGrowthToleranceKiB)
    {
        std::printf ("FAIL: resident memory grew by %.0f KiB\n", memoryAtEnd - memoryAtStart);
        sound = false;
    }

    return sound ? 0 : 1;
}
