#include "app/TempoMemory.h"
#include "host/VornAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// A settings file of its own, in a folder of its own.
class TempoMemoryTest : public ::testing::Test
{
protected:
    TempoMemoryTest()
    {
        folder = juce::File::createTempFile ("tavrix-tempo-memory");
        folder.createDirectory();

        juce::PropertiesFile::Options options;
        options.applicationName = "Tavrix";
        options.filenameSuffix = ".settings";
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("Tavrix.settings"), options);
    }

    ~TempoMemoryTest() override { folder.deleteRecursively(); }

    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
};
} // namespace

TEST_F (TempoMemoryTest, TheTempoComesBackFromTheSettingsAndEveryChangeIsKept)
{
    {
        // The first start: nothing kept, the default stays and nothing is written.
        VornAudioProcessor processor;
        TempoMemory::follow (processor, *settings);
        EXPECT_EQ (processor.getTempoWithoutHost(), SongPosition::defaultTempoBpm);
        EXPECT_FALSE (settings->containsKey (TempoMemory::key));

        processor.setTempoWithoutHost (97.5);
        EXPECT_EQ (settings->getDoubleValue (TempoMemory::key), 97.5);
    }

    // The next start, or a new processor after "Reset to default state".
    VornAudioProcessor next;
    TempoMemory::follow (next, *settings);
    EXPECT_EQ (next.getTempoWithoutHost(), 97.5);

    // A value edited by hand beyond the range is kept within it.
    settings->setValue (TempoMemory::key, 5000.0);
    VornAudioProcessor edited;
    TempoMemory::follow (edited, *settings);
    EXPECT_EQ (edited.getTempoWithoutHost(), VornAudioProcessor::highestTempoWithoutHost);
}

// The tempo is the app's, not the sound's: no state or preset carries it.
TEST_F (TempoMemoryTest, NoStateOrPresetHoldsTheTempo)
{
    VornAudioProcessor processor;
    processor.setTempoWithoutHost (143.0);

    juce::MemoryBlock state, preset;
    processor.getStateInformation (state);
    processor.getPresetInformation (preset, "Some sound");

    for (const auto* block : { &state, &preset })
    {
        VornAudioProcessor other;
        other.setTempoWithoutHost (88.0);
        other.setStateInformation (block->getData(), (int) block->getSize());
        EXPECT_EQ (other.getTempoWithoutHost(), 88.0);
        EXPECT_FALSE (block->toString().contains ("143"));
    }
}
