/*
 * Pins down the parameter set that hosts see, by comparing a freshly built processor with a
 * hand-written table and by probing a few parameters through their conversions. The table is read
 * by the first test alone, which walks it in step with the processor's own list, so position
 * counts as much as content. The later tests look parameters up by ID and check snapping, listener
 * values, text and grouping. Throughout, plain values (what a user reads) and normalised ones (0
 * to 1, what a host sends) are kept apart, and convertTo0to1 and convertFrom0to1 cross between
 * them.
 */
#include "host/ParameterSections.h"
#include "host/VornAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// linear and shaped both end up as an AudioParameterFloat. They differ in the table only: linear
// fixes the step and skew, shaped spells them out.
enum class Kind { switchKind, choice, linear, shaped };

// One row of the table. The helpers below fill it by position, so a member moved or inserted here
// has to be moved in their return statements too.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    // Plain values, not normalised ones. A parameter labelled "%" still holds a fraction, so 30 %
    // is written 0.3.
    float minimum, maximum, interval, skew, defaultValue;
    // Empty for anything but Kind::choice.
    std::vector<const char*> choices;
    const char* unit = ""; // the label hosts show beside the value
};

// Units as hosts show them beside a number.
constexpr const char* hz = "Hz";
constexpr const char* s = "s";
constexpr const char* st = "semitones";
constexpr const char* pc = "%";

// A switch is a range of 0 to 1 with a step of 1, so its default is one of the two ends.
ExpectedParameter onOff (const char* id, const char* name, bool on)
{
    return { id, name, Kind::switchKind, 0.0f, 1.0f, 1.0f, 1.0f, on ? 1.0f : 0.0f, {} };
}

// The value of a choice is an index into its texts, so the range ends at size - 1: six waveforms
// give 0 to 5, and index 2 is "Saw up". The list must not be empty, as the unsigned subtraction
// would wrap.
ExpectedParameter choice (const char* id, const char* name, std::vector<const char*> texts, int index)
{
    // Braced initialisers run left to right, so size() is read before the move empties texts.
    return { id, name, Kind::choice, 0.0f, float (texts.size() - 1), 1.0f, 1.0f, float (index), std::move (texts) };
}

// The step is fixed at 0.01, which for a fraction is one percent, and a skew of 1 spreads the
// values evenly: halfway along -8 to 8 is 0.
ExpectedParameter linear (const char* id, const char* name, float lo, float hi, float def, const char* unit = "")
{
    return { id, name, Kind::linear, lo, hi, 0.01f, 1.0f, def, {}, unit };
}

// A skew below 1 gives more of the control's travel to the low values, which suits times and
// frequencies.
ExpectedParameter shaped (const char* id, const char* name, float lo, float hi, float step, float skew, float def,
                          const char* unit = "")
{
    return { id, name, Kind::shaped, lo, hi, step, skew, def, {}, unit };
}

const std::vector<const char*> waves { "Triangular", "Saw/Tri", "Saw up", "Square", "Wide Square", "Narrow Square" };
// Differs from waves at index 1 alone: "Saw down" in place of "Saw/Tri".
const std::vector<const char*> waves3 { "Triangular", "Saw down", "Saw up", "Square", "Wide Square", "Narrow Square" };
const std::vector<const char*> octaves { "LO", "32'", "16'", "8'", "4'", "2'" };

