#include "editor/SettingsMenu.h"

#include "editor/ValueText.h"

#include <cmath>

namespace
{
juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* parameter = tree.getParameter (id);
    jassert (parameter != nullptr); // the layout always has both
    return *parameter;
}

// Menu ranges and set ranges are the same floats; anything closer than a
// hundredth of a cent is the same range.
constexpr float sameRange = 1.0e-4f;
} // namespace

SettingsMenu::SettingsMenu (juce::AudioProcessorValueTreeState& parameterTree)
    : bendRangeParameter (parameterOf (parameterTree, "pitch_bend_range")),
      midiChannelParameter (parameterOf (parameterTree, "midi_channel")),
      // The menu reads the values when it opens; nothing to follow in between.
      bendRangeAttachment (bendRangeParameter, [] (float) {}),
      midiChannelAttachment (midiChannelParameter, [] (float) {})
{
}

float SettingsMenu::bendRange() const
{
    return bendRangeParameter.convertFrom0to1 (bendRangeParameter.getValue());
}

int SettingsMenu::midiChannel() const
{
    return juce::roundToInt (midiChannelParameter.convertFrom0to1 (midiChannelParameter.getValue()));
}

juce::PopupMenu SettingsMenu::menu() const
{
    const auto current = bendRange();
    bool currentOffered = false;

    juce::PopupMenu bend;
    for (size_t i = 0; i < bendRanges.size(); ++i)
    {
        // A range set elsewhere (a host, a preset) takes its place in the order.
        if (! currentOffered && current < bendRanges[i] - sameRange)
        {
            bend.addItem (currentBendRangeItem, ValueText::of (bendRangeParameter, current), true, true);
            currentOffered = true;
        }

        const auto isCurrent = std::abs (current - bendRanges[i]) < sameRange;
        bend.addItem (firstBendRangeItem + (int) i, ValueText::of (bendRangeParameter, bendRanges[i]), true, isCurrent);
        currentOffered = currentOffered || isCurrent;
    }

    if (! currentOffered)
        bend.addItem (currentBendRangeItem, ValueText::of (bendRangeParameter, current), true, true);

    juce::PopupMenu channel;
    const auto listening = midiChannel();
    for (int c = 0; c <= numMidiChannels; ++c)
        channel.addItem (firstMidiChannelItem + c, c == 0 ? juce::String ("All channels") : "Channel " + juce::String (c),
                         true, c == listening);

    juce::PopupMenu menu;
    menu.addSubMenu ("Pitch bend range", bend);
    menu.addSubMenu ("MIDI channel", channel);
    return menu;
}

void SettingsMenu::choose (int item)
{
    // The attachments make each change one gesture, which the panel's undo
    // history keeps as a step of its own, and leave a parameter that already
    // holds the value alone.
    if (item >= firstBendRangeItem && item < firstBendRangeItem + (int) bendRanges.size())
        bendRangeAttachment.setValueAsCompleteGesture (bendRanges[(size_t) (item - firstBendRangeItem)]);
    else if (item >= firstMidiChannelItem && item <= firstMidiChannelItem + numMidiChannels)
        midiChannelAttachment.setValueAsCompleteGesture ((float) (item - firstMidiChannelItem));
}
