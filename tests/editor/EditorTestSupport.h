#pragma once

#include "editor/VornEditor.h"
#include "host/VornAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// A processor with its editor open, as the application shell has them.
class EditorFixture : public ::testing::Test
{
protected:
    EditorFixture()
        : editor (dynamic_cast<VornEditor*> (processor.createEditor()))
    {
    }

    juce::Slider& slider (const juce::String& componentName) const
    {
        for (auto* child : editor->getChildren())
            if (auto* s = dynamic_cast<juce::Slider*> (child); s != nullptr && s->getName() == componentName)
                return *s;

        ADD_FAILURE() << "no slider named " << componentName;
        static juce::Slider missing;
        return missing;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.getParameterTree().getParameter (id);
        if (p == nullptr)
        {
            ADD_FAILURE() << "no parameter " << id;
            std::abort(); // the tables name a parameter the processor does not have
        }
        return *p;
    }

    float plain (const juce::String& id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    void setPlain (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Presses the mouse on a control, moves it by (dx, dy) and, unless asked
    // not to, lets go: one gesture, as a hand on the panel makes it.
    static void drag (juce::Component& c, float dx, float dy, bool release = true)
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto start = c.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();

        auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods, bool dragged)
        {
            return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &c, &c, now, start, now, 1, dragged);
        };

        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        c.mouseDown (event (start, left, false));
        c.mouseDrag (event (start + juce::Point<float> (dx / 2, dy / 2), left, true));
        c.mouseDrag (event (start + juce::Point<float> (dx, dy), left, true));

        if (release)
            c.mouseUp (event (start + juce::Point<float> (dx, dy), juce::ModifierKeys(), true));
    }

    // Clicks a button the way the framework delivers a click, through its listeners.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (clickDeliveryMs);
    }

    static constexpr int clickDeliveryMs = 20;

    VornAudioProcessor processor;
    std::unique_ptr<VornEditor> editor;
};
