#pragma once

#include "parameters/ParameterTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// Where everything on the front panel goes, in editor pixels. The editor
// places its controls from these tables and paints the panel artwork from them.
namespace PanelLayout
{
constexpr int width = 1400;
constexpr int height = 450;

enum class ControlKind
{
    knob,
    horizontalSwitch,
    verticalSwitch
};

// The editor's three knob looks and four switch looks.
enum KnobLook
{
    choiceKnob = 0,     // small cap, 6 ticks: octave and waveform
    continuousKnob = 1, // 11 ticks: every continuous control
    semitoneKnob = 2    // large cap, 17 ticks: detune and tune
};

enum SwitchLook
{
    orangeSwitch = 0, // modulation routing, keyboard and oscillator-3 control
    blueSwitch = 1,   // mixer on/off, noise type, LFO waveform
    greySwitch = 2,   // modulation sources, output gain enabler
    whiteSwitch = 3   // glide and release enablers
};

struct Control
{
    const char* componentName;
    ControlKind kind;
    Parameter parameter;
    int x, y, w, h;
    int look; // a KnobLook for knobs, a SwitchLook for switches
};

struct Button
{
    const char* text;
    int x, y, w, h;
};

struct Text
{
    juce::String text;
    juce::Rectangle<int> area;
    float fontHeight;
    bool bold;
    juce::Justification justification;
};

using Polyline = std::vector<juce::Point<float>>;

constexpr int numControls = 45;
constexpr int numButtons = 5;
constexpr int numGlyphSegments = 62;

// In the order they are created.
extern const std::array<Control, numControls> controls;
extern const std::array<Button, numButtons> buttons;

const juce::Colour buttonColour { 0xff4d4d4d };

// The preset strip with its Settings button: on the bottom strip, between the
// credit line and Panic, in line with the command buttons.
const juce::Rectangle<int> presetStripArea { 390, 413, 470, 24 };

// Panel artwork.
const juce::Colour panelTop { 0xff4a4040 }, panelBottom { 0xff423232 };
const juce::Colour stripBottom { 0xff0e0e0e }, stripTop { 0xff202020 };
const juce::Colour ink { 0xffffffff };
// Around the panel, where a host's window is larger than the zoomed panel.
const juce::Colour surround { 0xff303030 };

constexpr int separatorY = 400;
constexpr float glyphThickness = 2.0f;

const std::vector<juce::Rectangle<int>>& lines();
const std::vector<Text>& texts();
const std::vector<Polyline>& glyphPolylines(); // 62 segments between consecutive points

const juce::String productName { "Tavrix" };
const juce::String creditLine { "Tavrix monophonic synthesiser :: V1.2" };
} // namespace PanelLayout