// The whole parameter set, in host index order.
const std::vector<ExpectedParameter> expectedParameters {
    onOff ("osc1_mute", "Osc 1 On", true),
    onOff ("osc2_mute", "Osc 2 On", false),
    onOff ("osc3_mute", "Osc 3 On", false),
    choice ("osc1_waveform", "Waveform 1", waves, 2),
    choice ("osc2_waveform", "Waveform 2", waves, 2),
    choice ("osc3_waveform", "Waveform 3", waves3, 2),
    choice ("osc1_octave", "Octave Osc 1", octaves, 3),
    choice ("osc2_octave", "Octave Osc 2", octaves, 3),
    choice ("osc3_octave", "Octave Osc 3", octaves, 3),
    linear ("osc2_detune", "Detune Osc 2", -8, 8, 0, st),
    linear ("osc3_detune", "Detune Osc 3", -8, 8, 0, st),
    linear ("osc1_gain", "Gain Osc 1", 0, 1, 0.3f, pc),
    linear ("osc2_gain", "Gain Osc 2", 0, 1, 0.3f, pc),
    linear ("osc3_gain", "Gain Osc 3", 0, 1, 0.3f, pc),
    choice ("lfo_waveform", "Waveform LFO", { "Triangular", "Square" }, 0),
    shaped ("lfo_rate", "Freq. LFO", 0.05f, 200, 0.05f, 0.35f, 3, hz),
    onOff ("noise_mute", "Noise On", false),
    linear ("noise_gain", "Gain Noise", 0, 0.5f, 0.3f, pc),
    choice ("noise_type", "Noise Colour", { "Pink", "White" }, 1),
    shaped ("filter_cutoff_rate", "Cutoff Freq.", 10, 20000, 0.001f, 0.4f, 10000, hz),
    shaped ("filter_resonance", "Resonance", 0, 8, 0.0001f, 0.5f, 0.2f),
    shaped ("filter_contour", "Contour Amt.", 0, 1, 0.001f, 0.32f, 0, pc),
    shaped ("attack_filter", "Attack (VCF)", 0.01f, 10, 0.0001f, 0.33f, 0.1f, s),
    shaped ("decay_filter", "Decay (VCF)", 0.01f, 10, 0.0001f, 0.33f, 0.1f, s),
    shaped ("sustain_filter", "Sustain (VCF)", 0, 1, 0.001f, 0.32f, 1, pc),
    shaped ("attack_loudness", "Attack (VCA)", 0.001f, 10, 0.0001f, 0.33f, 0.1f, s),
    shaped ("decay_loudness", "Decay (VCA)", 0.004f, 10, 0.0001f, 0.33f, 0.1f, s),
    linear ("sustain_loudness", "Sustain (VCA)", 0, 1, 1, pc),
    onOff ("release_enabler", "Enable Release", false),
    onOff ("glide_enabler", "Enable Glide", false),
    onOff ("keyboard_control_1", "Keytrack 1 Enabler", false),
    onOff ("keyboard_control_2", "Keytrack 2 Enabler", false),
    onOff ("osc3_control_enabler", "Osc 3 Control", true),
    onOff ("osc_modulation_enabler", "Oscillator Modulation", false),
    onOff ("filter_modulation_enabler", "Filter Modulation", false),
    onOff ("ext_input_mute", "Ext. Input On", false),
    onOff ("gain_enabler", "Gain Enabler", true),
    choice ("modSx", "Mod. Source Osc. 3 / Filter EG", { "Osc. 3", "Filter EG" }, 1),
    choice ("modRx", "Mod. Source Noise / LFO", { "Noise", "LFO" }, 1),
    linear ("modulation_mix", "Modulation Mix", 0, 1, 1, pc),
    shaped ("modulation_wheel", "Modulation Amount", 0, 1, 0.0001f, 0.4f, 0, pc),
    shaped ("glide_rate", "Glide Rate", 0.001f, 2, 0.0001f, 0.33f, 0.001f, s),
    linear ("tune_wheel", "Tune knob", -12, 12, 0, st),
    linear ("ext_input_gain", "Ext. Input Gain", 0, 1, 0.3f, pc),
    linear ("gain", "Gain", 0, 1, 0.3f, pc),
    choice ("stealCriterion", "Note priority", { "Lowest", "Highest", "Oldest", "Newest" }, 3),
    shaped ("pitch_bend_range", "Bend Range", 0, 24, 0.01f, 1, 12, st),
    choice ("midi_channel", "MIDI Channel",
            { "All", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16" }, 0),
    choice ("osc_quality", "Osc. Quality", { "Classic", "Clean" }, 0),
    linear ("aftertouch_amount", "Aftertouch Amount", 0, 1, 0, pc),
    linear ("velocity_to_cutoff", "Velocity to Cutoff", 0, 1, 0, pc),
    onOff ("lfo_sync", "LFO Sync", false),
    choice ("lfo_sync_rate", "LFO Sync Rate",
            { "4/1", "2/1", "1/1", "1/2.", "1/2", "1/4.", "1/2T", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16",
              "1/32.", "1/16T", "1/32", "1/32T" }, 7),
    onOff ("lfo_retrigger", "LFO Retrigger", false),
    linear ("mpe_timbre_to_cutoff", "MPE Timbre to Cutoff", 0, 1, 0, pc),
};

// Looks up by ID, so callers don't depend on host order. The reference points to a parameter the
// processor owns and is good only while p lives.
juce::RangedAudioParameter& parameter (VornAudioProcessor& p, const char* id)
{
    auto* param = p.getParameterTree().getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}
} // namespace

TEST (ParameterLayout, MatchesTheTableInOrderKindRangeAndDefault)
{
    VornAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Stops here on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ (params.size(), static_cast<int> (expectedParameters.size()));

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& want = expectedParameters[i];
        SCOPED_TRACE (want.id);

        // The processor hands out base class pointers; ID, range and version hint need the ranged
        // type.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[static_cast<int> (i)]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), want.id);
        EXPECT_EQ (ranged->getName (100), want.name);
        EXPECT_EQ (ranged->getVersionHint(), 0);
        EXPECT_EQ (ranged->getLabel(), want.unit);
        EXPECT_TRUE (ranged->isAutomatable());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, want.minimum);
        EXPECT_FLOAT_EQ (range.end, want.maximum);
        EXPECT_FLOAT_EQ (range.interval, want.interval);
        EXPECT_FLOAT_EQ (range.skew, want.skew);
        // A symmetric skew bends the range outwards from its centre, so the same skew number would
        // mean a different curve.
        EXPECT_FALSE (range.symmetricSkew);
        // The default is stored normalised, so it is turned back into a plain value before it is
        // compared.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), want.defaultValue);
        // A new processor has to start at its defaults, not merely declare them.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), want.defaultValue);

        switch (want.kind)
        {
            case Kind::switchKind:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                break;
            case Kind::choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (c, nullptr);
                // Equal sizes are needed before the loop compares text by text. Order matters, as
                // the index is the value.
                ASSERT_EQ (c->choices.size(), static_cast<int> (want.choices.size()));
                for (size_t k = 0; k < want.choices.size(); ++k)
                    EXPECT_EQ (c->choices[static_cast<int> (k)], want.choices[k]);
                break;
            }
            // One class serves both kinds; the step and skew that tell them apart were compared
            // above.
            case Kind::linear:
            case Kind::shaped:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                break;
        }
    }
}

