#pragma once

#include "editor/PresetLibrary.h"
#include "editor/SettingsMenu.h"
#include "tuning/Tuning.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

class VornAudioProcessor;

// The presets along the bottom of the panel: the current preset's name,
// marked once the sound has moved away from it, buttons for the previous and
// next preset, a menu of the factory presets by kind and of the user's own,
// the tuning (named, with a menu to load a Scala scale or keyboard mapping or
// go back to twelve-tone equal) and the settings menu. Everything it loads goes through the processor's
// preset loading, as the Load button's files do, so the player's setup and
// the MIDI controller bindings stay, and each load is one step to undo.
class PresetStrip final : public juce::Component,
                          private juce::ValueTree::Listener,
                          private juce::AsyncUpdater,
                          private juce::Timer
{
public:
    enum Part
    {
        previousButton = 0,
        nameButton, // opens the preset menu
        nextButton,
        settingsButton,
        tuningButton // names the tuning and opens its menu
    };

    static constexpr int numParts = 5;

    // Shown after the name while the sound differs from the preset.
    static constexpr const char* editedMark = " *";

    PresetStrip (VornAudioProcessor&, const juce::File& factoryFolder);
    ~PresetStrip() override;

    // Loads a preset file as the Load button does. A file that cannot be read
    // or is not a preset of this synthesiser changes nothing, and the strip
    // says so in place of the name for a while. True when it loaded.
    bool loadPreset (const juce::File&);

    // The panel has just saved the sound to this file.
    void presetSaved (const juce::File&);

    // The preset before (-1) or after (+1) the current one; see PresetLibrary::neighbour.
    void step (int direction);

    // The preset menu, read from the folders as it opens, and what choosing
    // each of its items does.
    juce::PopupMenu presetMenu();
    void choosePresetMenuItem (int item);

    // The tuning menu, and what choosing each of its items does.
    enum TuningItem
    {
        loadScaleItem = 1,
        loadKeyboardMapItem,
        resetTuningItem
    };

    juce::PopupMenu tuningMenu() const;
    void chooseTuningMenuItem (int item);

    // Loads a Scala scale (.scl) or keyboard mapping (.kbm) into the tuning.
    // A file that does not read changes nothing, and the strip says which
    // line is wrong and why in place of the preset's name. True when it loaded.
    bool loadScale (const juce::File&);
    bool loadKeyboardMap (const juce::File&);
    void resetTuning();

    SettingsMenu& getSettingsMenu() noexcept { return settings; }
    juce::TextButton& getButton (Part which) noexcept { return buttons[(size_t) which]; }

    // Where the factory presets are; the panel gives the folder beside the
    // program, tests their own.
    void setFactoryFolder (const juce::File& folder) { factoryFolder = folder; }

    void resized() override;

    // Item IDs: factory presets from 1, the user's from firstUserItem, in
    // the order PresetLibrary lists them.
    static constexpr int firstFactoryItem = 1;
    static constexpr int firstUserItem = 10000;

private:
    // The current preset's file, or for a host's preset the factory preset of its name.
    juce::File currentFile() const;
    void refresh();
    void showProblem (const juce::String& problem);
    void clearProblem();
    // Opens the menu below one of the strip's buttons; choose takes the item chosen.
    void showMenu (juce::PopupMenu menu, Part below, void (*choose) (PresetStrip&, int));
    bool applyTuning (const Tuning::Result&, const juce::File&);
    void showTuningName();
    void timerCallback() override;

    void parametersChanged();
    void handleAsyncUpdate() override { refresh(); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { parametersChanged(); }
    void valueTreeRedirected (juce::ValueTree&) override { parametersChanged(); }

    VornAudioProcessor& processor;
    juce::File factoryFolder;
    PresetLibrary menuLibrary; // the folders as the preset menu last showed them
    SettingsMenu settings;
    std::array<juce::TextButton, numParts> buttons;
    bool showingProblem = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetStrip)
};
