#include "editor/SettingsMenu.h"

#include "editor/ValueText.h"
#include "host/VornAudioProcessor.h"

#include <cmath>
#include <numeric>

namespace
{
juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& tree, Parameter which)
{
    auto* parameter = tree.getParameter (ParameterTable::idOf (which));
    jassert (parameter != nullptr); // the layout always has them
    return *parameter;
}

// Menu values and set values are the same floats; anything closer than a
// hundredth of a cent (or of a percent) is the same value.
constexpr float sameValue = 1.0e-4f;

// No item for a value set elsewhere: the choice has only the offered values.
constexpr int noCurrentItem = 0;

// Tempos closer than this, in beats a minute, are the same.
constexpr double sameTempo = 0.005;

juce::String tempoText (double bpm)
{
    return juce::String (bpm, bpm == std::round (bpm) ? 0 : 2) + " BPM";
}

std::vector<float> everyIndex (int count)
{
    std::vector<float> indices ((size_t) count);
    std::iota (indices.begin(), indices.end(), 0.0f);
    return indices;
}

// The offered values, the current one ticked; a current value not offered
// takes its place in the order, as an item of its own. Values closer than
// `same` are one value.
template <typename Values, typename TextOf>
juce::PopupMenu valuesMenu (const Values& offered, typename Values::value_type current, typename Values::value_type same,
                            int firstItem, int currentItem, TextOf textOf)
{
    bool currentOffered = false;

    juce::PopupMenu sub;
    const auto addCurrent = [&]
    {
        if (currentItem != noCurrentItem)
            sub.addItem (currentItem, textOf (current), true, true);
        currentOffered = true;
    };

    for (size_t i = 0; i < offered.size(); ++i)
    {
        if (! currentOffered && current < offered[i] - same)
            addCurrent();

        const auto isCurrent = std::abs (current - offered[i]) < same;
        sub.addItem (firstItem + (int) i, textOf (offered[i]), true, isCurrent);
        currentOffered = currentOffered || isCurrent;
    }

    if (! currentOffered)
        addCurrent();

    return sub;
}

juce::String channelSpan (int first, int last)
{
    return first == last ? "channel " + juce::String (first) : "channels " + juce::String (first) + "-" + juce::String (last);
}

MpeZones zonesOf (SettingsMenu::MpeChoice choice, MpeZones zones)
{
    // Each zone offered takes every member channel there is, which leaves no room for the other.
    zones.setMembers (MpeZones::Zone::lower, choice == SettingsMenu::mpeLowerZone ? MpeZones::maxMembers : 0);
    zones.setMembers (MpeZones::Zone::upper, choice == SettingsMenu::mpeUpperZone ? MpeZones::maxMembers : 0);
    return zones;
}

// The range the zones' notes bend by: the lower zone's unless only the upper one is on.
MpeZones::Zone rangeShownOf (const MpeZones& zones)
{
    return zones.getMembers (MpeZones::Zone::lower) == 0 && zones.getMembers (MpeZones::Zone::upper) > 0
             ? MpeZones::Zone::upper
             : MpeZones::Zone::lower;
}
} // namespace

SettingsMenu::Setting::Setting (juce::AudioProcessorValueTreeState& tree, Parameter which, const char* menuTitle,
                                std::vector<float> values, int first, int current)
    : parameter (parameterOf (tree, which)),
      title (menuTitle),
      offered (std::move (values)),
      firstItem (first),
      currentItem (current)
{
}

float SettingsMenu::Setting::value() const
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

juce::PopupMenu SettingsMenu::Setting::menu() const
{
    return valuesMenu (offered, value(), sameValue, firstItem, currentItem,
                       [this] (float v) { return ValueText::of (parameter, v); });
}

