#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Keeps the tempo a synced LFO follows without a host in the stand-alone
// app's settings file: the app's own setting, no part of the sound.
class TempoMemory
{
public:
    // The settings key, in beats a minute.
    static constexpr const char* key = "tempoWithoutHost";

    // Gives the synthesiser the tempo last kept (none on the first start),
    // and keeps each change of it from now on. Anything but the synthesiser
    // is left alone.
    static void follow (juce::AudioProcessor&, juce::PropertiesFile&);
};
