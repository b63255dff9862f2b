// tavrix-block-cost: the dearest block against a typical one.
//
//     tavrix-block-cost [--repeats N] [--block B] [RATE ...]
//
// A host gives the synthesiser one block's time for each block; a block that
// does the work of many drops out even when the average is low. Each situation
// below is played through the processor in blocks of 64 (or B) at 48, 96 and
// 192 kHz (or the rates given), timing every processBlock call in thread CPU
// time. It is played N times (15 unless told), each block keeps its fastest
// time of them all (a busy machine only ever adds time), and the table gives
// the median of the blocks played while the key is held, the worst block of
// all, what came before the worst one, and their ratio.
// Settings are changed between blocks, as a host's message thread would.
#include "host/VornAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int playedNote = 45; // A2

double threadSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// What happens at a moment of a situation: MIDI for the next block, or a
// change made between blocks.
struct Action
{
    double seconds;
    const char* what;
    std::function<void (VornAudioProcessor&, juce::MidiBuffer&)> act;
};

struct Situation
{
    const char* name;
    double seconds;
    std::vector<Action> actions;
};

Action noteOn (double seconds)
{
    return { seconds, "note-on", [] (VornAudioProcessor&, juce::MidiBuffer& midi)
             { midi.addEvent (juce::MidiMessage::noteOn (1, playedNote, (juce::uint8) 100), 0); } };
}

Action noteOff (double seconds)
{
    return { seconds, "note-off", [] (VornAudioProcessor&, juce::MidiBuffer& midi)
             { midi.addEvent (juce::MidiMessage::noteOff (1, playedNote), 0); } };
}

Action set (double seconds, const char* id, float plainValue)
{
    return { seconds, id, [id, plainValue] (VornAudioProcessor& processor, juce::MidiBuffer&)
             {
                 auto* parameter = processor.getParameterTree().getParameter (id);
                 parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
             } };
}

// The factory presets the build makes, beside this program's folder.
juce::MemoryBlock factoryPreset (const char* name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getSiblingFile ("presets");
    juce::MemoryBlock data;

    if (! folder.getChildFile (juce::String (name) + ".xml").loadFileAsData (data))
    {
        std::fprintf (stderr, "tavrix-block-cost: no preset \"%s\" in %s (build the presets first)\n", name,
                      folder.getFullPathName().toRawUTF8());
        std::exit (1);
    }

    return data;
}

Action loadPreset (double seconds, const char* name)
{
    auto data = std::make_shared<juce::MemoryBlock> (factoryPreset (name));
    return { seconds, "preset step", [data] (VornAudioProcessor& processor, juce::MidiBuffer&)
             { processor.loadPreset (data->getData(), (int) data->getSize()); } };
}

Action restoreState (double seconds, const char* presetName)
{
    auto data = std::make_shared<juce::MemoryBlock> (factoryPreset (presetName));
    return { seconds, "state restore", [data] (VornAudioProcessor& processor, juce::MidiBuffer&)
             { processor.setStateInformation (data->getData(), (int) data->getSize()); } };
}

std::vector<Situation> situations()
{
    return {
        // A rest long enough for the voice to wait, with two oscillators switched on in it.
        { "note-on after a rest, oscillators 2 and 3 switched on in it", 1.8,
          { noteOn (0.0), noteOff (0.3), set (0.9, "osc2_mute", 1), set (0.9, "osc3_mute", 1), noteOn (1.4), noteOff (1.7) } },
        // The step measured first: one saw, then a patch of three oscillators.
        { "preset step Acid Line to Fat Bass between notes", 1.6,
          { loadPreset (0.0, "Acid Line"), noteOn (0.05), noteOff (0.35), loadPreset (0.7, "Fat Bass"), noteOn (1.2),
            noteOff (1.5) } },
        { "preset step Acid Line to Fat Bass while a note plays", 1.0,
          { loadPreset (0.0, "Acid Line"), noteOn (0.05), loadPreset (0.5, "Fat Bass"), noteOff (0.9) } },
        { "quality switch while a note plays", 1.0,
          { set (0.0, "osc2_mute", 1), set (0.0, "osc3_mute", 1), noteOn (0.05), set (0.4, "osc_quality", 1),
            set (0.7, "osc_quality", 0), noteOff (0.9) } },
        { "state restore while a note plays", 1.0,
          { noteOn (0.05), restoreState (0.5, "Fat Bass"), noteOff (0.9) } },
    };
}