TEST (ParameterLayout, ValuesSnapToTheirRangesAndSkews)
{
    VornAudioProcessor processor;

    auto& noise = parameter (processor, "noise_gain");
    // Full travel gives the top of the range, 0.5 here, not 1.
    EXPECT_FLOAT_EQ (noise.convertFrom0to1 (1.0f), 0.5f);

    auto& lfo = parameter (processor, "lfo_rate");
    for (int step = 0; step <= 1000; ++step)
    {
        const auto hz = lfo.convertFrom0to1 (float (step) / 1000.0f);
        EXPECT_GE (hz, 0.05f);
        EXPECT_LE (hz, 200.0f);
        // remainder gives the signed distance to the nearest multiple, so 0.0999 counts as -0.0001
        // off the grid, where fmod would give nearly a whole step. The grid starts at 0.05, itself
        // a multiple of the step, so plain multiples are the right test.
        EXPECT_NEAR (std::remainder (hz, 0.05f), 0.0f, 1.0e-3f) << hz;
    }
    // Half travel gives about 0.05 + 199.95 * 0.5^(1 / 0.35), or 27.6 Hz, well under the 50 Hz
    // limit. An even spread would give about 100 Hz.
    EXPECT_LT (lfo.convertFrom0to1 (0.5f), 0.25f * 200.0f); // skew 0.35 favours the slow end
}

