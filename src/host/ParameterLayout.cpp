/*
 * Builds the parameter layout from which the processor's value tree is constructed, and tells
 * whether an ID belongs to the player's setup rather than to a sound. create() fills one local
 * LayoutBuilder, whose add functions each wrap an ID, a name, a default and a range or choice list
 * into a JUCE parameter and append it to the builder's layout, which is moved out at the end.
 * Float parameters take their unit label and, for percent, their text conversions from
 * attributesFor. Saved states are matched by ID and hold plain values, so a changed ID or choice
 * order changes how they load.
 */
#include "host/ParameterLayout.h"

#include "voice/NoteValues.h"

#include <algorithm>

namespace
{
juce::ParameterID idOf (const char* id)
{
    // The 0 is JUCE's version hint, the same for every parameter here, the appended ones included.
    return { id, 0 };
}

// What a host shows beside a value: the parameter's label is its unit.
// Amounts are held as fractions (0 to 1) and shown as percent, the unit the
// panel speaks in; the label names the unit of the text.
constexpr const char* hertz = "Hz";
constexpr const char* seconds = "s";
constexpr const char* semitones = "semitones";
constexpr const char* percent = "%";

// One decimal shows a step of 0.001 exactly, as 0.1 percent; modulation_wheel steps by 0.0001,
// finer than its text.
constexpr int percentDecimals = 1;

juce::String percentFromFraction (float fraction, int)
{
    return juce::String (fraction * 100.0f, percentDecimals);
}

// Takes text with or without the sign: "45 %" is cut to "45" and gives 0.45, and text that does
// not start with a number gives 0. Nothing is limited here, so "250" gives 2.5.
float fractionFromPercent (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("%", false, false).trim().getFloatValue() / 100.0f;
}

class LayoutBuilder
{
public:
    void addSwitch (const char* id, const char* name, bool defaultOn)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (idOf (id), name, defaultOn));
    }

    void addChoice (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (id), name, choices, defaultIndex));
    }

    // Linear controls: interval 0.01, no skew.
    void addLinear (const char* id, const char* name, float minimum, float maximum, float defaultValue,
                    const char* unit = "")
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            idOf (id), name, juce::NormalisableRange<float> (minimum, maximum, 0.01f), defaultValue, attributesFor (unit)));
    }

    // Shaped controls: a skew below 1 gives more of the travel to the low end.
    void addShaped (const char* id, const char* name, float minimum, float maximum,
                    float interval, float skew, float defaultValue, const char* unit = "")
    {
        // The final false turns symmetric skew off, so the curve starts at the minimum:
        // filter_cutoff_rate, with skew 0.4, stands at 10 + 19990 * 0.5^(1 / 0.4), about 3544 Hz,
        // at half travel.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            idOf (id), name, juce::NormalisableRange<float> (minimum, maximum, interval, skew, false), defaultValue,
            attributesFor (unit)));
    }

    // Owns the parameters until create() moves them out, after which the builder is spent.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

private:
    static juce::AudioParameterFloatAttributes attributesFor (const char* unit)
    {
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (unit);

        // Wrapping the unit in a juce::String compares characters, where two const char* would
        // compare addresses. Other units keep JUCE's own number text.
        if (juce::String (unit) == percent)
            attributes = attributes.withStringFromValueFunction (percentFromFraction)
                                   .withValueFromStringFunction (fractionFromPercent);

        return attributes;
    }
};
} // namespace

