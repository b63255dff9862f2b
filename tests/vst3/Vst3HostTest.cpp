// The VST3 plug-in as a host meets it: the framework's VST3 hosting loads the
// built bundle from its folder, and what the plug-in plays, reports and keeps
// is compared with the processor this program drives directly. Both run the
// same code, so the same patch and MIDI must give the same samples.

#include "host/VornAudioProcessor.h"
#include "support/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
constexpr float sampleTolerance = 1.0e-6f;

juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat shared;
    return shared;
}

std::unique_ptr<juce::PluginDescription> describeBundle()
{
    juce::OwnedArray<juce::PluginDescription> types;
    format().findAllTypesForFile (types, TAVRIX_VST3_BUNDLE);

    if (types.size() != 1)
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int blockSize)
{
    const auto description = describeBundle();
    if (description == nullptr)
    {
        ADD_FAILURE() << "no single plug-in in " << TAVRIX_VST3_BUNDLE;
        return nullptr;
    }

    juce::String error;
    auto instance = format().createInstanceFromDescription (*description, rate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The synthesiser's own parameters among the plug-in's, in the processor's
// order. The plug-in may add some of its own after them (bypass, MIDI
// controllers); none of them is part of the sound.
std::vector<juce::AudioProcessorParameter*> soundParameters (juce::AudioProcessor& plugin)
{
    const auto& all = plugin.getParameters();
    const auto count = std::min (all.size(), VornAudioProcessor::numParameters);
    return { all.begin(), all.begin() + count };
}

struct Setting
{
    const char* id;
    float plainValue;
};

// A patch away from the defaults: octave, detune, a darker resonant filter.
// Noise stays off, so both renders are free of random numbers.
const Setting patch[] {
    { "osc1_octave", 2.0f },
    { "osc2_mute", 1.0f },
    { "osc2_detune", 0.3f },
    { "filter_cutoff_rate", 800.0f },
    { "filter_resonance", 2.0f },
};

// Sets each parameter of the patch on the plug-in through its index in the
// processor's order; the host sees the synthesiser's names there.
void applyPatch (juce::AudioProcessor& plugin)
{
    VornAudioProcessor reference;
    const auto ids = reference.parameterIds();
    const auto parameters = soundParameters (plugin);

    for (const auto& setting : patch)
    {
        const auto index = ids.indexOf (setting.id);
        auto* ours = reference.getParameterTree().getParameter (setting.id);
        ASSERT_TRUE (index >= 0 && ours != nullptr) << setting.id;
        ASSERT_LT ((size_t) index, parameters.size()) << setting.id;
        ASSERT_EQ (parameters[(size_t) index]->getName (64), ours->getName (64));
        parameters[(size_t) index]->setValueNotifyingHost (ours->convertTo0to1 (setting.plainValue));
    }
}

// A short phrase: notes on and off inside blocks, a legato step, different
// velocities, and a release tail.
juce::MidiBuffer phraseEvents (double rate)
{
    const auto at = [rate] (double seconds) { return (int) std::lround (seconds * rate); };
    juce::MidiBuffer events;
    events.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), at (0.013));
    events.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 70), at (0.210));
    events.addEvent (juce::MidiMessage::noteOff (1, 45), at (0.255));
    events.addEvent (juce::MidiMessage::noteOff (1, 52), at (0.430));
    events.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 127), at (0.517));
    events.addEvent (juce::MidiMessage::noteOff (1, 57), at (0.801));
    return events;
}

constexpr double phraseSeconds = 1.0;

// Prepares the plug-in as a host does before playing and renders the phrase
// block by block; the left channel.
std::vector<float> playPhrase (juce::AudioProcessor& plugin, double rate, int blockSize)
{
    plugin.setRateAndBufferSizeDetails (rate, blockSize);
    plugin.prepareToPlay (rate, blockSize);

    const auto events = phraseEvents (rate);
    const auto total = (int) std::lround (phraseSeconds * rate);
    const auto channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    std::vector<float> out;
    out.reserve ((size_t) total);

    for (int start = 0; start < total; start += blockSize)
    {
        const auto count = std::min (blockSize, total - start);
        buffer.setSize (channels, count, false, false, true);
        buffer.clear();

        juce::MidiBuffer midi;
        midi.addEvents (events, start, count, -start);
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + count);
    }

    plugin.releaseResources();
    return out;
}

