/*
 * Drives the complete processor offline, block by block, and measures what comes out. Parameter
 * changes go straight to the parameter tree, while MIDI waits in a queue that the next processed
 * block consumes, so a test sets values, sends notes and then renders before it looks at audio or
 * voice. The free functions reduce the rendered samples to a frequency, an RMS level or a peak.
 */
#pragma once

#include "host/VornAudioProcessor.h"
#include "voice/VornVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The whole synthesiser as a host drives it: parameters and MIDI in, audio out.
class VoiceRig
{
public:
    explicit VoiceRig (double rate = 48000.0, int block = 32)
        : sampleRate (rate), blockSize (block)
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // An unknown id fails the test but returns from this function alone, so the calling test runs
    // on.
    void set (const char* id, float plainValue)
    {
        auto* param = processor.getParameterTree().getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        // The setter takes a normalised value, so the plain one is mapped to 0 to 1 through the
        // parameter's own range first.
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    // Queued for the start of the next render.
    void send (const juce::MidiMessage& message) { pending.addEvent (message, 0); }
    void noteOn (int note, int velocity = 100) { send (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity)); }
    void noteOff (int note) { send (juce::MidiMessage::noteOff (1, note)); }

    // Renders whole blocks covering at least the given time; returns channel 0.
    std::vector<float> render (double seconds)
    {
        return renderSamples (static_cast<int> (std::ceil (seconds * sampleRate)));
    }

    std::vector<float> renderSamples (int numSamples)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);

        // The count is rounded up to whole blocks: 100 samples in blocks of 32 give 4 blocks and
        // 128 samples back.
        for (int done = 0; done < numSamples; done += blockSize)
        {
            buffer.clear();
            processor.processBlock (buffer, pending);
            // Without this the same notes would be played again in the next block.
            pending.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        return out;
    }

    // Exactly this many samples: whole blocks, then a shorter one.
    std::vector<float> renderExactly (double seconds)
    {
        const auto numSamples = static_cast<int> (std::lround (seconds * sampleRate));
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int done = 0; done < numSamples; done += blockSize)
        {
            // 14400 samples in blocks of 256 are 56 whole blocks and a last one of 64. The final
            // argument lets the buffer shrink without a new allocation.
            buffer.setSize (2, std::min (blockSize, numSamples - done), false, false, true);
            buffer.clear();
            processor.processBlock (buffer, pending);
            pending.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }

        return out;
    }

    VornVoice& voice() { return *dynamic_cast<VornVoice*> (processor.getSynthesiser().getVoice (0)); }

    VornAudioProcessor processor;
    const double sampleRate;
    const int blockSize;
    juce::MidiBuffer pending;
};

// Fundamental from rising zero crossings, interpolated between samples, after removing the mean.
inline double estimateFrequency (const std::vector<float>& signal, double sampleRate)
{
    double mean = 0.0;
    for (auto s : signal)
        mean += s;
    mean /= (double) signal.size();

    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < signal.size(); ++i)
    {
        const auto a = signal[i - 1] - mean, b = signal[i] - mean;
        if (a < 0.0 && b >= 0.0)
        {
            // The straight line from a to b crosses zero a / (a - b) of the way along: -1 to 3
            // crosses a quarter of a sample after i - 1.
            const auto t = (double) (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }

    // n crossings enclose n - 1 periods. Fewer than two enclose none, and the result is then 0.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

inline double rms (const std::vector<float>& signal, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) signal[i] * signal[i];
    // The range must not be empty, since the sum is divided by its length.
    return std::sqrt (sum / (double) (to - from));
}

inline float peak (const std::vector<float>& signal, size_t from, size_t to)
{
    float p = 0.0f;
    for (auto i = from; i < to; ++i)
        p = std::max (p, std::abs (signal[i]));
    return p;
}
