#pragma once

#include "midifile/MidiFileReader.h"

#include <cmath>

// What every file the MIDI file reader accepts must give: times finite, never
// negative and in order, no meta events, every channel message and every
// system-exclusive message (F0, data bytes, F7) well formed.
// Empty when all is well, else the first fault. Shared by the fuzzer and the
// tests that replay its corpus.
inline juce::String faultIn (const MidiFileReader::Contents& contents)
{
    if (! contents.isPlayable())
        return contents.events.getNumEvents() == 0 && contents.damage.isEmpty()
                   ? juce::String() : "a refused file brought events or damage";

    double previous = 0.0;

    for (int i = 0; i < contents.events.getNumEvents(); ++i)
    {
        const auto& m = contents.events.getEventPointer (i)->message;
        const auto where = " at event " + juce::String (i);
        const auto time = m.getTimeStamp();

        if (! std::isfinite (time) || time < previous)
            return "time not finite or out of order" + where;

        previous = time;

        const auto* raw = m.getRawData();

        if (m.isMetaEvent() || raw[0] < 0x80)
            return "not a channel or system message" + where;

        const auto size = m.getRawDataSize();
        const auto dataEnd = m.isSysEx() ? size - 1 : size;

        if (m.isSysEx() && (size < 2 || raw[size - 1] != 0xf7))
            return "a system-exclusive message without its end" + where;

        if (raw[0] < 0xf0 || m.isSysEx())
            for (int b = 1; b < dataEnd; ++b)
                if (raw[b] >= 0x80)
                    return "a data byte out of range" + where;
    }

    return {};
}