float peak (const std::vector<float>& x)
{
    float result = 0.0f;
    for (auto v : x)
        result = std::max (result, std::abs (v));
    return result;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return INFINITY;

    float result = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        result = std::max (result, std::abs (a[i] - b[i]));
    return result;
}
} // namespace

TEST (Vst3Bundle, HoldsOneInstrumentNamedTavrix)
{
    const auto description = describeBundle();
    ASSERT_NE (description, nullptr) << "no single plug-in in " << TAVRIX_VST3_BUNDLE;
    EXPECT_EQ (description->name, "Tavrix");
    EXPECT_EQ (description->manufacturerName, "Tavrix");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->version, TAVRIX_VERSION);
    EXPECT_EQ (description->numOutputChannels, 2);
}

// A VST3 host shows the plug-in's text with the unit beside it: a number in
// the unit it is held in, an amount in percent of its fraction, a choice by
// its label.
TEST (Vst3Bundle, ShowsTheSynthesisersParametersWithTheirNamesDefaultsAndUnits)
{
    auto plugin = loadPlugin (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    VornAudioProcessor reference;
    const auto ours = soundParameters (reference);
    const auto theirs = soundParameters (*plugin);

    ASSERT_EQ (theirs.size(), (size_t) VornAudioProcessor::numParameters);
    for (size_t i = 0; i < ours.size(); ++i)
    {
        EXPECT_EQ (theirs[i]->getName (64), ours[i]->getName (64)) << "parameter " << i;
        EXPECT_NEAR (theirs[i]->getValue(), ours[i]->getDefaultValue(), 1.0e-6f) << ours[i]->getName (64);
    }

    struct Case { const char* id; const char* unit; float plainValue; const char* text; };
    const Case cases[] {
        { "filter_cutoff_rate", "Hz", 440.0f, "440.000" },
        { "lfo_rate", "Hz", 3.0f, "3.00" },
        { "attack_loudness", "s", 0.1f, "0.1000" },
        { "osc2_detune", "semitones", -7.0f, "-7.00" },
        { "pitch_bend_range", "semitones", 2.0f, "2.00" },
        { "osc1_gain", "%", 0.3f, "30.0" },
        { "noise_gain", "%", 0.5f, "50.0" },
        { "filter_resonance", "", 2.0f, "2.0000" },
        { "osc1_octave", "", 2.0f, "16'" },
        { "modSx", "", 0.0f, "Osc. 3" },
        { "noise_type", "", 1.0f, "White" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto it = std::find_if (ours.begin(), ours.end(), [&] (auto* p)
        {
            return dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID() == c.id;
        });
        ASSERT_NE (it, ours.end());
        const auto index = (size_t) std::distance (ours.begin(), it);
        const auto normalised = dynamic_cast<juce::RangedAudioParameter*> (*it)->convertTo0to1 (c.plainValue);

        EXPECT_EQ (theirs[index]->getLabel(), c.unit);
        EXPECT_EQ (theirs[index]->getText (normalised, 64), c.text);
    }
}

// The sample rates and block sizes hosts use, odd ones included.
struct RateAndBlock
{
    double rate;
    int blockSize;
};

std::ostream& operator<< (std::ostream& os, const RateAndBlock& c)
{
    return os << c.rate << " Hz in blocks of " << c.blockSize;
}

class Vst3Playing : public ::testing::TestWithParam<RateAndBlock> {};

TEST_P (Vst3Playing, PlaysThePhraseAsTheProcessorDoes)
{
    const auto [rate, blockSize] = GetParam();
    auto plugin = loadPlugin (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    VornAudioProcessor reference;

    applyPatch (*plugin);
    applyPatch (reference);
    const auto heard = playPhrase (*plugin, rate, blockSize);
    const auto expected = playPhrase (reference, rate, blockSize);

    EXPECT_GT (peak (expected), 0.02f) << "the phrase is audible";
    EXPECT_LT (largestDifference (heard, expected), sampleTolerance);
}

TEST_P (Vst3Playing, ReportsTheProcessorsLatency)
{
    const auto [rate, blockSize] = GetParam();
    const auto latencyOf = [rate = rate, blockSize = blockSize] (float quality)
    {
        VornAudioProcessor reference;
        reference.getParameterTree().getParameter ("osc_quality")->setValueNotifyingHost (quality);
        reference.setRateAndBufferSizeDetails (rate, blockSize);
        reference.prepareToPlay (rate, blockSize);
        return reference.getLatencySamples();
    };

    const auto classic = latencyOf (0.0f), clean = latencyOf (1.0f);
    EXPECT_GT (classic, 0) << "the output stage's oversampler delays";
    EXPECT_GT (clean, classic) << "the Clean quality's ladder runs between a second oversampler's filters";

    auto plugin = loadPlugin (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (rate, blockSize);

    // The plug-in learns its latency when it is activated and announces it
    // from its own message thread; the host takes the news on its message
    // thread, whose loop runs here as a host's would (for at most two seconds).
    const auto awaitLatency = [&plugin] (int latency)
    {
        for (int i = 0; i < 200 && plugin->getLatencySamples() != latency; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return plugin->getLatencySamples();
    };

    EXPECT_EQ (awaitLatency (classic), classic);

    // A quality switch while the plug-in runs reaches the host the same way.
    const auto ids = VornAudioProcessor().parameterIds();
    soundParameters (*plugin)[(size_t) ids.indexOf ("osc_quality")]->setValueNotifyingHost (1.0f);
    EXPECT_EQ (awaitLatency (clean), clean);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, Vst3Playing,
                          ::testing::Values (RateAndBlock { 48000.0, 512 }, RateAndBlock { 44100.0, 37 },
                                             RateAndBlock { 96000.0, 1024 }));

// What a host's audio thread calls: notes, parameter changes from the host and
// processing. The count takes in the framework's host side too, so a first
// block with notes lets the host size its event list.
TEST (Vst3Playing, ProcessingAllocatesNothing)
{
    constexpr int blockSize = 64;
    auto plugin = loadPlugin (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    for (int i = 0; i < 4; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 100), i);
    for (int i = 0; i < 4; ++i)
        midi.addEvent (juce::MidiMessage::noteOff (1, 40 + i), 8 + i);
    buffer.clear();
    plugin->processBlock (buffer, midi);

    auto* cutoff = soundParameters (*plugin)[(size_t) VornAudioProcessor().parameterIds().indexOf ("filter_cutoff_rate")];
    long allocations = 0;
    float loudest = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        midi.clear();
        if (block == 1)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 17);
        if (block == 30)
            midi.addEvent (juce::MidiMessage::noteOff (1, 57), 5);

        AllocationCounter counter;
        if (block % 10 == 5)
            cutoff->setValueNotifyingHost ((float) block / 40.0f);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        allocations += counter.count();
        loudest = std::max (loudest, buffer.getMagnitude (0, 0, blockSize));
    }

    EXPECT_GT (loudest, 0.01f) << "the note sounded";
    EXPECT_EQ (allocations, 0);
}

TEST (Vst3State, RestoresParametersAndSoundInAFreshInstance)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    // One silent block takes the host's changes, as in a session; the other
    // instances get the same block, so all of them have the same history.
    const auto silentBlock = [&] (juce::AudioProcessor& plugin)
    {
        juce::AudioBuffer<float> buffer (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    };

    auto original = loadPlugin (rate, blockSize);
    ASSERT_NE (original, nullptr);
    applyPatch (*original);
    silentBlock (*original);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = loadPlugin (rate, blockSize);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    silentBlock (*restored);

    const auto before = soundParameters (*original);
    const auto after = soundParameters (*restored);
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i]->getValue(), before[i]->getValue(), 1.0e-6f) << before[i]->getName (64);

    const auto expected = playPhrase (*original, rate, blockSize);
    const auto heard = playPhrase (*restored, rate, blockSize);
    EXPECT_GT (peak (expected), 0.02f) << "the phrase is audible";
    EXPECT_LT (largestDifference (heard, expected), sampleTolerance);

    auto untouched = loadPlugin (rate, blockSize);
    ASSERT_NE (untouched, nullptr);
    silentBlock (*untouched);
    EXPECT_GT (largestDifference (playPhrase (*untouched, rate, blockSize), expected), 0.02f)
        << "the state made a difference";
}
