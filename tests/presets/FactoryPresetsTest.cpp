// Every factory preset, as the build made it from its source, loaded into the
// processor and played on a short phrase; and what each source says it is.

#include "host/OutputStage.h"
#include "voice/VoiceRig.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

//==============================================================================
// What each source says about its sound, in the comment lines the panel's
// preset menu reads too: "# Kind: K", and for a sound without a key to check,
// "# Pitch: unpitched" or "# Pitch: inharmonic" with the reason on the next line.
const juce::StringArray kinds { "bass", "lead", "keys", "pad", "effects", "drums" };
const juce::StringArray pitchMarkers { "unpitched", "inharmonic" };

struct PresetSource
{
    juce::File file;
    juce::String name, kind, pitch, pitchReason;
    juce::StringArray problems;

    bool isPitched() const { return pitch.isEmpty(); }
    bool isDrum() const { return kind == "drums"; }
    juce::File stateFile() const { return juce::File (TAVRIX_FACTORY_PRESETS_DIR).getChildFile (name + ".xml"); }
};

juce::String markerValue (const juce::String& comment, const char* key)
{
    return comment.startsWith (key) ? comment.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();
}

PresetSource readSource (const juce::File& file)
{
    PresetSource preset;
    preset.file = file;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();

        if (! line.startsWith ("#"))
        {
            const auto setting = line.upToFirstOccurrenceOf ("#", false, false);
            if (setting.upToFirstOccurrenceOf ("=", false, false).trim() == "name")
                preset.name = setting.fromFirstOccurrenceOf ("=", false, false).trim();
            continue;
        }

        const auto comment = line.substring (1).trim();

        if (const auto kind = markerValue (comment, "Kind:"); kind.isNotEmpty())
        {
            if (preset.kind.isNotEmpty())
                preset.problems.add ("a second Kind line");
            preset.kind = kind;
        }
        else if (const auto pitch = markerValue (comment, "Pitch:"); pitch.isNotEmpty())
        {
            if (preset.pitch.isNotEmpty())
                preset.problems.add ("a second Pitch line");
            preset.pitch = pitch;

            const auto next = lines[i + 1].trim();
            if (next.startsWith ("#") && ! next.contains ("Kind:"))
                preset.pitchReason = next.substring (1).trim();
        }
    }

    return preset;
}

std::vector<PresetSource> readSources()
{
    std::vector<PresetSource> sources;
    for (const auto& file : juce::File (TAVRIX_PRESET_SOURCES_DIR).findChildFiles (juce::File::findFiles, false, "*.preset"))
        sources.push_back (readSource (file));
    std::sort (sources.begin(), sources.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
    return sources;
}

//==============================================================================
std::vector<float> playPhrase (const juce::MemoryBlock& preset)
{
    VoiceRig rig (rate, blockSize);
    rig.processor.setStateInformation (preset.getData(), (int) preset.getSize());

    std::vector<float> out;
    const auto play = [&] (double seconds)
    {
        const auto part = rig.render (seconds);
        out.insert (out.end(), part.begin(), part.end());
    };

    rig.noteOn (48);
    play (0.4);
    rig.noteOff (48);
    play (0.1);
    rig.noteOn (55);
    play (0.3);
    rig.noteOn (60, 70); // legato, softer
    play (0.5);
    rig.noteOff (60);
    rig.noteOff (55);
    play (0.8);
    return out;
}

//==============================================================================
// What a listener would tell apart: loudness per band and per 43 ms frame, in dB.
std::vector<float> bandLevels (const std::vector<float>& signal)
{
    constexpr int order = 11, size = 1 << order, bands = 24;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann);
    std::vector<float> levels;

    for (size_t start = 0; start + size <= signal.size(); start += size)
    {
        std::vector<float> frame (2 * size, 0.0f);
        std::copy_n (signal.begin() + (long) start, size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data());

        for (int band = 0; band < bands; ++band)
        {
            // Log-spaced bands from 40 Hz to 16 kHz.
            const auto lo = 40.0 * std::pow (400.0, band / (double) bands);
            const auto hi = 40.0 * std::pow (400.0, (band + 1) / (double) bands);
            double energy = 0.0;
            for (auto bin = (int) (lo * size / rate); bin <= (int) (hi * size / rate); ++bin)
                energy += (double) frame[(size_t) bin] * frame[(size_t) bin];
            levels.push_back ((float) juce::jmax (-100.0, 10.0 * std::log10 (energy + 1.0e-12)));
        }
    }

    return levels;
}

float meanDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs (a[i] - b[i]);
    return (float) (sum / (double) a.size());
}

//==============================================================================
TEST (FactoryPresets, EachLoadsAndPlaysAudiblyWithinTheClipperAndSoundsOfItsOwn)
{
    const auto files = juce::File (TAVRIX_FACTORY_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.xml");
    ASSERT_EQ (files.size(), TAVRIX_FACTORY_PRESET_COUNT);
    ASSERT_GE (files.size(), 16);

    std::map<juce::String, std::vector<float>> heard;

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        juce::MemoryBlock preset;
        ASSERT_TRUE (file.loadFileAsData (preset)) << name;
        ASSERT_NE (VornAudioProcessor::parseStateBlock (preset.getData(), (int) preset.getSize()), nullptr) << name;

        const auto out = playPhrase (preset);
        float peak = 0.0f;
        double energy = 0.0;
        for (auto s : out)
        {
            ASSERT_TRUE (std::isfinite (s)) << name;
            peak = juce::jmax (peak, std::abs (s));
            energy += (double) s * s;
        }

        const auto rms = std::sqrt (energy / (double) out.size());
        EXPECT_LE (peak, OutputStage::clipLevel + 1.0e-4f) << name;
        EXPECT_GT (rms, 0.003) << name << " is barely audible";

        heard[name] = bandLevels (out);
    }

    for (auto a = heard.begin(); a != heard.end(); ++a)
        for (auto b = std::next (a); b != heard.end(); ++b)
            EXPECT_GT (meanDifference (a->second, b->second), 3.0f) << a->first << " sounds like " << b->first;
}

TEST (FactoryPresets, EachSourceSaysItsKindAndWhyItHasNoKeyIfSo)
{
    const auto sources = readSources();
    ASSERT_EQ ((int) sources.size(), TAVRIX_FACTORY_PRESET_COUNT);

    for (const auto& preset : sources)
    {
        const auto file = preset.file.getFileName();
        EXPECT_TRUE (preset.problems.isEmpty()) << file << ": " << preset.problems.joinIntoString (", ");
        EXPECT_TRUE (preset.stateFile().existsAsFile()) << file << ": no state built for \"" << preset.name << "\"";
        EXPECT_TRUE (kinds.contains (preset.kind)) << file << ": \"# Kind: " << preset.kind << "\" is none of " << kinds.joinIntoString (", ");

        if (! preset.isPitched())
        {
            EXPECT_TRUE (pitchMarkers.contains (preset.pitch)) << file << ": \"# Pitch: " << preset.pitch << "\"";
            EXPECT_TRUE (preset.pitchReason.isNotEmpty()) << file << ": says it is " << preset.pitch << " but not why";
        }
    }
}
} // namespace
