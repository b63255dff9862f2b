#pragma once

#include "control/MpeZones.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class VornAudioProcessor;

// The panel's settings menu: how far the pitch wheel bends, which MIDI
// channel the synthesiser answers, MPE, the oscillators' quality, how much
// aftertouch, velocity and MPE's timbre do, and the tempo a synced LFO
// follows without a host. Each choice of a parameter reaches it as one
// gesture of its own, so it can be undone and hosts record it like a knob
// move; an MPE choice is one step to undo too; the tempo is the app's
// setting, no parameter. It follows nothing while closed: the menu reads the
// values as it opens.
class SettingsMenu
{
public:
    explicit SettingsMenu (VornAudioProcessor&);
    ~SettingsMenu();

    // The values offered, in each parameter's own units; a value set some
    // other way (a host, a preset) is shown among them, ticked, too.
    static constexpr std::array<float, 7> bendRanges { { 1.0f, 2.0f, 3.0f, 5.0f, 7.0f, 12.0f, 24.0f } };
    static constexpr std::array<float, 5> touchAmounts { { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f } };
    static constexpr std::array<float, 4> mpeNoteBendRanges { { 12.0f, 24.0f, 48.0f, 96.0f } };
    static constexpr int numMidiChannels = 16;
    static constexpr std::array<double, 13> tempos { { 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180 } };

    // MPE as offered: off, or one zone of every member channel there is.
    enum MpeChoice { mpeOff, mpeLowerZone, mpeUpperZone, numMpeChoices };

    // Item IDs: each setting's offered values by their index from the
    // setting's first item, the value set elsewhere at the setting's last;
    // a channel by its number (0 for all channels).
    enum MenuItem
    {
        firstBendRangeItem = 100,
        currentBendRangeItem = 199,
        firstMidiChannelItem = 200,
        firstQualityItem = 300,
        firstAftertouchItem = 400,
        currentAftertouchItem = 499,
        firstVelocityItem = 500,
        currentVelocityItem = 599,
        firstMpeItem = 600,
        currentMpeItem = 699,
        firstMpeNoteBendItem = 700,
        currentMpeNoteBendItem = 799,
        firstTimbreItem = 800,
        currentTimbreItem = 899,
        firstTempoItem = 900,
        currentTempoItem = 998,
        otherTempoItem = 999
    };

    // What the zones are, in words: "Off", "Lower zone, notes on channels 2-16", ...
    static juce::String describe (const MpeZones&);

    juce::PopupMenu menu() const;

    // "Other..." asks for the tempo in a dialog of its own.
    void choose (int item);

    // The tempo typed into that dialog: a number of beats a minute (kept
    // within the range), or nothing for text that is no number.
    static std::optional<double> tempoFromText (const juce::String&);

private:
    juce::PopupMenu mpeMenu() const;
    bool chooseMpe (int item);

    // One parameter offered as a submenu of values.
    struct Setting
    {
        Setting (juce::AudioProcessorValueTreeState&, Parameter, const char* title,
                 std::vector<float> offered, int firstItem, int currentItem);

        float value() const;
        juce::PopupMenu menu() const;
        bool choose (int item);

        juce::RangedAudioParameter& parameter;
        const juce::String title;
        const std::vector<float> offered;
        const int firstItem, currentItem;
    };

    juce::PopupMenu tempoMenu() const;
    void askForTempo();

    VornAudioProcessor& processor;
    Setting bendRange, midiChannel, quality, aftertouch, velocity, timbre;
    std::unique_ptr<juce::AlertWindow> tempoDialog;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SettingsMenu)
    JUCE_DECLARE_NON_COPYABLE (SettingsMenu)
};
