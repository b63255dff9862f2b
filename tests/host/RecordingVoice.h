#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

// Stands in for the real voice where a test watches what the synthesiser asks
// of it. Each call is written down as text, e.g. "on 60 ch1", "off 60 tail".
// A released note ends at once, so the voice is free again straight away.
class RecordingVoice final : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override { return sound != nullptr; }

    void startNote (int note, float velocity, juce::SynthesiserSound*, int pitchWheel) override
    {
        int channel = 0;
        for (int c = 1; c <= 16 && channel == 0; ++c)
            if (isPlayingChannel (c))
                channel = c;

        if (recording)
            events.push_back ("on " + std::to_string (note) + " ch" + std::to_string (channel));
        lastVelocity = velocity;
        lastPitchWheel = pitchWheel;
    }

    void stopNote (float, bool allowTailOff) override
    {
        if (recording)
            events.push_back ("off " + std::to_string (getCurrentlyPlayingNote()) + (allowTailOff ? " tail" : " cut"));
        clearCurrentNote();
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    using juce::SynthesiserVoice::renderNextBlock;

    void renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int count) override
    {
        if (recording && renderedChannel0.empty() && count > 0)
            renderedChannel0.assign (buffer.getReadPointer (0, start), buffer.getReadPointer (0, start) + count);

        // A recognisable signal, so the processor's channel copy can be checked.
        for (int i = start; i < start + count; ++i)
            buffer.addSample (0, i, signal);
    }

    std::vector<std::string> takeEvents()
    {
        auto taken = std::move (events);
        events.clear();
        return taken;
    }

    bool recording = true; // off where a test counts allocations
    std::vector<std::string> events;
    float lastVelocity = -1.0f;
    int lastPitchWheel = -1;
    float signal = 0.0f;
    std::vector<float> renderedChannel0; // channel 0 as the first render call found it
};