TEST (ParameterLayout, ListenersReceivePlainValues)
{
    VornAudioProcessor processor;

    // Keeps the calls in order of arrival, so the test can check their number and sequence as well
    // as their values.
    struct Recorder : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String& id, float v) override { seen.emplace_back (id, v); }
        std::vector<std::pair<juce::String, float>> seen;
    } recorder;

    auto& tree = processor.getParameterTree();
    tree.addParameterListener ("stealCriterion", &recorder);
    tree.addParameterListener ("noise_gain", &recorder);
    EXPECT_TRUE (recorder.seen.empty()); // registering sends nothing

    auto& priority = parameter (processor, "stealCriterion");
    // The host side takes a normalised value: index 1 of 0 to 3 goes in as a third, and the
    // listener should get 1. Both writes move away from the defaults, 3 and 0.3, so both are real
    // changes.
    priority.setValueNotifyingHost (priority.convertTo0to1 (1.0f));
    auto& noise = parameter (processor, "noise_gain");
    noise.setValueNotifyingHost (1.0f);

    // Exactly two calls, one for each write, already there when the setters have returned.
    ASSERT_EQ (recorder.seen.size(), 2u);
    EXPECT_EQ (recorder.seen[0].first, "stealCriterion");
    EXPECT_FLOAT_EQ (recorder.seen[0].second, 1.0f);
    EXPECT_FLOAT_EQ (recorder.seen[1].second, 0.5f);

    // The tree holds plain pointers to the recorder, which is declared after the processor and so
    // destroyed before it. Unregistering keeps the tree from pointing at a dead listener.
    tree.removeParameterListener ("stealCriterion", &recorder);
    tree.removeParameterListener ("noise_gain", &recorder);
}

// A name in the player's setup that is no parameter would leave that part of
// the setup to every preset.
TEST (ParameterLayout, ThePlayersSetupNamesParametersOfTheLayout)
{
    VornAudioProcessor processor;

    for (const auto* id : ParameterLayout::playerSetup)
    {
        EXPECT_NE (processor.getParameterTree().getParameter (id), nullptr) << id;
        // The lookup function has to agree with the list it answers for.
        EXPECT_TRUE (ParameterLayout::isPlayerSetup (id)) << id;
    }

    // A real parameter outside the setup, so a lookup that accepted any ID of the layout would
    // fail here.
    EXPECT_FALSE (ParameterLayout::isPlayerSetup ("filter_cutoff_rate"));
}

// A percent is the text of a fraction: a host that shows and takes text
// (VST3) reads 30 where the panel says 30 %, and what it types comes back
// as the fraction it stands for.
TEST (ParameterLayout, PercentIsTheTextOfAFractionBothWays)
{
    VornAudioProcessor processor;

    // The fraction is the plain value, not the position in the range. noise_gain shows the
    // difference: 0.5 is its top, normalised 1.0, yet its text is 50.0 and not 100.0.
    struct Case { const char* id; float fraction; const char* text; };
    const Case cases[] {
        { "osc1_gain", 0.3f, "30.0" },
        { "noise_gain", 0.5f, "50.0" },
        { "sustain_loudness", 1.0f, "100.0" },
        { "modulation_wheel", 0.0f, "0.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = parameter (processor, c.id);
        // getText takes a normalised value, hence the conversion first. The text carries no unit,
        // which the label supplies.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.fraction), 0), c.text);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.fraction, 1.0e-6f);
        // Text typed with its sign, such as "30.0 %", has to read the same as the bare number.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (juce::String (c.text) + " %")), c.fraction, 1.0e-6f);
    }
}

// Every parameter is in one of the panel's sections, for hosts that group controls.
TEST (ParameterSections, HoldEveryParameter)
{
    VornAudioProcessor processor;

    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        // Null is the answer for an ID in no section, so a parameter added to the layout but not
        // to a section fails here by name.
        EXPECT_NE (ParameterSections::of (id), nullptr) << id;
    }

    // Shows that the check above can fail: an unknown ID gets null rather than some fallback
    // section.
    EXPECT_EQ (ParameterSections::of ("no_such_parameter"), nullptr);
}