// Compares by text, so an ID outside the playerSetup list gives false. The processor leaves the
// IDs of that list out of the presets it writes and keeps their current values when a preset is
// loaded.
bool ParameterLayout::isPlayerSetup (const juce::String& parameterID)
{
    return std::any_of (playerSetup.begin(), playerSetup.end(), [&] (const char* id) { return parameterID == id; });
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterLayout::create()
{
    // A choice is stored as its position, so inserting or moving an entry changes what saved
    // states select. Index 1 is Saw/Tri here but Saw down in waveformsOsc3; the default, 2, is Saw
    // up in both.
    const juce::StringArray waveforms { "Triangular", "Saw/Tri", "Saw up", "Square", "Wide Square", "Narrow Square" };
    const juce::StringArray waveformsOsc3 { "Triangular", "Saw down", "Saw up", "Square", "Wide Square", "Narrow Square" };
    const juce::StringArray octaves { "LO", "32'", "16'", "8'", "4'", "2'" }; // pipe lengths in feet

    // The order of creation is the parameter index hosts see: never reorder.
    LayoutBuilder b;
    b.addSwitch ("osc1_mute", "Osc 1 On", true); // the "mute" IDs are on when the source sounds
    b.addSwitch ("osc2_mute", "Osc 2 On", false);
    b.addSwitch ("osc3_mute", "Osc 3 On", false);
    b.addChoice ("osc1_waveform", "Waveform 1", waveforms, 2);
    b.addChoice ("osc2_waveform", "Waveform 2", waveforms, 2);
    b.addChoice ("osc3_waveform", "Waveform 3", waveformsOsc3, 2);
    b.addChoice ("osc1_octave", "Octave Osc 1", octaves, 3);
    b.addChoice ("osc2_octave", "Octave Osc 2", octaves, 3);
    b.addChoice ("osc3_octave", "Octave Osc 3", octaves, 3);
    // A step of 0.01 semitones is one cent.
    b.addLinear ("osc2_detune", "Detune Osc 2", -8.0f, 8.0f, 0.0f, semitones);
    b.addLinear ("osc3_detune", "Detune Osc 3", -8.0f, 8.0f, 0.0f, semitones);
    b.addLinear ("osc1_gain", "Gain Osc 1", 0.0f, 1.0f, 0.3f, percent);
    b.addLinear ("osc2_gain", "Gain Osc 2", 0.0f, 1.0f, 0.3f, percent);
    b.addLinear ("osc3_gain", "Gain Osc 3", 0.0f, 1.0f, 0.3f, percent);
    b.addChoice ("lfo_waveform", "Waveform LFO", { "Triangular", "Square" }, 0);
    b.addShaped ("lfo_rate", "Freq. LFO", 0.05f, 200.0f, 0.05f, 0.35f, 3.0f, hertz);
    b.addSwitch ("noise_mute", "Noise On", false);
    // The range ends at 0.5, so the text runs from 0.0 to 50.0.
    b.addLinear ("noise_gain", "Gain Noise", 0.0f, 0.5f, 0.3f, percent);
    // VoiceParameters reads this index as a switch, where 1 means white, so the two names cannot
    // change places.
    b.addChoice ("noise_type", "Noise Colour", { "Pink", "White" }, 1);
    b.addShaped ("filter_cutoff_rate", "Cutoff Freq.", 10.0f, 20000.0f, 0.001f, 0.4f, 10000.0f, hertz);
    b.addShaped ("filter_resonance", "Resonance", 0.0f, 8.0f, 0.0001f, 0.5f, 0.2f);
    b.addShaped ("filter_contour", "Contour Amt.", 0.0f, 1.0f, 0.001f, 0.32f, 0.0f, percent);
    b.addShaped ("attack_filter", "Attack (VCF)", 0.01f, 10.0f, 0.0001f, 0.33f, 0.1f, seconds);
    b.addShaped ("decay_filter", "Decay (VCF)", 0.01f, 10.0f, 0.0001f, 0.33f, 0.1f, seconds);
    b.addShaped ("sustain_filter", "Sustain (VCF)", 0.0f, 1.0f, 0.001f, 0.32f, 1.0f, percent);
    b.addShaped ("attack_loudness", "Attack (VCA)", 0.001f, 10.0f, 0.0001f, 0.33f, 0.1f, seconds);
    b.addShaped ("decay_loudness", "Decay (VCA)", 0.004f, 10.0f, 0.0001f, 0.33f, 0.1f, seconds);
    b.addLinear ("sustain_loudness", "Sustain (VCA)", 0.0f, 1.0f, 1.0f, percent);
    b.addSwitch ("release_enabler", "Enable Release", false);
    b.addSwitch ("glide_enabler", "Enable Glide", false);
    b.addSwitch ("keyboard_control_1", "Keytrack 1 Enabler", false);
    b.addSwitch ("keyboard_control_2", "Keytrack 2 Enabler", false);
    b.addSwitch ("osc3_control_enabler", "Osc 3 Control", true);
    b.addSwitch ("osc_modulation_enabler", "Oscillator Modulation", false);
    b.addSwitch ("filter_modulation_enabler", "Filter Modulation", false);
    b.addSwitch ("ext_input_mute", "Ext. Input On", false);
    b.addSwitch ("gain_enabler", "Gain Enabler", true);
    b.addChoice ("modSx", "Mod. Source Osc. 3 / Filter EG", { "Osc. 3", "Filter EG" }, 1);
    b.addChoice ("modRx", "Mod. Source Noise / LFO", { "Noise", "LFO" }, 1);
    b.addLinear ("modulation_mix", "Modulation Mix", 0.0f, 1.0f, 1.0f, percent);
    b.addShaped ("modulation_wheel", "Modulation Amount", 0.0f, 1.0f, 0.0001f, 0.4f, 0.0f, percent);
    b.addShaped ("glide_rate", "Glide Rate", 0.001f, 2.0f, 0.0001f, 0.33f, 0.001f, seconds);
    b.addLinear ("tune_wheel", "Tune knob", -12.0f, 12.0f, 0.0f, semitones);
    b.addLinear ("ext_input_gain", "Ext. Input Gain", 0.0f, 1.0f, 0.3f, percent);
    b.addLinear ("gain", "Gain", 0.0f, 1.0f, 0.3f, percent);
    b.addChoice ("stealCriterion", "Note priority", { "Lowest", "Highest", "Oldest", "Newest" }, 3);

    // Appended after the original layout: older state blocks load with these defaults.
    b.addShaped ("pitch_bend_range", "Bend Range", 0.0f, 24.0f, 0.01f, 1.0f, defaultPitchBendRange, semitones);
    // With All at index 0, each index from 1 to 16 equals its MIDI channel; at 0 the processor
    // plays its keyboard notes on keyboardChannel.
    b.addChoice ("midi_channel", "MIDI Channel",
                 { "All", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16" }, 0);
    // The processor's reportLatency compares this index with BandLimitedOscillator::clean to
    // decide whether the clean delay counts in the latency.
    b.addChoice ("osc_quality", "Osc. Quality", { "Classic", "Clean" }, 0);
    b.addLinear ("aftertouch_amount", "Aftertouch Amount", 0.0f, 1.0f, 0.0f, percent);
    b.addLinear ("velocity_to_cutoff", "Velocity to Cutoff", 0.0f, 1.0f, 0.0f, percent);

    juce::StringArray noteValues;
    // Taking the labels in table order makes a choice's index its place in NoteValues::all.
    for (const auto& value : NoteValues::all)
        noteValues.add (value.label);

    b.addSwitch ("lfo_sync", "LFO Sync", false);
    b.addChoice ("lfo_sync_rate", "LFO Sync Rate", noteValues, NoteValues::quarterNote);
    b.addSwitch ("lfo_retrigger", "LFO Retrigger", false);
    b.addLinear ("mpe_timbre_to_cutoff", "MPE Timbre to Cutoff", 0.0f, 1.0f, 0.0f, percent);
    // A member of a local is not moved implicitly, and a layout that holds unique_ptrs cannot be
    // copied, so the move must be written out.
    return std::move (b.layout);
}
