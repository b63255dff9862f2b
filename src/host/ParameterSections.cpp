#include "host/ParameterSections.h"

namespace
{
enum SectionIndex { controllers, oscillatorBank, mixer, modifier, output, settings };

struct Membership
{
    const char* parameterID;
    SectionIndex section;
};

// By where each control sits on the panel; the settings menu's and what has
// no control there go to Settings.
constexpr Membership memberships[] = {
    { "lfo_rate", controllers }, { "lfo_waveform", controllers }, { "modulation_wheel", controllers },
    { "osc_modulation_enabler", controllers }, { "modulation_mix", controllers }, { "modSx", controllers },
    { "modRx", controllers },

    { "osc1_octave", oscillatorBank }, { "osc2_octave", oscillatorBank }, { "osc3_octave", oscillatorBank },
    { "osc2_detune", oscillatorBank }, { "osc3_detune", oscillatorBank },
    { "osc1_waveform", oscillatorBank }, { "osc2_waveform", oscillatorBank }, { "osc3_waveform", oscillatorBank },
    { "osc3_control_enabler", oscillatorBank },

    { "osc1_gain", mixer }, { "osc2_gain", mixer }, { "osc3_gain", mixer },
    { "osc1_mute", mixer }, { "osc2_mute", mixer }, { "osc3_mute", mixer },
    { "ext_input_gain", mixer }, { "ext_input_mute", mixer },
    { "noise_gain", mixer }, { "noise_mute", mixer }, { "noise_type", mixer },

    { "filter_modulation_enabler", modifier }, { "keyboard_control_1", modifier }, { "keyboard_control_2", modifier },
    { "filter_cutoff_rate", modifier }, { "filter_resonance", modifier }, { "filter_contour", modifier },
    { "attack_filter", modifier }, { "decay_filter", modifier }, { "sustain_filter", modifier },
    { "attack_loudness", modifier }, { "decay_loudness", modifier }, { "sustain_loudness", modifier },
    { "release_enabler", modifier },

    { "tune_wheel", output }, { "glide_rate", output }, { "glide_enabler", output },
    { "gain", output }, { "gain_enabler", output },

    { "stealCriterion", settings }, { "pitch_bend_range", settings }, { "midi_channel", settings },
    { "osc_quality", settings }, { "aftertouch_amount", settings }, { "velocity_to_cutoff", settings },
    { "mpe_timbre_to_cutoff", settings },
    { "lfo_sync", controllers }, { "lfo_sync_rate", controllers }, { "lfo_retrigger", controllers },
};
} // namespace

const ParameterSections::Section* ParameterSections::of (const juce::String& parameterID)
{
    for (const auto& m : memberships)
        if (parameterID == m.parameterID)
            return &all[(size_t) m.section];

    return nullptr;
}
