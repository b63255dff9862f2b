/*
 * Decodes a string of bytes into steps for the audio thread and a separate list of parameter
 * changes, then plays both at a new processor and reports the first block that goes wrong. The
 * whole script is decoded before playing starts, so both lists stay fixed while the two threads
 * run. Steps run in order on the calling thread: MIDI events gather in one buffer until the next
 * process step hands them over and clears it. Prepare and release steps set the state that later
 * process steps meet.
 */
#include "support/ProcessorAbuse.h"

#include "host/VornAudioProcessor.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
constexpr double rates[] { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0,
                           88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
// At 4096 the longest block readBlockSize can ask for is 3 * 4096 + 7 = 12295 samples, within the
// 16448 of longestBlock. A larger value must keep that true, as run lays each block over a buffer
// of that length.
constexpr int largestPreparedBlock = 4096;
constexpr int eventPositionStep = 8; // a position byte reaches past most blocks

// Past the end it gives zeros, so a script cut off in the middle of a step still decodes to a
// complete one. It does not own the bytes.
class Cursor
{
public:
    Cursor (const std::uint8_t* bytes, size_t count) : data (bytes), remaining (count) {}

    bool empty() const noexcept { return remaining == 0; }

    int byte() noexcept
    {
        if (remaining == 0)
            return 0;

        --remaining;
        return *data++;
    }

    int word() noexcept { return byte() << 8 | byte(); }

private:
    const std::uint8_t* data;
    size_t remaining;
};

struct ParameterChange
{
    int index;
    float normalised;
};

enum class Action { midi, process, prepare, release };

struct Step
{
    Action action;
    juce::MidiMessage message {};
    int position = 0;  // of a MIDI event in the next block
    int samples = 0;   // of a block, or the block size to prepare for
    double rate = 0.0; // to prepare for
};

juce::MidiMessage readMessage (Cursor& in)
{
    const auto channel = in.byte() % 16 + 1;
    // Bytes below 64 give key 0, 64 to 127 give key 127, and the rest spread over all keys: 200
    // gives 200 % 128 = 72.
    const auto note = [&in]
    {
        const auto b = in.byte();
        return b < 64 ? 0 : b < 128 ? 127 : b % 128;
    };

    switch (in.byte() % 10)
    {
        case 0:
        {
            // Any status byte at all, with whatever follows it, even data bytes
            // with the top bit set.
            const juce::uint8 raw[] { (juce::uint8) (in.byte() | 0x80), (juce::uint8) in.byte(), (juce::uint8) in.byte() };
            // Sysex and 0xff have no length fixed by the status byte, so they take all three
            // bytes.
            const auto length = raw[0] == 0xf0 || raw[0] == 0xff ? 3 : juce::MidiMessage::getMessageLengthFromFirstByte (raw[0]);
            return juce::MidiMessage (raw, length);
        }
        case 1:
        {
            // A length byte is at most 255, so the body fits. Masking to seven bits keeps status
            // bytes out of the sysex.
            juce::uint8 body[256];
            const auto length = in.byte();
            for (int i = 0; i < length; ++i)
                body[i] = (juce::uint8) (in.byte() & 0x7f);
            return juce::MidiMessage::createSysExMessage (body, length);
        }
        case 2:  return juce::MidiMessage::noteOn (channel, note(), (juce::uint8) (in.byte() % 128)); // velocity 0 included
        case 3:  return juce::MidiMessage::noteOff (channel, note(), (juce::uint8) (in.byte() % 128));
        case 4:
        {
            const int extremes[] { 0, 16383, 8192, 1 };
            const auto b = in.byte();
            return juce::MidiMessage::pitchWheel (channel, b < 128 ? extremes[b % 4] : in.word() % 16384);
        }
        case 5:  return juce::MidiMessage::controllerEvent (channel, in.byte() % 128, in.byte() % 128);
        case 6:  return juce::MidiMessage::allNotesOff (channel);
        case 7:  return juce::MidiMessage::controllerEvent (channel, 121, 0); // reset all controllers
        case 8:  return juce::MidiMessage::allSoundOff (channel);
        default: return juce::MidiMessage::channelPressureChange (channel, in.byte() % 128);
    }
}

// With 512 prepared, case 3 gives 513 to 768 samples and case 4 gives 1543.
int readBlockSize (Cursor& in, int prepared)
{
    switch (in.byte() % 8)
    {
        case 0:  return 0;
        case 1:  return 1;
        case 2:  return in.byte() | 1;
        case 3:  return prepared + 1 + in.byte();
        case 4:  return 3 * prepared + 7;
        case 5:  return in.word() % 2048;
        default: return prepared;
    }
}

// Parameter changes keep their own order but lose their place among the steps. numParameters must
// not be zero, as it is a divisor.
void readScript (Cursor& in, int numParameters, std::vector<Step>& steps, std::vector<ParameterChange>& changes)
{
    // Tracks the size run will have prepared by this point, so it must start at the same 512 as
    // blockSize there.
    int prepared = 512;

    while (! in.empty())
    {
        switch (in.byte() % 10)
        {
            case 0: case 1: case 2:
            {
                Step step { Action::midi };
                step.position = in.byte() * eventPositionStep;
                step.message = readMessage (in);
                steps.push_back (step);

                // Storms: the same controller many times in one block.
                if (step.message.isController() && in.byte() < 32)
                    for (int i = in.byte(); --i >= 0;)
                        steps.push_back (step);
                break;
            }
            case 3: case 4:
            {
                const auto index = in.byte() % numParameters;
                const auto b = in.byte();
                changes.push_back ({ index, b == 0 ? 0.0f : b == 1 ? 1.0f : (float) in.word() / 65535.0f });
                break;
            }
            case 5:
            {
                Step step { Action::prepare };
                step.rate = rates[(size_t) in.byte() % std::size (rates)];
                step.samples = in.byte() == 0 ? 0 : in.word() % largestPreparedBlock + 1;
                // After a prepare for 0 samples, the sizes derived from this still count from 1,
                // so the default case gives one sample.
                prepared = juce::jmax (1, step.samples);
                steps.push_back (step);
                break;
            }
            case 6:
                steps.push_back ({ Action::release });
                break;
            default:
            {
                Step step { Action::process };
                step.samples = readBlockSize (in, prepared);
                steps.push_back (step);
                break;
            }
        }
    }

    // A closing block makes even an empty script render something, and delivers MIDI events that
    // no process step followed.
    Step last { Action::process };
    last.samples = prepared;
    steps.push_back (last);
}

juce::String checkBlock (const juce::AudioBuffer<float>& buffer, int numSamples, float& peak)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            // This test comes first because comparisons with NaN are false: a NaN would leave the
            // peak as it was and go unnoticed.
            if (! std::isfinite (samples[i]))
                return "a non-finite sample";

            peak = juce::jmax (peak, std::abs (samples[i]));
        }
    }

    if (peak > ProcessorAbuse::outputCeiling)
        return "a sample beyond the clipper's ceiling: " + juce::String (peak);

    return {};
}
} // namespace