bool SettingsMenu::Setting::choose (int item)
{
    if (item < firstItem || item >= firstItem + (int) offered.size())
        return false;

    // One gesture, which the panel's undo history keeps as a step of its
    // own; a parameter that already holds the value is left alone.
    const auto normalised = parameter.convertTo0to1 (offered[(size_t) (item - firstItem)]);

    if (parameter.getValue() != normalised)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }

    return true;
}

//==============================================================================
SettingsMenu::SettingsMenu (VornAudioProcessor& processorToUse)
    : processor (processorToUse),
      bendRange (processor.getParameterTree(), Parameter::pitchBendRange, "Pitch bend range", { bendRanges.begin(), bendRanges.end() },
                 firstBendRangeItem, currentBendRangeItem),
      midiChannel (processor.getParameterTree(), Parameter::midiChannel, "MIDI channel", everyIndex (numMidiChannels + 1),
                   firstMidiChannelItem, noCurrentItem),
      quality (processor.getParameterTree(), Parameter::oscQuality, "Oscillator quality", everyIndex (2), firstQualityItem, noCurrentItem),
      aftertouch (processor.getParameterTree(), Parameter::aftertouchAmount, "Aftertouch to modulation",
                  { touchAmounts.begin(), touchAmounts.end() }, firstAftertouchItem, currentAftertouchItem),
      velocity (processor.getParameterTree(), Parameter::velocityToCutoff, "Velocity to cutoff (100% = 2 octaves)",
                { touchAmounts.begin(), touchAmounts.end() }, firstVelocityItem, currentVelocityItem),
      timbre (processor.getParameterTree(), Parameter::mpeTimbreToCutoff, "MPE timbre to cutoff (100% = 2 octaves each way)",
              { touchAmounts.begin(), touchAmounts.end() }, firstTimbreItem, currentTimbreItem)
{
}

juce::String SettingsMenu::describe (const MpeZones& zones)
{
    const auto lower = zones.getMembers (MpeZones::Zone::lower);
    const auto upper = zones.getMembers (MpeZones::Zone::upper);
    const auto lowerSpan = channelSpan (MpeZones::lowerMaster + 1, MpeZones::lowerMaster + lower);
    const auto upperSpan = channelSpan (MpeZones::upperMaster - upper, MpeZones::upperMaster - 1);

    if (lower > 0 && upper > 0)
        return "Lower zone on " + lowerSpan + ", upper zone on " + upperSpan;
    if (lower > 0)
        return "Lower zone, notes on " + lowerSpan;
    if (upper > 0)
        return "Upper zone, notes on " + upperSpan;
    return "Off";
}

juce::PopupMenu SettingsMenu::mpeMenu() const
{
    const auto zones = processor.getMpeZones();
    bool currentOffered = false;

    juce::PopupMenu sub;
    for (int choice = mpeOff; choice < numMpeChoices; ++choice)
    {
        const auto offered = zonesOf ((MpeChoice) choice, zones);
        const auto isCurrent = offered == zones;
        sub.addItem (firstMpeItem + choice, describe (offered), true, isCurrent);
        currentOffered = currentOffered || isCurrent;
    }

    // Zones a controller set up otherwise show as they are, ticked.
    if (! currentOffered)
        sub.addItem (currentMpeItem, describe (zones), true, true);

    sub.addSeparator();
    const auto range = zones.getMemberBendRange (rangeShownOf (zones));
    sub.addSubMenu ("Note bend range",
                    valuesMenu (mpeNoteBendRanges, range, sameValue, firstMpeNoteBendItem, currentMpeNoteBendItem,
                                [] (float v) { return ValueText::ofBendRange (v); }));
    return sub;
}

