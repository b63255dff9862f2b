#include "editor/ValueText.h"
#include "host/VornAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
class ValueTextTest : public ::testing::Test
{
protected:
    juce::String textOf (const char* id, float plainValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        if (parameter == nullptr)
        {
            ADD_FAILURE() << "no parameter " << id;
            return {};
        }
        return ValueText::of (*parameter, plainValue);
    }

    VornAudioProcessor processor;
};
} // namespace

TEST_F (ValueTextTest, EachControlReadsInItsUnit)
{
    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };

    const Case cases[] = {
        // Frequencies: three figures, kHz once the rounded value reaches a thousand.
        { "filter_cutoff_rate", 10.0f, "10.0 Hz" },
        { "filter_cutoff_rate", 440.0f, "440 Hz" },
        { "filter_cutoff_rate", 999.7f, "1.00 kHz" },
        { "filter_cutoff_rate", 1234.5f, "1.23 kHz" },
        { "filter_cutoff_rate", 20000.0f, "20.0 kHz" },
        { "lfo_rate", 0.05f, "0.05 Hz" },
        { "lfo_rate", 3.0f, "3.00 Hz" },
        { "lfo_rate", 200.0f, "200 Hz" },
        // Times: held in seconds, milliseconds below one.
        { "attack_loudness", 0.001f, "1.00 ms" },
        { "decay_loudness", 0.004f, "4.00 ms" },
        { "attack_filter", 0.25f, "250 ms" },
        { "decay_filter", 0.9996f, "1.00 s" },
        { "attack_filter", 10.0f, "10.0 s" },
        { "glide_rate", 0.06f, "60.0 ms" },
        { "glide_rate", 2.0f, "2.00 s" },
        // Pitch: signed to the cent; no "-0.00".
        { "osc2_detune", 0.07f, "+0.07 semitones" },
        { "osc3_detune", -8.0f, "-8.00 semitones" },
        { "osc2_detune", -0.001f, "0.00 semitones" },
        { "tune_wheel", 12.0f, "+12.00 semitones" },
        // The bend range: cents only where there are some.
        { "pitch_bend_range", 12.0f, "12 semitones" },
        { "pitch_bend_range", 2.5f, "2.5 semitones" },
        { "pitch_bend_range", 0.25f, "0.25 semitones" },
        { "pitch_bend_range", 1.0f, "1 semitone" },
        { "pitch_bend_range", 0.0f, "0 semitones" },
        // Amounts as percentages, a tenth below ten.
        { "osc1_gain", 0.3f, "30%" },
        { "noise_gain", 0.5f, "50%" },
        { "gain", 1.0f, "100%" },
        { "sustain_filter", 0.004f, "0.4%" },
        { "sustain_loudness", 0.0f, "0%" },
        { "filter_contour", 0.28f, "28%" },
        { "modulation_mix", 0.999f, "100%" },
        { "modulation_wheel", 0.0996f, "10%" },
        { "ext_input_gain", 0.3f, "30%" },
        // Resonance keeps the scale presets are written in.
        { "filter_resonance", 3.6f, "3.60" },
        // Choices by their label; octaves in feet.
        { "osc1_octave", 2.0f, "16'" },
        { "osc3_octave", 0.0f, "LO" },
        { "osc2_waveform", 3.0f, "Square" },
        { "osc3_waveform", 1.0f, "Saw down" },
        { "lfo_waveform", 1.0f, "Square" },
        { "stealCriterion", 3.0f, "Newest" },
        { "midi_channel", 0.0f, "All" },
        { "midi_channel", 16.0f, "16" },
        // Switches: On and Off, or what they choose between.
        { "osc1_mute", 1.0f, "On" },
        { "ext_input_mute", 0.0f, "Off" },
        { "glide_enabler", 1.0f, "On" },
        { "noise_type", 1.0f, "White" },
        { "noise_type", 0.0f, "Pink" },
        { "modSx", 1.0f, "Filter EG" },
        { "modSx", 0.0f, "Osc. 3" },
        { "modRx", 1.0f, "LFO" },
        { "modRx", 0.0f, "Noise" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textOf (c.id, c.value), juce::String (c.expected)) << c.id << " at " << c.value;
}

TEST_F (ValueTextTest, NoNumberIsShownWithoutItsUnit)
{
    // A parameter added later without a row in the table would show a bare
    // number; only the resonance has a scale of its own.
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::AudioParameterFloat*> (p);
        if (ranged == nullptr || ranged->getParameterID() == "filter_resonance")
            continue;

        for (const auto proportion : { 0.0f, 0.5f, 1.0f })
        {
            const auto text = ValueText::of (*ranged, ranged->convertFrom0to1 (proportion));
            EXPECT_TRUE (text.containsAnyOf ("%abcdefghijklmnopqrstuvwxyzHz")) << ranged->getParameterID() << ": " << text;
        }
    }
}
