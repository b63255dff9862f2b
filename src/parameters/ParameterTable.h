#pragma once

#include "voice/NoteValues.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

// Every parameter of the synthesiser, by a name the compiler checks, in the
// order hosts see them (their index). The table below holds each one's ID and
// all that the layout, the panel, the hosts' metadata and the player's setup
// need to know of it; what a parameter does is the voice's or the
// processor's, reached through host/VoiceParameters.
enum class Parameter
{
    osc1On, osc2On, osc3On,
    osc1Waveform, osc2Waveform, osc3Waveform,
    osc1Octave, osc2Octave, osc3Octave,
    osc2Detune, osc3Detune,
    osc1Gain, osc2Gain, osc3Gain,
    lfoWaveform, lfoRate,
    noiseOn, noiseGain, noiseType,
    cutoff, resonance, contourAmount,
    filterAttack, filterDecay, filterSustain,
    loudnessAttack, loudnessDecay, loudnessSustain,
    releaseOn, glideOn,
    keyboardControl1, keyboardControl2,
    osc3KeyboardControl,
    oscModulation, filterModulation,
    externalInputOn, gainOn,
    modulationLeftSource, modulationRightSource,
    modulationMix, modulationAmount,
    glideRate, tune, externalInputGain, gain,
    notePriority,
    // Appended after the original layout: older state blocks load with their defaults.
    pitchBendRange, midiChannel, oscQuality,
    aftertouchAmount, velocityToCutoff,
    lfoSync, lfoSyncRate, lfoRetrigger,
    mpeTimbreToCutoff,

    count // not a parameter: how many there are
};

namespace ParameterTable
{
enum class Kind { onOff, choice, linear, shaped };

// How the panel puts a value into words (see ValueText).
enum class Display
{
    asParameter, // a switch On or Off, a choice its label, a number as the parameter writes it
    hertz,       // Hz, kHz from 1 kHz
    time,        // seconds held, shown in ms below 1 s
    semitones,   // signed, to the cent
    bendRange,   // unsigned, whole semitones without decimals
    percent,     // a 0..1 amount as a percentage
    number,      // a scale of its own, shown as it is
    footage,     // an octave choice, its label in feet
    twoWay       // a choice of two, by the label the switch's end selects
};

// What a host shows beside a value: the parameter's label is its unit.
// Amounts are held as fractions (0 to 1) and shown as percent, the unit the
// panel speaks in; the label names the unit of the text.
struct Unit
{
    const char* label;
    Display display;
};

constexpr Unit noUnit { "", Display::asParameter };
constexpr Unit hertz { "Hz", Display::hertz };
constexpr Unit seconds { "s", Display::time };
constexpr Unit semitones { "semitones", Display::semitones };
constexpr Unit bendSemitones { "semitones", Display::bendRange };
constexpr Unit percent { "%", Display::percent };
constexpr Unit number { "", Display::number };

struct Labels
{
    const char* const* items = nullptr;
    int size = 0;

    constexpr const char* operator[] (int i) const { return items[i]; }
};

template <std::size_t n>
constexpr Labels labelsOf (const std::array<const char*, n>& items)
{
    return { items.data(), (int) n };
}

// The panel's sections, for hosts that show a plug-in's controls in groups
// (see ParameterSections).
enum class Section { controllers, oscillatorBank, mixer, modifier, output, settings };

struct SectionName
{
    const char* symbol; // a valid LV2 symbol, stable across versions
    const char* name;   // as the panel's heading reads, for people
};

inline constexpr std::array<SectionName, 6> sections { {
    { "controllers", "Controllers" },
    { "oscillator_bank", "Oscillator Bank" },
    { "mixer", "Mixer" },
    { "modifier", "Modifier" },
    { "output", "Output" },
    { "settings", "Settings" }, // the player's settings, off the panel's face
} };

struct Row
{
    Parameter parameter;
    const char* id; // as hosts, presets and sessions know it: never change one
    const char* name;
    Kind kind;
    float minimum, maximum, interval, skew, defaultValue;
    Unit unit;
    Labels choices;
    Section section;
    bool playerSetup = false; // how the synthesiser is played on this rig, not how it sounds

