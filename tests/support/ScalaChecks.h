#pragma once

#include "tuning/Tuning.h"

#include <cmath>
#include <cstdint>

// Reads arbitrary bytes as a scale and, after a zero byte, a keyboard map,
// as the panel and the render tool would. Whatever reads must give notes fit
// to play; whatever does not must say where and why. An empty string when
// all is well, else what went wrong.
inline juce::String faultInScala (const std::uint8_t* data, size_t size)
{
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;

    const auto scaleText = Tuning::decodeText (data, split);
    const auto mappingText = split < size ? Tuning::decodeText (data + split + 1, size - split - 1)
                                          : std::optional<juce::String> (juce::String());

    if (! scaleText.has_value() || ! mappingText.has_value())
        return {};

    const auto scale = ScalaReader::readScale (*scaleText);
    if (! scale.scale.has_value() && scale.problem.what.isEmpty())
        return "a scale was refused without a reason";

    const auto mapping = ScalaReader::readMapping (*mappingText);
    if (! mapping.mapping.has_value() && mapping.problem.what.isEmpty())
        return "a keyboard map was refused without a reason";

    auto tuning = Tuning().withScale ("fuzz", *scaleText);
    if (tuning.tuning.has_value() && mappingText->isNotEmpty())
        tuning = tuning.tuning->withMapping ("fuzz map", *mappingText);

    if (! tuning.tuning.has_value())
        return tuning.problem.isEmpty() ? "a tuning was refused without a reason" : juce::String();

    if (tuning.problem.isNotEmpty())
        return "a tuning was made and refused at once";

    for (int key = 0; key < KeyTuning::numKeys; ++key)
    {
        const auto note = tuning.tuning->getKeys().noteOf (key);

        if (! std::isnan (note) && ! (note >= KeyTuning::lowestNote && note <= KeyTuning::highestNote))
            return "key " + juce::String (key) + " plays " + juce::String (note) + ", out of range";
    }

    // The state's element, written out and read back, must bring the same tuning.
    if (const auto element = tuning.tuning->createXml())
    {
        const auto reparsed = juce::parseXML (element->toString());

        if (reparsed == nullptr)
            return "a tuning's state element did not read back as XML";

        const auto restored = Tuning::fromXml (*reparsed);

        if (! restored.tuning.has_value())
            return "a tuning did not come back from its state element: " + restored.problem;

        for (int key = 0; key < KeyTuning::numKeys; ++key)
        {
            const auto a = restored.tuning->getKeys().noteOf (key), b = tuning.tuning->getKeys().noteOf (key);

            if (! (a == b || (std::isnan (a) && std::isnan (b))))
                return "key " + juce::String (key) + " changed through the state element";
        }
    }

    return {};
}