bool SettingsMenu::chooseMpe (int item)
{
    auto zones = processor.getMpeZones();

    if (item >= firstMpeItem && item < firstMpeItem + numMpeChoices)
    {
        processor.chooseMpeZones (zonesOf ((MpeChoice) (item - firstMpeItem), zones));
        return true;
    }

    if (item >= firstMpeNoteBendItem && item < firstMpeNoteBendItem + (int) mpeNoteBendRanges.size())
    {
        // Both zones' notes, so that a zone switched on later bends as far.
        const auto range = mpeNoteBendRanges[(size_t) (item - firstMpeNoteBendItem)];
        zones.setMemberBendRange (MpeZones::Zone::lower, range);
        zones.setMemberBendRange (MpeZones::Zone::upper, range);
        processor.chooseMpeZones (zones);
        return true;
    }

    return false;
}

juce::PopupMenu SettingsMenu::menu() const
{
    // The channels read as words, not as the parameter's bare numbers.
    juce::PopupMenu channel;
    const auto listening = juce::roundToInt (midiChannel.value());
    for (int c = 0; c <= numMidiChannels; ++c)
        channel.addItem (firstMidiChannelItem + c, c == 0 ? juce::String ("All channels") : "Channel " + juce::String (c),
                         true, c == listening);

    juce::PopupMenu menu;
    menu.addSubMenu (bendRange.title, bendRange.menu());
    menu.addSubMenu (midiChannel.title, channel);
    menu.addSubMenu ("MPE", mpeMenu());
    menu.addSeparator();
    menu.addSubMenu (quality.title, quality.menu());
    menu.addSubMenu (aftertouch.title, aftertouch.menu());
    menu.addSubMenu (velocity.title, velocity.menu());
    menu.addSubMenu (timbre.title, timbre.menu());
    menu.addSeparator();
    menu.addSubMenu ("Tempo without a host", tempoMenu());
    return menu;
}

juce::PopupMenu SettingsMenu::tempoMenu() const
{
    // A tempo typed in takes its place among the offered ones, ticked.
    auto sub = valuesMenu (tempos, processor.getTempoWithoutHost(), sameTempo, firstTempoItem, currentTempoItem, tempoText);
    sub.addSeparator();
    sub.addItem (otherTempoItem, "Other...");
    return sub;
}

void SettingsMenu::choose (int item)
{
    if (chooseMpe (item))
        return;

    if (item >= firstTempoItem && item < firstTempoItem + (int) tempos.size())
        processor.setTempoWithoutHost (tempos[(size_t) (item - firstTempoItem)]);
    else if (item == otherTempoItem)
        askForTempo();

    for (auto* setting : { &bendRange, &midiChannel, &quality, &aftertouch, &velocity, &timbre })
        if (setting->choose (item))
            return;
}

SettingsMenu::~SettingsMenu() = default;

std::optional<double> SettingsMenu::tempoFromText (const juce::String& text)
{
    const auto trimmed = text.trim().upToFirstOccurrenceOf (" ", false, false);

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        return std::nullopt;

    return juce::jlimit (VornAudioProcessor::lowestTempoWithoutHost, VornAudioProcessor::highestTempoWithoutHost,
                         trimmed.getDoubleValue());
}

void SettingsMenu::askForTempo()
{
    tempoDialog = std::make_unique<juce::AlertWindow> (
        "Tempo without a host",
        "Beats a minute, " + juce::String (VornAudioProcessor::lowestTempoWithoutHost) + " to "
            + juce::String (VornAudioProcessor::highestTempoWithoutHost) + ":",
        juce::MessageBoxIconType::NoIcon);
    tempoDialog->addTextEditor ("bpm", juce::String (processor.getTempoWithoutHost()));
    tempoDialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    tempoDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The menu may be gone (the panel closed) by the time the dialog is.
    juce::WeakReference<SettingsMenu> menu (this);
    tempoDialog->enterModalState (true, juce::ModalCallbackFunction::create ([menu] (int result)
    {
        if (auto* self = menu.get())
        {
            if (result == 1 && self->tempoDialog != nullptr)
                if (const auto bpm = tempoFromText (self->tempoDialog->getTextEditorContents ("bpm")))
                    self->processor.setTempoWithoutHost (*bpm);

            self->tempoDialog.reset();
        }
    }));
}