    // The player's setup: presets neither carry nor change it; a host's
    // session and the app's settings keep it, as they keep the MIDI
    // controller bindings.
    constexpr Row setup() const
    {
        auto row = *this;
        row.playerSetup = true;
        return row;
    }
};

constexpr Row onOff (Parameter p, const char* id, const char* name, bool on, Section section)
{
    return { p, id, name, Kind::onOff, 0.0f, 1.0f, 1.0f, 1.0f, on ? 1.0f : 0.0f, noUnit, {}, section };
}

constexpr Row choice (Parameter p, const char* id, const char* name, Labels labels, int defaultIndex, Section section,
                      Display display = Display::asParameter)
{
    return { p, id, name, Kind::choice, 0.0f, (float) (labels.size - 1), 1.0f, 1.0f, (float) defaultIndex,
             { "", display }, labels, section };
}

// Linear controls: interval 0.01, no skew.
constexpr Row linear (Parameter p, const char* id, const char* name, float minimum, float maximum, float defaultValue,
                      Unit unit, Section section)
{
    return { p, id, name, Kind::linear, minimum, maximum, 0.01f, 1.0f, defaultValue, unit, {}, section };
}

// Shaped controls: a skew below 1 gives more of the travel to the low end.
constexpr Row shaped (Parameter p, const char* id, const char* name, float minimum, float maximum, float interval,
                      float skew, float defaultValue, Unit unit, Section section)
{
    return { p, id, name, Kind::shaped, minimum, maximum, interval, skew, defaultValue, unit, {}, section };
}

inline constexpr std::array<const char*, 6> waveforms { "Triangular", "Saw/Tri", "Saw up", "Square", "Wide Square", "Narrow Square" };
inline constexpr std::array<const char*, 6> waveformsOsc3 { "Triangular", "Saw down", "Saw up", "Square", "Wide Square", "Narrow Square" };
inline constexpr std::array<const char*, 6> octaves { "LO", "32'", "16'", "8'", "4'", "2'" }; // pipe lengths in feet
inline constexpr std::array<const char*, 2> lfoWaveforms { "Triangular", "Square" };
inline constexpr std::array<const char*, 2> noiseColours { "Pink", "White" };
inline constexpr std::array<const char*, 2> leftSources { "Osc. 3", "Filter EG" };
inline constexpr std::array<const char*, 2> rightSources { "Noise", "LFO" };
inline constexpr std::array<const char*, 4> notePriorities { "Lowest", "Highest", "Oldest", "Newest" };
inline constexpr std::array<const char*, 17> midiChannels { "All", "1", "2", "3", "4", "5", "6", "7", "8",
                                                     "9", "10", "11", "12", "13", "14", "15", "16" };
inline constexpr std::array<const char*, 2> qualities { "Classic", "Clean" };
inline constexpr auto noteValues = []
{
    std::array<const char*, NoteValues::all.size()> labels {};
    for (std::size_t i = 0; i < labels.size(); ++i)
        labels[i] = NoteValues::all[i].label;
    return labels;
}();

// Bend range in semitones when no RPN 0 or setting says otherwise.
constexpr float defaultPitchBendRange = 12.0f;

// One row a parameter, in the order hosts see them: never reorder, append.
// Sections by where each control sits on the panel; the settings menu's and
// what has no control there go to Settings.
inline constexpr std::array rows {
    onOff (Parameter::osc1On, "osc1_mute", "Osc 1 On", true, Section::mixer), // the "mute" IDs are on when the source sounds
    onOff (Parameter::osc2On, "osc2_mute", "Osc 2 On", false, Section::mixer),
    onOff (Parameter::osc3On, "osc3_mute", "Osc 3 On", false, Section::mixer),
    choice (Parameter::osc1Waveform, "osc1_waveform", "Waveform 1", labelsOf (waveforms), 2, Section::oscillatorBank),
    choice (Parameter::osc2Waveform, "osc2_waveform", "Waveform 2", labelsOf (waveforms), 2, Section::oscillatorBank),
    choice (Parameter::osc3Waveform, "osc3_waveform", "Waveform 3", labelsOf (waveformsOsc3), 2, Section::oscillatorBank),
    choice (Parameter::osc1Octave, "osc1_octave", "Octave Osc 1", labelsOf (octaves), 3, Section::oscillatorBank, Display::footage),
    choice (Parameter::osc2Octave, "osc2_octave", "Octave Osc 2", labelsOf (octaves), 3, Section::oscillatorBank, Display::footage),
    choice (Parameter::osc3Octave, "osc3_octave", "Octave Osc 3", labelsOf (octaves), 3, Section::oscillatorBank, Display::footage),
    linear (Parameter::osc2Detune, "osc2_detune", "Detune Osc 2", -8.0f, 8.0f, 0.0f, semitones, Section::oscillatorBank),
    linear (Parameter::osc3Detune, "osc3_detune", "Detune Osc 3", -8.0f, 8.0f, 0.0f, semitones, Section::oscillatorBank),
    linear (Parameter::osc1Gain, "osc1_gain", "Gain Osc 1", 0.0f, 1.0f, 0.3f, percent, Section::mixer),
    linear (Parameter::osc2Gain, "osc2_gain", "Gain Osc 2", 0.0f, 1.0f, 0.3f, percent, Section::mixer),
    linear (Parameter::osc3Gain, "osc3_gain", "Gain Osc 3", 0.0f, 1.0f, 0.3f, percent, Section::mixer),
    choice (Parameter::lfoWaveform, "lfo_waveform", "Waveform LFO", labelsOf (lfoWaveforms), 0, Section::controllers),
    shaped (Parameter::lfoRate, "lfo_rate", "Freq. LFO", 0.05f, 200.0f, 0.05f, 0.35f, 3.0f, hertz, Section::controllers),
    onOff (Parameter::noiseOn, "noise_mute", "Noise On", false, Section::mixer),
    linear (Parameter::noiseGain, "noise_gain", "Gain Noise", 0.0f, 0.5f, 0.3f, percent, Section::mixer),
    choice (Parameter::noiseType, "noise_type", "Noise Colour", labelsOf (noiseColours), 1, Section::mixer, Display::twoWay),
    shaped (Parameter::cutoff, "filter_cutoff_rate", "Cutoff Freq.", 10.0f, 20000.0f, 0.001f, 0.4f, 10000.0f, hertz, Section::modifier),
    shaped (Parameter::resonance, "filter_resonance", "Resonance", 0.0f, 8.0f, 0.0001f, 0.5f, 0.2f, number, Section::modifier), // 0..8, the scale presets are written in
    shaped (Parameter::contourAmount, "filter_contour", "Contour Amt.", 0.0f, 1.0f, 0.001f, 0.32f, 0.0f, percent, Section::modifier),
    shaped (Parameter::filterAttack, "attack_filter", "Attack (VCF)", 0.01f, 10.0f, 0.0001f, 0.33f, 0.1f, seconds, Section::modifier),
    shaped (Parameter::filterDecay, "decay_filter", "Decay (VCF)", 0.01f, 10.0f, 0.0001f, 0.33f, 0.1f, seconds, Section::modifier),
    shaped (Parameter::filterSustain, "sustain_filter", "Sustain (VCF)", 0.0f, 1.0f, 0.001f, 0.32f, 1.0f, percent, Section::modifier),
    shaped (Parameter::loudnessAttack, "attack_loudness", "Attack (VCA)", 0.001f, 10.0f, 0.0001f, 0.33f, 0.1f, seconds, Section::modifier),
    shaped (Parameter::loudnessDecay, "decay_loudness", "Decay (VCA)", 0.004f, 10.0f, 0.0001f, 0.33f, 0.1f, seconds, Section::modifier),
    linear (Parameter::loudnessSustain, "sustain_loudness", "Sustain (VCA)", 0.0f, 1.0f, 1.0f, percent, Section::modifier),
    onOff (Parameter::releaseOn, "release_enabler", "Enable Release", false, Section::modifier),
    onOff (Parameter::glideOn, "glide_enabler", "Enable Glide", false, Section::output),
    onOff (Parameter::keyboardControl1, "keyboard_control_1", "Keytrack 1 Enabler", false, Section::modifier),
    onOff (Parameter::keyboardControl2, "keyboard_control_2", "Keytrack 2 Enabler", false, Section::modifier),
    onOff (Parameter::osc3KeyboardControl, "osc3_control_enabler", "Osc 3 Control", true, Section::oscillatorBank),
    onOff (Parameter::oscModulation, "osc_modulation_enabler", "Oscillator Modulation", false, Section::controllers),
    onOff (Parameter::filterModulation, "filter_modulation_enabler", "Filter Modulation", false, Section::modifier),
    onOff (Parameter::externalInputOn, "ext_input_mute", "Ext. Input On", false, Section::mixer),
    onOff (Parameter::gainOn, "gain_enabler", "Gain Enabler", true, Section::output),
    choice (Parameter::modulationLeftSource, "modSx", "Mod. Source Osc. 3 / Filter EG", labelsOf (leftSources), 1, Section::controllers, Display::twoWay),
    choice (Parameter::modulationRightSource, "modRx", "Mod. Source Noise / LFO", labelsOf (rightSources), 1, Section::controllers, Display::twoWay),
    linear (Parameter::modulationMix, "modulation_mix", "Modulation Mix", 0.0f, 1.0f, 1.0f, percent, Section::controllers),
    shaped (Parameter::modulationAmount, "modulation_wheel", "Modulation Amount", 0.0f, 1.0f, 0.0001f, 0.4f, 0.0f, percent, Section::controllers),
    shaped (Parameter::glideRate, "glide_rate", "Glide Rate", 0.001f, 2.0f, 0.0001f, 0.33f, 0.001f, seconds, Section::output),
    linear (Parameter::tune, "tune_wheel", "Tune knob", -12.0f, 12.0f, 0.0f, semitones, Section::output),
    linear (Parameter::externalInputGain, "ext_input_gain", "Ext. Input Gain", 0.0f, 1.0f, 0.3f, percent, Section::mixer),
    linear (Parameter::gain, "gain", "Gain", 0.0f, 1.0f, 0.3f, percent, Section::output),
    choice (Parameter::notePriority, "stealCriterion", "Note priority", labelsOf (notePriorities), 3, Section::settings),

    shaped (Parameter::pitchBendRange, "pitch_bend_range", "Bend Range", 0.0f, 24.0f, 0.01f, 1.0f, defaultPitchBendRange,
            bendSemitones, Section::settings).setup(),
    choice (Parameter::midiChannel, "midi_channel", "MIDI Channel", labelsOf (midiChannels), 0, Section::settings).setup(),
    choice (Parameter::oscQuality, "osc_quality", "Osc. Quality", labelsOf (qualities), 0, Section::settings).setup(),
    linear (Parameter::aftertouchAmount, "aftertouch_amount", "Aftertouch Amount", 0.0f, 1.0f, 0.0f, percent, Section::settings),
    linear (Parameter::velocityToCutoff, "velocity_to_cutoff", "Velocity to Cutoff", 0.0f, 1.0f, 0.0f, percent, Section::settings), // of two octaves
    onOff (Parameter::lfoSync, "lfo_sync", "LFO Sync", false, Section::controllers),
    choice (Parameter::lfoSyncRate, "lfo_sync_rate", "LFO Sync Rate", labelsOf (noteValues), NoteValues::quarterNote, Section::controllers),
    onOff (Parameter::lfoRetrigger, "lfo_retrigger", "LFO Retrigger", false, Section::controllers),
    linear (Parameter::mpeTimbreToCutoff, "mpe_timbre_to_cutoff", "MPE Timbre to Cutoff", 0.0f, 1.0f, 0.0f, percent, Section::settings), // of two octaves each way
};

constexpr int numParameters = (int) rows.size();

constexpr bool rowsAreInParameterOrder()
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].parameter != Parameter (i))
            return false;

    return rows.size() == (std::size_t) Parameter::count;
}

static_assert (rowsAreInParameterOrder(), "one row per parameter, in the enum's order");

constexpr const Row& rowOf (Parameter p) { return rows[(std::size_t) p]; }
constexpr const char* idOf (Parameter p) { return rowOf (p).id; }
constexpr int indexOf (Parameter p) { return (int) p; }

// The row of the parameter with this ID, or nullptr for an ID that is no
// parameter. Any thread; allocates nothing.
const Row* find (const juce::String& id) noexcept;

// The player's setup, by ID, in the hosts' order.
inline constexpr auto playerSetup = []
{
    constexpr auto count = []
    {
        std::size_t n = 0;
        for (const auto& row : rows)
            n += row.playerSetup ? 1 : 0;
        return n;
    }();

    std::array<const char*, count> ids {};
    std::size_t n = 0;
    for (const auto& row : rows)
        if (row.playerSetup)
            ids[n++] = row.id;
    return ids;
}();
} // namespace ParameterTable
