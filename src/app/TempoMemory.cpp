#include "app/TempoMemory.h"

#include "host/VornAudioProcessor.h"

void TempoMemory::follow (juce::AudioProcessor& processor, juce::PropertiesFile& settings)
{
    auto* synthesiser = dynamic_cast<VornAudioProcessor*> (&processor);

    if (synthesiser == nullptr)
        return;

    if (settings.containsKey (key))
        synthesiser->setTempoWithoutHost (settings.getDoubleValue (key, SongPosition::defaultTempoBpm));

    synthesiser->onTempoWithoutHostChanged = [&settings] (double bpm) { settings.setValue (key, bpm); };
}