struct Timing
{
    std::vector<double> blockSeconds;
    std::vector<const char*> blockEvent; // the action that came before the block, if any
    std::vector<bool> held;              // a key was down during the block
};

Timing play (const Situation& situation, double rate, int blockSize)
{
    VornAudioProcessor processor;
    processor.setPlayConfigDetails (1, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    const auto blocks = (int) std::ceil (situation.seconds * rate / blockSize);
    Timing timing { std::vector<double> ((size_t) blocks), std::vector<const char*> ((size_t) blocks, nullptr),
                    std::vector<bool> ((size_t) blocks, false) };
    size_t next = 0;
    auto keyDown = false;

    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        const auto blockEnd = (double) (b + 1) * blockSize / rate;

        for (; next < situation.actions.size() && situation.actions[next].seconds < blockEnd; ++next)
        {
            situation.actions[next].act (processor, midi);
            timing.blockEvent[(size_t) b] = situation.actions[next].what;
            keyDown = juce::String (situation.actions[next].what) == "note-on"
                   || (keyDown && juce::String (situation.actions[next].what) != "note-off");
        }

        timing.held[(size_t) b] = keyDown;

        buffer.clear();
        const auto start = threadSeconds();
        processor.processBlock (buffer, midi);
        timing.blockSeconds[(size_t) b] = threadSeconds() - start;
    }

    return timing;
}

void report (const Situation& situation, double rate, int blockSize, int repeats)
{
    auto best = play (situation, rate, blockSize);

    for (int r = 1; r < repeats; ++r)
    {
        const auto again = play (situation, rate, blockSize);
        for (size_t b = 0; b < best.blockSeconds.size(); ++b)
            best.blockSeconds[b] = std::min (best.blockSeconds[b], again.blockSeconds[b]);
    }

    std::vector<double> playing;
    for (size_t b = 0; b < best.blockSeconds.size(); ++b)
        if (best.held[b])
            playing.push_back (best.blockSeconds[b]);

    std::sort (playing.begin(), playing.end());
    const auto median = playing[playing.size() / 2];
    const auto worst = std::max_element (best.blockSeconds.begin(), best.blockSeconds.end());
    const auto worstBlock = (size_t) (worst - best.blockSeconds.begin());
    const auto* event = best.blockEvent[worstBlock] != nullptr ? best.blockEvent[worstBlock] : "(none)";

    std::printf ("| %s | %.0f | %.1f | %.1f | %s | %.1f | %.0f |\n", situation.name, rate, median * 1.0e6, *worst * 1.0e6,
                 event, *worst / median, 1.0e6 * blockSize / rate);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    int repeats = 15, blockSize = 64;
    std::vector<double> rates;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--repeats" && i + 1 < argc)
            repeats = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--block" && i + 1 < argc)
            blockSize = std::max (1, std::atoi (argv[++i]));
        else if (std::atof (argv[i]) >= 8000.0)
            rates.push_back (std::atof (argv[i]));
        else
        {
            std::fprintf (stderr, "usage: tavrix-block-cost [--repeats N] [--block B] [RATE ...]\n");
            return 2;
        }
    }

    if (rates.empty())
        rates = { 48000.0, 96000.0, 192000.0 };

    juce::ScopedJuceInitialiser_GUI framework;
    std::printf ("| situation | rate | median playing block (us) | worst block (us) | worst block's event | worst / median | block's duration (us) |\n");
    std::printf ("| --- | ---: | ---: | ---: | --- | ---: | ---: |\n");

    for (const auto& situation : situations())
        for (const auto rate : rates)
            report (situation, rate, blockSize, repeats);

    return 0;
}