ProcessorAbuse::Report ProcessorAbuse::run (const std::uint8_t* script, size_t size)
{
    Report report;
    VornAudioProcessor processor;
    // The pointers belong to the processor, so the automation thread must be joined before the
    // processor goes out of scope.
    const auto parameters = processor.getParameters();

    Cursor in (script, size);

    // The first byte picks the output: mono or stereo.
    if (in.byte() % 2 == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        processor.setBusesLayout (layout);
    }

    std::vector<Step> steps;
    std::vector<ParameterChange> changes;
    readScript (in, parameters.size(), steps, changes);

    juce::AudioBuffer<float> buffer (2, longestBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (65536);

    // Automation from another thread, at moments of the scheduler's choosing.
    std::thread automation ([&changes, &parameters]
    {
        for (const auto& change : changes)
        {
            parameters[change.index]->setValueNotifyingHost (change.normalised);
            std::this_thread::yield();
        }
    });

    // After a release, rate and blockSize keep their last values, and the next process step
    // prepares with them again.
    bool prepared = false;
    double rate = 48000.0;
    int blockSize = 512;

    for (const auto& step : steps)
    {
        switch (step.action)
        {
            case Action::midi:
                midi.addEvent (step.message, step.position);
                break;

            case Action::prepare:
                rate = step.rate;
                blockSize = step.samples;
                // prepareToPlay does not store these itself; setting them first lets the
                // processor's getSampleRate and getBlockSize answer with the new values during the
                // call.
                processor.setRateAndBufferSizeDetails (rate, blockSize);
                processor.prepareToPlay (rate, blockSize);
                prepared = true;
                break;

            case Action::release:
                processor.releaseResources();
                prepared = false;
                break;

            case Action::process:
            {
                // A host prepares before it plays again.
                if (! prepared)
                {
                    processor.setRateAndBufferSizeDetails (rate, blockSize);
                    processor.prepareToPlay (rate, blockSize);
                    prepared = true;
                }

                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, step.samples);
                block.clear();

                // The inner scope holds the call alone, so the strings built for the report below
                // are not counted.
                long allocations = 0;
                {
                    AllocationCounter counter;
                    processor.processBlock (block, midi);
                    allocations = counter.count();
                }

                // Events go out once: those placed beyond the end of this block are dropped, not
                // carried into the next.
                midi.clear();
                ++report.blocks;
                report.samples += step.samples;

                if (allocations != 0)
                    report.problem = juce::String (allocations) + " allocations on the audio thread";
                else
                    report.problem = checkBlock (block, step.samples, report.peak);

                if (report.problem.isNotEmpty())
                {
                    report.problem << " in block " << report.blocks << " (" << step.samples << " samples at "
                                   << rate << " Hz, prepared for " << blockSize << ")";
                    // Destroying a thread that is still joinable ends the program, so the early
                    // return joins too.
                    automation.join();
                    return report;
                }
                break;
            }
        }
    }

    automation.join();
    return report;
}

juce::MemoryBlock ProcessorAbuse::randomScript (juce::int64 seed, size_t size)
{
    juce::Random random (seed);
    juce::MemoryBlock script (size);

    for (size_t i = 0; i < size; ++i)
        script[i] = (char) random.nextInt (256);

    return script;
}
