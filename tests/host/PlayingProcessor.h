#pragma once

#include "host/VornAudioProcessor.h"
#include "voice/VornVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// A processor played as a host plays it: blocks of MIDI in, with the
// controllers' hand-over the timer would make after each.
class PlayingProcessor : public ::testing::Test
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    PlayingProcessor() { processor.prepareToPlay (sampleRate, blockSize); }

    int indexOf (const char* id) const { return processor.parameterIds().indexOf (id); }

    float plain (const char* id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }

    void set (const char* id, float plainValue)
    {
        auto* param = processor.getParameterTree().getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    // One block of any processor, holding the messages a sample apart.
    static juce::AudioBuffer<float> processBlock (VornAudioProcessor& p, const std::vector<juce::MidiMessage>& messages)
    {
        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& m : messages)
            midi.addEvent (m, position++);

        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        p.processBlock (buffer, midi);
        return buffer;
    }

    // One block holding the messages, then the hand-over.
    void play (const std::vector<juce::MidiMessage>& messages, bool thenHandOver = true)
    {
        processBlock (processor, messages);

        if (thenHandOver)
            processor.handOverControllerMoves();
    }

    VornVoice& voice() { return *dynamic_cast<VornVoice*> (processor.getSynthesiser().getVoice (0)); }

    static double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

    // Oscillator 1's lowest and highest pitch over some blocks of any
    // processor, played without MIDI, in cents from A4.
    static std::pair<double, double> pitchRange (VornAudioProcessor& p, int blocks)
    {
        auto& voice = *dynamic_cast<VornVoice*> (p.getSynthesiser().getVoice (0));
        auto low = 1.0e9, high = -1.0e9;
        for (int b = 0; b < blocks; ++b)
        {
            processBlock (p, {});
            p.handOverControllerMoves();
            const auto cents = centsBetween (voice.getLastOscillatorFrequency (0), 440.0);
            low = std::min (low, cents);
            high = std::max (high, cents);
        }
        return { low, high };
    }

    VornAudioProcessor processor;
};
