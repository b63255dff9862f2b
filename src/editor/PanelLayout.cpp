/*
 * Holds the fixed geometry of the front panel: which control sits where and which parameter it
 * belongs to, plus the command buttons, dividing lines, lettering and small waveform drawings. The
 * control and button tables are constant arrays, while lines(), texts() and glyphPolylines() each
 * build a vector on their first call and hand out a reference to it from then on. Lettering and
 * drawings have coordinates of their own, not derived from the control table, so moving a knob
 * means moving its label, scale numbers and glyphs by hand as well. Nothing is drawn here; callers
 * read the data.
 */
#include "editor/PanelLayout.h"

namespace PanelLayout
{
namespace
{
// A row's kind decides how its look number is read: 0 is choiceKnob for a knob but orangeSwitch
// for a switch. Change the two together when a row turns from one into the other.
constexpr auto knob = ControlKind::knob;
constexpr auto horizontal = ControlKind::horizontalSwitch;
constexpr auto vertical = ControlKind::verticalSwitch;
} // namespace

// The table must hold exactly numControls rows. One too many does not compile, but one too few
// does, leaving a last entry with a null name and zero size. The definition also needs the
// header's extern declaration before it: without that, a const array at namespace scope would be
// private to this file. The oscillators' knobs repeat every 113 pixels, so the octave knobs stand
// at y 38, 151 and 264.
const std::array<Control, numControls> controls { {
    { "octave_osc1_slider", knob, Parameter::osc1Octave, 237, 38, 85, 75, choiceKnob },
    { "waveform_osc1_slider", knob, Parameter::osc1Waveform, 449, 38, 85, 75, choiceKnob },
    { "waveform_osc2_slider", knob, Parameter::osc2Waveform, 449, 151, 85, 75, choiceKnob },
    { "octave_osc3_slider", knob, Parameter::osc3Octave, 237, 264, 85, 75, choiceKnob },
    { "detune_osc2_slider", knob, Parameter::osc2Detune, 345, 145, 85, 87, semitoneKnob },
    { "octave_osc2_slider", knob, Parameter::osc2Octave, 237, 151, 85, 75, choiceKnob },
    { "detune_osc3_slider", knob, Parameter::osc3Detune, 345, 258, 85, 87, semitoneKnob },
    { "waveform_osc3_slider", knob, Parameter::osc3Waveform, 449, 264, 85, 75, choiceKnob },
    { "gain_osc1_slider", knob, Parameter::osc1Gain, 566, 38, 85, 75, continuousKnob },
    { "gain_osc2_slider", knob, Parameter::osc2Gain, 566, 151, 85, 75, continuousKnob },
    { "gain_osc3_slider", knob, Parameter::osc3Gain, 566, 264, 85, 75, continuousKnob },
    { "mute_osc1_slider", horizontal, Parameter::osc1On, 656, 56, 54, 40, blueSwitch },
    { "mute_osc2_slider", horizontal, Parameter::osc2On, 656, 168, 54, 40, blueSwitch },
    { "mute_osc3_slider", horizontal, Parameter::osc3On, 656, 280, 54, 40, blueSwitch },
    { "mute_noise_slider", horizontal, Parameter::noiseOn, 656, 224, 54, 40, blueSwitch },
    { "gain_noise_slider", knob, Parameter::noiseGain, 715, 207, 85, 75, continuousKnob },
    { "attack_loudness_slider", knob, Parameter::loudnessAttack, 920, 264, 85, 75, continuousKnob },
    { "decay_loudness_slider", knob, Parameter::loudnessDecay, 1027, 264, 85, 75, continuousKnob },
    { "sustain_loudness_slider", knob, Parameter::loudnessSustain, 1134, 264, 85, 75, continuousKnob },
    { "attack_filter_slider", knob, Parameter::filterAttack, 920, 140, 85, 75, continuousKnob },
    { "decay_filter_slider", knob, Parameter::filterDecay, 1027, 140, 85, 75, continuousKnob },
    { "contour_filter_slider", knob, Parameter::contourAmount, 1134, 38, 85, 75, continuousKnob },
    { "resonance_filter_slider", knob, Parameter::resonance, 1027, 38, 85, 75, continuousKnob },
    { "cutoff_rate_filter_slider", knob, Parameter::cutoff, 920, 38, 85, 75, continuousKnob },
    { "sustain_filter_slider", knob, Parameter::filterSustain, 1134, 140, 85, 75, continuousKnob },
    { "filter_modulation_enabler_slider", horizontal, Parameter::filterModulation, 852, 56, 54, 40, orangeSwitch },
    { "rate_glide_slider", knob, Parameter::glideRate, 1247, 140, 85, 75, continuousKnob },
    { "osc_modulation_enabler_slider", horizontal, Parameter::oscModulation, 170, 113, 54, 40, orangeSwitch },
    { "rate_lfo_slider", knob, Parameter::lfoRate, 19, 38, 85, 75, continuousKnob },
    { "waveform_lfo_slider", horizontal, Parameter::lfoWaveform, 124, 56, 54, 40, blueSwitch },
    { "glide_enabler_slider", horizontal, Parameter::glideOn, 1339, 160, 54, 40, whiteSwitch },
    { "release_enabler_slider", horizontal, Parameter::releaseOn, 1150, 354, 54, 40, whiteSwitch },
    { "type_noise_slider", vertical, Parameter::noiseType, 805, 218, 54, 54, blueSwitch },
    { "gain_vorn_slider", knob, Parameter::gain, 1247, 264, 85, 75, continuousKnob },
    { "gain_enabler_slider", horizontal, Parameter::gainOn, 1339, 284, 54, 40, greySwitch },
    { "osc3_control_enabler_slider", vertical, Parameter::osc3KeyboardControl, 185, 274, 40, 54, orangeSwitch },
    { "modulation_mix_slider", knob, Parameter::modulationMix, 19, 253, 85, 75, continuousKnob },
    { "mod_rx_slider", horizontal, Parameter::modulationRightSource, 123, 290, 54, 40, greySwitch },
    { "mod_sx_slider", horizontal, Parameter::modulationLeftSource, 123, 250, 54, 40, greySwitch },
    { "pitch_wheel_slider", knob, Parameter::tune, 1278, 32, 85, 87, semitoneKnob },
    { "gain_ext_input_slider", knob, Parameter::externalInputGain, 715, 94, 85, 75, continuousKnob },
    { "modulation_wheel_slider", knob, Parameter::modulationAmount, 56, 151, 85, 75, continuousKnob },
    { "keyboard_control1_slider", horizontal, Parameter::keyboardControl1, 852, 107, 54, 40, orangeSwitch },
    { "keyboard_control2_slider", horizontal, Parameter::keyboardControl2, 852, 158, 54, 40, orangeSwitch },
    { "mute_ext_input_slider", horizontal, Parameter::externalInputOn, 656, 112, 54, 40, blueSwitch },
} };

// Left to right along the bottom strip they read Panic, Undo, Redo, Load, Save.
const std::array<Button, numButtons> buttons { {
    { "Save", 1300, 413, 86, 24 },
    { "Load", 1204, 413, 86, 24 },
    { "Redo", 1092, 413, 86, 24 },
    { "Undo", 996, 413, 86, 24 },
    { "Panic", 884, 413, 86, 24 },
} };

// The static local is built on the first call, once even if several threads call together, and
// lives until the program ends, so callers may keep the reference.
const std::vector<juce::Rectangle<int>>& lines()
{
    // Each line is a rectangle one or two pixels thick, given as x, y, width, height. The vertical
    // dividers reach down to y 400, which is separatorY: the one at x 198 covers 0 to 106, leaves
    // 30 pixels open, then runs 264 more from 136. The horizontal one starts at x 880 and is 360
    // wide, so it meets the divider at 1240.
    static const std::vector<juce::Rectangle<int>> all {
        // controllers | oscillator bank, open at the oscillator modulation switch
        { 198, 0, 1, 106 }, { 198, 136, 1, 264 },
        // oscillator bank | mixer
        { 550, 0, 1, 400 },
        // mixer | modifier, open beside the filter modulation and keyboard switches
        { 880, 0, 1, 48 }, { 880, 79, 1, 45 }, { 880, 130, 1, 20 }, { 880, 181, 1, 219 },
        // filter contour row over loudness contour row
        { 880, 230, 360, 1 },
        // modifier | output
        { 1240, 0, 1, 400 },
        // centre marks over the detune knobs
        { 386, 137, 2, 16 }, { 386, 250, 2, 16 },
    };
    return all;
}

namespace
{
// Font heights are independent of the boxes the text goes in. Scale numbers, for instance, have an
// 11-pixel font in a box 6 pixels high, so the box sets where the text is centred and not how tall
// it is.
constexpr float headingHeight = 27.0f;
constexpr float labelHeight = 11.0f;
constexpr float smallLabelHeight = 10.0f;
constexpr float scaleHeight = 11.0f;

// All three centre the text vertically in its box and differ in the horizontal direction alone.
const auto centred = juce::Justification::centred;
const auto centredLeft = juce::Justification::centredLeft;
const auto centredRight = juce::Justification::centredRight;

// A scale number placed relative to the top left corner of its knob. dx and dy may be negative,
// which puts the number left of or above the knob's own bounds.
struct RelativeText
{
    // Turned into a juce::String from a plain char pointer, which JUCE expects to be ASCII. A
    // label with other characters would need an explicit UTF-8 conversion.
    const char* text;
    int dx, dy, w, h;
};

// Appends one Text per scale entry, shifted to the knob's position. With the knob at { 19, 38 },
// the "4" of zeroToTen, offset { 19, -2 }, lands at { 38, 36 } and keeps its size of 8 by 6.
void addScale (std::vector<Text>& out, juce::Point<int> knobOrigin, std::initializer_list<RelativeText> scale)
{
    for (const auto& t : scale)
        out.push_back ({ t.text, { knobOrigin.x + t.dx, knobOrigin.y + t.dy, t.w, t.h }, scaleHeight, true, centred });
}

// 0 to 10 beside ticks 0, 2, 4, 6, 8 and 10 of an 11-tick knob.
const std::initializer_list<RelativeText> zeroToTen {
    { "0", 14, 69, 8, 6 }, { "2", -3, 32, 8, 6 }, { "4", 19, -2, 8, 6 },
    { "6", 58, -2, 8, 6 }, { "8", 80, 32, 8, 6 }, { "10", 59, 69, 16, 6 },
};

// The same four positions as in zeroToTen, so an adjustment to one of those belongs here too.
const std::initializer_list<RelativeText> twoToEight {
    { "2", -3, 32, 8, 6 }, { "4", 19, -2, 8, 6 }, { "6", 58, -2, 8, 6 }, { "8", 80, 32, 8, 6 },
};

// Footages beside the six ticks of an octave knob.
const std::initializer_list<RelativeText> octaves {
    { "LO", 6, 70, 16, 6 }, { "32'", -11, 32, 15, 6 }, { "16'", 13, -4, 17, 6 },
    { "8'", 60, -4, 9, 6 }, { "4'", 81, 32, 12, 6 }, { "2'", 63, 70, 14, 6 },
};

// There is no entry for 0: the centre marks in lines() stand at that place, at x 386 above each
// detune knob.
const std::initializer_list<RelativeText> detune {
    { "-7", -3, 67, 10, 6 }, { "-5", -11, 40, 11, 6 }, { "-3", -3, 12, 11, 6 }, { "-1", 19, -5, 11, 6 },
    { "1", 54, -5, 8, 6 }, { "3", 77, 12, 8, 6 }, { "5", 84, 40, 8, 6 }, { "7", 77, 67, 8, 6 },
};

// Gathers the panel's lettering into one list. Fixed labels are added one by one with absolute
// boxes, and repeated scales go through addScale() with the origin of each knob.
std::vector<Text> buildTexts()
{
    std::vector<Text> t;

    auto add = [&t] (const char* text, int x, int y, int w, int h, float fontHeight, bool bold,
                     juce::Justification justification = juce::Justification::centred)
    {
        t.push_back ({ text, { x, y, w, h }, fontHeight, bold, justification });
    };

    // Section headings
    add ("CONTROLLERS", 14, 356, 171, 24, headingHeight, false);
    add ("OSCILLATOR  BANK", 253, 356, 234, 24, headingHeight, false);
    add ("MIXER", 675, 356, 72, 24, headingHeight, false);
    add ("MODIFIER", 994, 356, 132, 24, headingHeight, false);
    add ("OUTPUT", 1270, 356, 100, 24, headingHeight, false);

    // Titles
    add ("OSCILLATOR-1", 340, 18, 96, 16, 14.0f, true);
    add ("OSCILLATOR-2", 340, 122, 97, 16, 14.0f, true);
    add ("OSCILLATOR-3", 340, 235, 96, 16, 14.0f, true);
    add ("FILTER", 1045, 8, 49, 16, 13.0f, true);
    add ("LOUDNESS CONTOUR", 980, 230, 160, 16, 15.0f, true);

    // Control labels
    add ("LFO", 86, 16, 27, 14, labelHeight, true);
    add ("MODULATION AMOUNT", 38, 131, 123, 14, labelHeight, true);
    add ("MODULATION TYPE", 46, 233, 107, 14, labelHeight, true);
    add ("RANGE", 262, 16, 35, 14, labelHeight, true);
    add ("FREQUENCY", 352, 32, 67, 14, labelHeight, true);
    add ("WAVEFORM", 462, 16, 59, 14, labelHeight, true);
    add ("VOLUME", 579, 16, 59, 14, labelHeight, true);
    // A label of two lines is two entries whose boxes may overlap, because the text is centred in
    // each. Here the middles are at y 72 and 81, nine pixels apart; AMOUNT and OF CONTOUR below
    // have theirs at 16 and 26.
    add ("EXTERNAL", 718, 65, 80, 14, labelHeight, true);
    add ("INPUT VOLUME", 718, 74, 80, 14, labelHeight, true);
    add ("NOISE VOLUME", 717, 188, 80, 14, labelHeight, true);
    add ("CUTOFF FREQUENCY", 910, 16, 104, 14, labelHeight, true);
    add ("EMPHASIS", 1042, 20, 56, 14, labelHeight, true);
    add ("AMOUNT", 1152, 9, 48, 14, labelHeight, true);
    add ("OF CONTOUR", 1142, 16, 70, 20, labelHeight, true);
    add ("ATTACK TIME", 926, 120, 72, 14, labelHeight, true);
    add ("DECAY TIME", 1038, 120, 64, 14, labelHeight, true);
    add ("SUSTAIN LEVEL", 1136, 120, 80, 14, labelHeight, true);
    // The loudness row repeats the filter row's three captions at the same x, 122 pixels lower.
    add ("ATTACK TIME", 926, 242, 72, 14, labelHeight, true);
    add ("DECAY TIME", 1038, 242, 64, 14, labelHeight, true);
    add ("SUSTAIN LEVEL", 1136, 242, 80, 14, labelHeight, true);
    add ("TUNE", 1284, 12, 72, 14, labelHeight, true);
    add ("GLIDE", 1302, 120, 35, 14, labelHeight, true);
    add ("VOLUME", 1290, 244, 59, 14, labelHeight, true);
    // These number the two keyboard control switches, each 13 pixels below its switch's top: 107 +
    // 13 = 120 and 158 + 13 = 171.
    add ("1", 845, 120, 11, 14, labelHeight, true);
    add ("2", 845, 171, 11, 14, labelHeight, true);

    // Switch labels
    add ("OSCILLATOR ", 166, 102, 63, 17, smallLabelHeight, true);
    add ("MODULATION", 166, 110, 63, 17, smallLabelHeight, true);
    add ("OSC.3", 200, 256, 31, 17, smallLabelHeight, true);
    add ("CONTROL", 200, 264, 48, 18, smallLabelHeight, true);
    // Two names each for the two stacked modulation source switches. They sit 30 pixels below the
    // top of their switch: 250 + 30 = 280 for the first pair and 290 + 30 = 320 for the second.
    add ("OSC.3", 115, 280, 31, 9, smallLabelHeight, true);
    add ("FILTER EG", 149, 280, 48, 9, smallLabelHeight, true);
    add ("NOISE", 115, 320, 32, 9, smallLabelHeight, true);
    add ("LFO", 160, 320, 24, 9, smallLabelHeight, true);
    // The next four name the two ends of the modulation mix knob. It stands at y 253 and is 75
    // high, so the names start right at its lower edge, y 328.
    add ("OSC.3 /", 5, 328, 43, 6, smallLabelHeight, true, centredLeft);
    add ("FILTER EG", 5, 334, 48, 9, smallLabelHeight, true);
    add ("NOISE /", 68, 328, 41, 6, smallLabelHeight, true, centredLeft);
    add ("LFO", 68, 334, 24, 9, smallLabelHeight, true, centredLeft);
    // The noise type switch is vertical and spans y 218 to 272, so its names are centred just
    // above and just below it.
    add ("WHITE", 812, 207, 39, 17, smallLabelHeight, true);
    add ("PINK", 812, 268, 39, 17, smallLabelHeight, true);
    add ("FILTER", 848, 44, 63, 17, smallLabelHeight, true);
    add ("MODULATION", 848, 52, 63, 17, smallLabelHeight, true);
    add ("KEYBOARD", 848, 146, 63, 17, smallLabelHeight, true);
    add ("CONTROL", 848, 154, 63, 17, smallLabelHeight, true);
    add ("RELEASE ", 1153, 354, 46, 12, smallLabelHeight, true);

    // "ON" below the end of each switch that means on
    for (const auto& p : { juce::Point<int> { 206, 136 }, { 692, 79 }, { 692, 136 }, { 692, 191 }, { 692, 247 },
                           { 692, 303 }, { 888, 78 }, { 888, 130 }, { 888, 180 }, { 1375, 183 }, { 1375, 307 },
                           { 1186, 377 } })
        add ("ON", p.x, p.y, 16, 17, smallLabelHeight, true);

    // Scales
    for (const auto& origin : { juce::Point<int> { 19, 38 }, { 56, 151 }, { 566, 38 }, { 566, 151 }, { 566, 264 },
                                { 715, 94 }, { 715, 207 }, { 1027, 38 }, { 1134, 38 }, { 1134, 140 }, { 1134, 264 },
                                { 1247, 140 }, { 1247, 264 } })
        addScale (t, origin, zeroToTen);

    addScale (t, { 19, 253 }, twoToEight); // the modulation mix's ends carry source names instead

    // These origins repeat the x and y of the octave knobs in `controls`, and the detune loop does
    // the same for its knobs. No code ties them together, so a moved knob leaves its scale behind
    // unless the origin changes too.
    for (const auto y : { 38, 151, 264 })
        addScale (t, { 237, y }, octaves);

    for (const auto y : { 145, 258 })
        addScale (t, { 345, y }, detune);

    // Tune knob: semitones
    add ("0", 1316, 25, 8, 6, scaleHeight, true);
    // The tune scale uses absolute boxes rather than offsets. Each negative number and its
    // positive partner lie about evenly on both sides of the knob's middle, x 1320.5, which is
    // 1278 plus half of 85.
    add ("-3", 1285, 35, 11, 6, scaleHeight, true);
    add ("3", 1345, 35, 8, 6, scaleHeight, true);
    add ("-6", 1270, 58, 10, 6, scaleHeight, true);
    add ("6", 1360, 58, 8, 6, scaleHeight, true);
    add ("-9", 1270, 86, 11, 6, scaleHeight, true);
    add ("9", 1360, 86, 8, 6, scaleHeight, true);
    add ("-12", 1280, 112, 22, 6, scaleHeight, true);
    add ("12", 1339, 112, 14, 6, scaleHeight, true);

    // Cutoff knob: octaves about the middle
    add ("0", 959, 31, 8, 6, scaleHeight, true);
    // Right-justified so that the digit, not the minus sign, stays next to the knob: the text ends
    // at x 930 here and at 928 for -4.
    add ("-2", 920, 48, 10, 6, scaleHeight, true, centredRight);
    add ("-4", 918, 91, 10, 6, scaleHeight, true, centredRight);
    add ("2", 993, 48, 8, 6, scaleHeight, true);
    add ("4", 995, 91, 8, 6, scaleHeight, true);

    // Contour times, one column per knob: filter attack, filter decay,
    // loudness attack, loudness decay.
    struct TimeScale
    {
        // The same label is wanted at four knobs, so it is stored once with four boxes.
        const char* text;
        std::array<juce::Rectangle<int>, 4> areas;
        float fontHeight;
        juce::Justification justification;
    };

    // Read clockwise from the lower left, the numbers go 10, 50, 450, 2, 6, with M-SEC. under the
    // left side and SEC. under the right. The loudness boxes are the filter boxes 124 pixels
    // lower, the distance between the two knob rows (140 and 264), for example 150 and 274 for
    // "50".
    const TimeScale times[] = {
        { "50", { { { 912, 150, 19, 6 }, { 1024, 150, 14, 6 }, { 912, 274, 19, 6 }, { 1024, 274, 14, 6 } } }, scaleHeight, centredRight },
        { "450", { { { 952, 133, 19, 6 }, { 1060, 133, 20, 6 }, { 952, 257, 19, 6 }, { 1059, 257, 22, 6 } } }, scaleHeight, centred },
        { "2", { { { 994, 150, 7, 6 }, { 1101, 150, 8, 6 }, { 994, 274, 8, 6 }, { 1101, 274, 8, 6 } } }, scaleHeight, centred },
        { "10", { { { 913, 191, 15, 6 }, { 1018, 191, 18, 6 }, { 913, 315, 15, 6 }, { 1018, 315, 18, 6 } } }, scaleHeight, centred },
        { "6", { { { 997, 191, 8, 6 }, { 1104, 191, 8, 6 }, { 997, 315, 8, 6 }, { 1104, 315, 8, 6 } } }, scaleHeight, centred },
        { "M-SEC.", { { { 918, 211, 32, 6 }, { 1025, 211, 32, 6 }, { 918, 335, 32, 6 }, { 1025, 335, 32, 6 } } }, smallLabelHeight, centred },
        { "SEC.", { { { 980, 211, 21, 6 }, { 1087, 211, 21, 6 }, { 980, 335, 21, 6 }, { 1087, 335, 21, 6 } } }, smallLabelHeight, centred },
    };

    // Seven labels at four knobs each add 28 entries.
    for (const auto& scale : times)
        for (const auto& area : scale.areas)
            t.push_back ({ scale.text, area, scale.fontHeight, true, scale.justification });

    return t;
}

// Returns a shifted copy and leaves the source untouched, so one set of glyphs can serve several
// oscillators. A positive dy moves down the screen.
Polyline movedDown (const Polyline& line, float dy)
{
    Polyline moved;
    for (const auto& p : line)
        moved.push_back (p.translated (0.0f, dy));
    return moved;
}

// The number of line segments must agree with numGlyphSegments in the header. A polyline of n
// points has n - 1 segments: oscillators 1 and 2 have 19 each, oscillator 3 has 18 because its
// second glyph is one point shorter, and the two LFO glyphs have 6, which gives 62.
std::vector<Polyline> buildGlyphs()
{
    // Around oscillator 1's waveform knob, one glyph per choice, from the start
    // of the arc (lower left) to its end (lower right).
    const std::vector<Polyline> oscillator1 {
        { { 463, 119 }, { 468, 111 }, { 473, 119 } },                           // triangle
        { { 442, 77 }, { 449, 69 }, { 449, 74 }, { 453, 77 } },                 // saw then triangle
        { { 466, 38 }, { 473, 30 }, { 473, 38 } },                              // rising saw
        { { 510, 38 }, { 510, 30 }, { 518, 30 }, { 518, 38 }, { 526, 38 } },    // square
        { { 532, 77 }, { 532, 69 }, { 538, 69 }, { 538, 77 }, { 547, 77 } },    // wide pulse
        { { 510, 119 }, { 510, 111 }, { 515, 111 }, { 515, 119 }, { 526, 119 } }, // narrow pulse
    };
    // Written directly in oscillator 3's position, unlike the shapes above: its base at y 303 is
    // already 77 + 226, so it must not go through movedDown().
    const Polyline fallingSaw { { 445, 303 }, { 445, 295 }, { 452, 303 } };

    std::vector<Polyline> all;

    for (const auto& glyph : oscillator1)
        all.push_back (glyph);

    // 113 is the distance from one oscillator row to the next, and oscillator 3 below uses twice
    // that, 226.
    for (const auto& glyph : oscillator1)
        all.push_back (movedDown (glyph, 113.0f));

    // Index 1 is the saw-then-triangle glyph, the one shape oscillator 3 does not share.
    // Reordering the list above means changing this index as well.
    for (size_t i = 0; i < oscillator1.size(); ++i)
        all.push_back (i == 1 ? fallingSaw : movedDown (oscillator1[i], 226.0f));

    // Under the LFO waveform switch's two positions
    all.push_back ({ { 133, 93 }, { 138, 85 }, { 143, 93 } });
    // The square goes right of the switch's middle, x 151, and the triangle before it goes left.
    all.push_back ({ { 161, 93 }, { 161, 85 }, { 169, 85 }, { 169, 93 }, { 177, 93 } });

    return all;
}
} // namespace

// Built on first use and then shared, as in lines(), so the strings are created once however often
// the panel is painted.
const std::vector<Text>& texts()
{
    static const auto all = buildTexts();
    return all;
}

// Returns 20 polylines: six for each oscillator in order, then the two for the LFO.
const std::vector<Polyline>& glyphPolylines()
{
    static const auto all = buildGlyphs();
    return all;
}
} // namespace PanelLayout
