// tavrix-render: plays a Standard MIDI File through the synthesiser, block by
// block as a host would, and writes the result to a WAV file. It can also
// save the settings as a preset and draw the front panel into a PNG file.

#include "ParameterListing.h"
#include "RemoveOnInterrupt.h"
#include "editor/PresetLibrary.h"
#include "state/FileWriting.h"
#include "state/PresetFile.h"
#include "midifile/MidiBlockFeed.h"
#include "midifile/MidiFileReader.h"
#include "midifile/TempoMapPlayHead.h"
#include "host/VornAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace
{
// The ranges and defaults quoted here are typed by hand. The limits themselves are in readOption
// and the defaults in Options, so a change there has to be repeated in this text.
constexpr const char* usage =
    "usage: tavrix-render INPUT.mid OUTPUT.wav [--preset FILE] [--set ID=VALUE]... [--rate HZ]\n"
    "                     [--block N] [--tail SECONDS] [--channels 1|2] [--bits 16|24|32]\n"
    "                     [--max-length SECONDS] [--tuning FILE.scl] [--keyboard-map FILE.kbm]\n"
    "       tavrix-render --save-preset FILE [--preset FILE] [--set ID=VALUE]...\n"
    "       tavrix-render --screenshot FILE.png [--zoom PERCENT] [--preset FILE] [--set ID=VALUE]...\n"
    "       tavrix-render --list-params\n"
    "\n"
    "  --preset FILE       start from a saved preset (a state block): its sound and\n"
    "                      MIDI controller bindings, not the player's setup\n"
    "  --set ID=VALUE      set a parameter to a plain value: a switch 0 or 1, a choice\n"
    "                      index from 0, or a number in the parameter's range\n"
    "  --tuning FILE.scl   play in this Scala scale (instead of 12-tone equal)\n"
    "  --keyboard-map FILE.kbm  map the keys onto the scale with this Scala keyboard map\n"
    "  --rate HZ           sample rate, 8000 to 384000 (default 48000)\n"
    "  --block N           samples per block, 1 to 65536 (default 512)\n"
    "  --tail SECONDS      time rendered after the end of the MIDI file (default 2)\n"
    "  --channels 1|2      mono or stereo output (default 2)\n"
    "  --bits 16|24|32     WAV sample format; 32 is floating point (default 32)\n"
    "  --max-length SECONDS  refuse to render more than this (default 3600)\n"
    "  --save-preset FILE  write the resulting sound as a preset file (\".xml\" added\n"
    "                      unless FILE ends so); the player's setup (MIDI channel,\n"
    "                      bend range, oscillator quality) is not part of it\n"
    "  --screenshot FILE   draw the front panel, showing the resulting settings, into a\n"
    "                      1400 x 450 PNG image (off screen; no display needed)\n"
    "  --zoom PERCENT      draw the screenshot at this zoom, 50 to 200 (default 100):\n"
    "                      150 gives 2100 x 675 pixels\n"
    "  --list-params       list every parameter: ID, name, range, default and, for a\n"
    "                      choice, the value of each label\n"
    "  --help, -h          print this help and exit\n";

// These values become the process's exit status: a Refusal carries one up through run, and main
// returns it to the shell.
enum ExitCode
{
    success = 0,
    failure = 1,    // a file could not be read or written
    badArguments = 2
};

// Why a run stops early: one line for standard error and the exit code.
struct Refusal
{
    ExitCode code;
    juce::String message;
};

// Each step gives back the refusal that stops the run, or nothing when all went well.
using Outcome = std::optional<Refusal>;

// Wraps the message in a filled Outcome. A filled Outcome means trouble, so "if (auto problem =
// step())" is taken on failure, while "return {}" reports success.
Outcome refuse (ExitCode code, const juce::String& message)
{
    return Refusal { code, message };
}

// What the command line asked for. A field keeps its default when its option is absent, and a file
// equal to juce::File() means that none was named; parseArguments, loadTuning and run all test for
// that.
struct Options
{
    juce::File midiFile, wavFile, presetFile, savePresetFile, screenshotFile, scaleFile, keyboardMapFile;
    // Optional, so that parseArguments can tell a zoom that was given from one that was not; run
    // fills in 100 for the latter.
    std::optional<double> zoomPercent;
    // ID and value as typed, in command-line order. They stay text because an ID and its range can
    // be checked only once the processor exists. A repeated ID is kept twice and applied twice, so
    // the last one wins.
    std::vector<std::pair<juce::String, juce::String>> settings;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tailSeconds = 2.0;
    int channels = 2;
    int bitsPerSample = 32;
    double maxLengthSeconds = defaultMaxLengthSeconds;

    // A damaged delta time can ask for days of audio; an hour is plenty for a tune.
    static constexpr double defaultMaxLengthSeconds = 3600.0;
    static constexpr double longestMaxLengthSeconds = 100000.0;
};

// Gives a finite number, or nothing for empty text, trailing characters, infinities and NaN. It
// takes what strtod takes, so "1e3" is 1000.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // strtod stops at the first character it can't use: for "12abc" end points at the "a", short
    // of the end of the text, and the whole text is refused. An overflow such as "1e999" comes
    // back infinite and fails the second test.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Both bounds are allowed values. On a refusal result is left as it was.
Outcome readNumber (const juce::String& option, const juce::String& text, double lo, double hi, double& result)
{
    const auto value = parseNumber (text);

    if (! value || *value < lo || *value > hi)
        return refuse (badArguments, option + " takes a number from " + juce::String (lo) + " to " + juce::String (hi)
                                         + ", not \"" + text + "\"");
    result = *value;
    return {};
}

// Reads through readNumber but drops its message, so that a value out of range and a fraction both
// get the whole-number wording. "2.5" passes the range check for --block and is then caught
// because its floor is 2.
Outcome readWholeNumber (const juce::String& option, const juce::String& text, int lo, int hi, int& result)
{
    double value = 0.0;
    if (readNumber (option, text, lo, hi, value) || value != std::floor (value))
        return refuse (badArguments, option + " takes a whole number from " + juce::String (lo) + " to "
                                         + juce::String (hi) + ", not \"" + text + "\"");
    result = static_cast<int> (value);
    return {};
}

// Compares as numbers, not as text, so "16.0" is accepted as 16. The refusal lists the allowed
// values, as in "--bits takes 16 or 24 or 32".
Outcome readOneOf (const juce::String& option, const juce::String& text, std::initializer_list<int> allowed, int& result)
{
    const auto value = parseNumber (text);

    for (auto a : allowed)
    {
        if (value && *value == a)
        {
            result = a;
            return {};
        }
    }

    juce::StringArray choices;
    for (auto a : allowed)
        choices.add (juce::String (a));

    return refuse (badArguments, option + " takes " + choices.joinIntoString (" or ") + ", not \"" + text + "\"");
}

// A relative path is taken from the current directory; an absolute one is used as it stands.
juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// Stores one option's value. Each name in parseArguments' optionsWithValues needs a branch here,
// since whatever is not matched above the assertion is handled as --set.
Outcome readOption (const juce::String& option, const juce::String& value, Options& options)
{
    if (option == "--preset")       { options.presetFile = fileArgument (value); return {}; }
    if (option == "--tuning")       { options.scaleFile = fileArgument (value); return {}; }
    if (option == "--keyboard-map") { options.keyboardMapFile = fileArgument (value); return {}; }
    if (option == "--save-preset")  { options.savePresetFile = fileArgument (value); return {}; }
    if (option == "--screenshot")   { options.screenshotFile = fileArgument (value); return {}; }
    // emplace fills the optional with 0 first, so that readNumber has a double to write to. If the
    // text is refused that 0 stays behind, but parseArguments passes the refusal on and the run
    // ends before any drawing.
    if (option == "--zoom")         return readNumber (option, value, 50.0, 200.0, options.zoomPercent.emplace());
    if (option == "--rate")         return readNumber (option, value, 8000.0, 384000.0, options.sampleRate);
    if (option == "--block")        return readWholeNumber (option, value, 1, 65536, options.blockSize);
    if (option == "--tail")         return readNumber (option, value, 0.0, 3600.0, options.tailSeconds);
    if (option == "--channels")     return readOneOf (option, value, { 1, 2 }, options.channels);
    if (option == "--bits")         return readOneOf (option, value, { 16, 24, 32 }, options.bitsPerSample);
    if (option == "--max-length")   return readNumber (option, value, 1.0, Options::longestMaxLengthSeconds, options.maxLengthSeconds);

    jassert (option == "--set");
    if (! value.containsChar ('='))
        return refuse (badArguments, "--set takes ID=VALUE, not \"" + value + "\"");

    // Splits at the first "=" only: "a=1=2" gives the ID "a" and the value "1=2", which
    // parseNumber turns down later. The value isn't trimmed here because parseNumber does that.
    options.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                   value.fromFirstOccurrenceOf ("=", false, false));
    return {};
}

// Options and file names may come in any order. Repeating an option overwrites its earlier value,
// except for --set, which adds to the list.
Outcome parseArguments (const juce::StringArray& args, Options& options)
{
    static const juce::StringArray optionsWithValues { "--preset", "--save-preset", "--screenshot", "--zoom", "--rate", "--block",
                                                       "--tail", "--channels", "--bits", "--set", "--max-length",
                                                       "--tuning", "--keyboard-map" };
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (optionsWithValues.contains (arg))
        {
            if (i + 1 >= args.size())
                return refuse (badArguments, arg + " needs a value");

            // The next argument is consumed whatever it looks like, so "--tail -1" reaches
            // readNumber and is refused for its range, not as an unknown option.
            if (auto problem = readOption (arg, args[++i], options))
                return problem;
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
        {
            // A lone "-" doesn't come here: it is only one character long, so it counts as a file
            // name.
            return refuse (badArguments, "unknown option " + arg);
        }
        else
        {
            positional.add (arg);
        }
    }

    // Saving a preset or drawing the panel can be done without a render, so the two file names may
    // then be left out. If they are given as well, all of it is done in one run.
    const bool somethingElseToDo = options.savePresetFile != juce::File() || options.screenshotFile != juce::File();

    // Checked after the loop because --screenshot may follow --zoom on the command line.
    if (options.zoomPercent.has_value() && options.screenshotFile == juce::File())
        return refuse (badArguments, "--zoom sets the size of a --screenshot, and there is none");

    if (positional.size() == 2)
    {
        options.midiFile = fileArgument (positional[0]);
        options.wavFile = fileArgument (positional[1]);
    }
    else if (! (positional.isEmpty() && somethingElseToDo))
    {
        // Reached with one name or more than two, even when a preset or screenshot was asked for,
        // and with no names when there is nothing else to do.
        return refuse (badArguments, "expected INPUT.mid and OUTPUT.wav (see --help)");
    }

    return {};
}

//==============================================================================
Outcome readMidiFile (const juce::File& file, MidiFileReader::Contents& tune)
{
    if (! file.existsAsFile())
        return refuse (failure, "no such MIDI file: " + file.getFullPathName());

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return refuse (failure, "cannot read " + file.getFullPathName() + ": " + in.getStatus().getErrorMessage());

    // The size is tested before the read below, which takes the whole file into memory.
    if ((juce::uint64) in.getTotalLength() > MidiFileReader::maximumFileBytes)
        return refuse (failure, file.getFullPathName() + " is too large to be a MIDI file");

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes);
    tune = MidiFileReader::read (bytes.getData(), bytes.getSize());

    // An unplayable file stops the run, while a damaged but playable one only causes the warning
    // below. The refusal text follows the path directly, so it has to read on from it as a
    // sentence.
    if (! tune.isPlayable())
        return refuse (failure, file.getFullPathName() + " " + tune.refusal);

    if (tune.damage.isNotEmpty())
        std::cerr << "tavrix-render: warning: " << file.getFullPathName() << " is damaged (" << tune.damage
                  << "); playing what could be read" << std::endl;

    return {};
}

// Rounds up to whole seconds: 3725.2 becomes 3726 and prints as "1:02:06 (3726 s)". Rounding up
// also keeps a render of 3600.4 s from being reported as the same length as the 3600 s limit it
// exceeds.
juce::String describeDuration (double seconds)
{
    const auto whole = (juce::int64) std::ceil (seconds);
    return juce::String (whole / 3600) + ":" + juce::String ((whole / 60) % 60).paddedLeft ('0', 2) + ":"
         + juce::String (whole % 60).paddedLeft ('0', 2) + " (" + juce::String (whole) + " s)";
}

// The tune plays to its end-of-track, silence written before it included, and
// the tail lets the last note's release ring out after that.
double renderSeconds (const MidiFileReader::Contents& tune, const Options& options)
{
    return tune.endTime + options.tailSeconds;
}

// The tail counts towards the limit: with the defaults, a tune of 3599 s plus 2 s of tail makes
// 3601 s and is refused. Exactly the limit is allowed.
Outcome checkLength (const MidiFileReader::Contents& tune, const Options& options)
{
    const auto seconds = renderSeconds (tune, options);

    if (seconds > options.maxLengthSeconds)
        return refuse (failure, "the render would last " + describeDuration (seconds) + ", longer than the limit of "
                                    + describeDuration (options.maxLengthSeconds) + "; --max-length raises it");
    return {};
}

// The scale, then the keyboard map on top of it (on top of the preset's
// tuning, when only one of them is given).
Outcome loadTuning (VornAudioProcessor& processor, const Options& options)
{
    if (options.scaleFile == juce::File() && options.keyboardMapFile == juce::File())
        return {};

    // Works on a copy and hands it over only after the loop, so if the second file fails to load,
    // the processor hasn't been given a half-changed tuning.
    auto tuning = processor.getTuning();

    for (const auto& [file, isScale] : { std::pair { options.scaleFile, true }, std::pair { options.keyboardMapFile, false } })
    {
        if (file == juce::File())
            continue;

        // Each file is applied to the result of the one before, which is why the scale stands
        // first in the list: the map has to go onto the new scale.
        auto loaded = isScale ? tuning.withScaleFile (file) : tuning.withMappingFile (file);

        if (! loaded.tuning.has_value())
            return refuse (failure, loaded.problem);

        tuning = std::move (*loaded.tuning);
    }

    processor.setTuning (tuning);
    return {};
}

Outcome loadPreset (VornAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    // There are three ways to fail, each with its own message: the file can't be read, it is too
    // large, or the processor doesn't accept its contents.
    const auto read = PresetFile::read (file, block);

    if (read == PresetFile::Outcome::cannotRead)
        return refuse (failure, "cannot read preset " + file.getFullPathName());

    if (read == PresetFile::Outcome::tooLarge)
        return refuse (failure, file.getFullPathName() + " is too large to be a Tavrix preset");

    // The sound and the bindings it holds, so a MIDI file's controller sweeps
    // render as they play; the player's setup stays for --set to give.
    if (! processor.loadPreset (block.getData(), (int) block.getSize(), file, VornAudioProcessor::Bindings::fromPreset))
        return refuse (failure, file.getFullPathName() + " is not a Tavrix preset");

    return {};
}

// Sets one parameter from its plain value. An unknown ID, text that isn't a number and a value out
// of range are all refused as bad arguments, not clamped.
Outcome applySetting (VornAudioProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* param = processor.getParameterTree().getParameter (id);

    if (param == nullptr)
    {
        // Collected only for the error message. The cast is needed because the processor's list
        // holds the base type, which does not offer getParameterID.
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                ids.add (ranged->getParameterID());

        return refuse (badArguments, "unknown parameter \"" + id + "\"; valid IDs: " + ids.joinIntoString (", "));
    }

    const auto& range = param->getNormalisableRange();
    const auto value = parseNumber (text);
    // Switches and choices have no values between their steps, so a fraction is refused for them;
    // other parameters accept one.
    const bool stepped = dynamic_cast<juce::AudioParameterBool*> (param) != nullptr
                      || dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr;

    // Compared in the parameter's own precision: "0.001" is the float minimum 0.001f.
    if (! value || (float) *value < range.start || (float) *value > range.end || (stepped && *value != std::floor (*value)))
    {
        const auto wanted = stepped ? "a whole number from " + juce::String (range.start) + " to " + juce::String (range.end)
                                    : "a number from " + juce::String (range.start) + " to " + juce::String (range.end);
        return refuse (badArguments, id + " takes " + wanted + ", not \"" + text + "\"");
    }

    // The host-facing setter takes 0 to 1, so the plain value is converted first: on a range of 0
    // to 3, a linear parameter's 2 becomes about 0.667.
    param->setValueNotifyingHost (param->convertTo0to1 ((float) *value));
    return {};
}

// Settings that a preset doesn't keep cause a warning each, but the preset is still written.
Outcome savePreset (VornAudioProcessor& processor, const juce::File& chosen, const Options& options)
{
    for (const auto& setting : options.settings)
        if (ParameterLayout::isPlayerSetup (setting.first))
            std::cerr << "tavrix-render: warning: " << setting.first
                      << " is part of the player's setup, which presets do not keep" << std::endl;

    // As the panel's Save names it: the Load dialog and the preset menu list ".xml" files.
    const auto file = PresetLibrary::fileFor (chosen);
    // The preset is named after the final file, without its extension. That file may differ from
    // the one chosen, so the error message below names it too.
    juce::MemoryBlock block;
    processor.getPresetInformation (block, file.getFileNameWithoutExtension());

    if (! writeFileAtomically (file, block))
        return refuse (failure, "cannot write preset " + file.getFullPathName());

    return {};
}

Outcome saveScreenshot (VornAudioProcessor& processor, const juce::File& file, double zoomPercent)
{
    // Painted at the zoom, every line and letter drawn at that size, as the
    // zoomed panel is on screen; not a 100 % picture stretched.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // The editor keeps its own size and only the scale changes: 150 percent gives a factor of 1.5,
    // which turns 1400 x 450 into 2100 x 675 pixels.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, (float) (zoomPercent / 100.0));

    // Encoded in memory first, so a failure to encode leaves the target file untouched.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png) || ! writeFileAtomically (file, png.getMemoryBlock()))
        return refuse (failure, "cannot write " + file.getFullPathName());

    return {};
}

//==============================================================================
class ProgressBar
{
public:
    // The bar is shown only when standard error is a terminal and the audio is longer than 30
    // seconds. That is the length of the output, not the time the render takes.
    explicit ProgressBar (juce::int64 totalSamples, double sampleRate)
        : total (totalSamples),
          visible (isatty (STDERR_FILENO) && (double) totalSamples / sampleRate > longRenderSeconds)
    {
    }

    ~ProgressBar()
    {
        // The bar is drawn without a line end, so this adds one if anything was drawn. It also
        // runs when render returns early, which puts main's error message on a line of its own.
        if (visible && shown >= 0)
            std::cerr << '\n';
    }

    void update (juce::int64 done)
    {
        if (! visible)
            return;

        // The division drops the fraction, so 100 appears only when all samples are done.
        // Redrawing only when the number changes keeps the terminal from being written to for each
        // block.
        const auto percent = (int) (100 * done / juce::jmax ((juce::int64) 1, total));
        if (percent == shown)
            return;

        shown = percent;
        // Rounds down: 37 percent of 40 is 14 marks and 26 dashes. The carriage return below draws
        // over the previous bar, and as the percentage never falls, the new text is never shorter
        // than the old.
        const auto filled = percent * width / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '-')
                  << "] " << percent << "%" << std::flush;
    }

private:
    static constexpr double longRenderSeconds = 30.0;
    static constexpr int width = 40;
    juce::int64 total;
    bool visible;
    // No real percentage is -1, so the first update draws even at 0, and the destructor can tell
    // that nothing has been drawn.
    int shown = -1;
};

// Renders into a temporary file that replaces the target only at the end, so a render that fails
// midway leaves an existing WAV file as it was. The processor must already be prepared for this
// rate and block size.
Outcome render (VornAudioProcessor& processor, const MidiFileReader::Contents& tune, const Options& options)
{
    const auto rate = options.sampleRate;
    // Rounded up so that a part of a sample at the end still gets a whole one. The count needs 64
    // bits: the longest limit, 100000 s, at 384000 Hz is 38.4 billion samples.
    const auto totalSamples = (juce::int64) std::ceil (renderSeconds (tune, options) * rate);

    juce::TemporaryFile temp (options.wavFile);
    // Set up before the stream below creates the file, so there is no moment when the file exists
    // without it. A signal that ends the process runs no destructors, so temp couldn't clean up by
    // itself. Being declared after temp, this is destroyed before it.
    const RemoveOnInterrupt removeIfInterrupted (temp.getFile());
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());

    if (stream->failedToOpen())
        return refuse (failure, "cannot write " + options.wavFile.getFullPathName());

    juce::WavAudioFormat wav;
    // createWriterFor takes over the stream only if it succeeds. When it gives back null, the
    // unique_ptr still owns the stream and closes it on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) options.channels, options.bitsPerSample, {}, 0));

    if (writer == nullptr)
        return refuse (failure, "cannot write a WAV file with these settings");

    // Without this, both the writer and the unique_ptr would delete the stream.
    stream.release(); // the writer owns it now

    // processBlock reads its input from and writes its output to the same channels, so the buffer
    // needs as many as the larger side: mono in and stereo out need two.
    const auto bufferChannels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (bufferChannels, options.blockSize);
    juce::MidiBuffer midi;
    MidiBlockFeed feed (tune.events, rate);
    ProgressBar progress (totalSamples, rate);

    // The tune's tempo map plays as a host's transport would, from the start
    // to the end of the tail.
    TempoMapPlayHead playHead (tune.tempoMap, rate);
    processor.setPlayHead (&playHead);
    // playHead is a local, so the processor must not keep its address after this function. The
    // guard clears it on each way out, a failed write included, and runs before playHead is
    // destroyed because it is declared later.
    const juce::ScopeGuard forgetPlayHead { [&processor] { processor.setPlayHead (nullptr); } };

    for (juce::int64 start = 0; start < totalSamples; start += options.blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 and then 488.
        const auto count = (int) juce::jmin ((juce::int64) options.blockSize, totalSamples - start);
        // Refers to the memory of buffer without copying it, but with the length of this block, so
        // the processor sees exactly count samples. That memory still holds the previous block's
        // output, hence the clear.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), bufferChannels, count);
        block.clear(); // the input bus is silent

        // The block's events and the play head's position both have to be in place before
        // processBlock, and both are given the same start, which keeps notes and tempo aligned.
        feed.fill (midi, start, count);
        playHead.moveTo (start);
        processor.processBlock (block, midi);

        if (! writer->writeFromAudioSampleBuffer (block, 0, count))
            return refuse (failure, "cannot write " + options.wavFile.getFullPathName());

        progress.update (start + count);
    }

    // Has to happen before the replacement below: the WAV header gets its final lengths when the
    // writer is destroyed.
    writer.reset(); // flushes and closes the file

    if (! temp.overwriteTargetFileWithTemporary())
        return refuse (failure, "cannot write " + options.wavFile.getFullPathName());

    return {};
}

// Carries out the whole command in order and stops at the first refusal. Since the MIDI file is
// checked first, a bad one is reported before a processor is built.
Outcome run (const juce::StringArray& args)
{
    Options options;
    if (auto problem = parseArguments (args, options))
        return problem;

    // parseArguments sets both file names or neither, so testing one is enough.
    const bool rendering = options.midiFile != juce::File();

    // Every input is read and checked before anything is written.
    MidiFileReader::Contents tune;
    if (rendering)
    {
        if (auto problem = readMidiFile (options.midiFile, tune))
            return problem;

        if (auto problem = checkLength (tune, options))
            return problem;
    }

    VornAudioProcessor processor;
    // Tells the processor that it isn't tied to real time, so it may take longer over a block than
    // the block lasts. This and the bus layout are set before prepareToPlay, which prepares for
    // them.
    processor.setNonRealtime (true);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (options.channels));
    processor.setBusesLayout (layout);

    // The preset comes first, so that --set can change what it loaded. A setting applied earlier
    // could be overwritten by the preset.
    if (options.presetFile != juce::File())
        if (auto problem = loadPreset (processor, options.presetFile))
            return problem;

    for (const auto& [id, value] : options.settings)
        if (auto problem = applySetting (processor, id, value))
            return problem;

    // Must follow the preset, because loadTuning starts from the tuning the processor has by then.
    if (auto problem = loadTuning (processor, options))
        return problem;

    if (rendering)
    {
        processor.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
        processor.prepareToPlay (options.sampleRate, options.blockSize);
        // The result is held until releaseResources has run, so that prepareToPlay is matched
        // whether or not the render worked.
        const auto problem = render (processor, tune, options);
        processor.releaseResources();

        if (problem)
            return problem;
    }

    // Comes after the render, so a render that fails leaves neither a preset nor a screenshot
    // behind.
    if (options.savePresetFile != juce::File())
        if (auto problem = savePreset (processor, options.savePresetFile, options))
            return problem;

    if (options.screenshotFile != juce::File())
        if (auto problem = saveScreenshot (processor, options.screenshotFile, options.zoomPercent.value_or (100.0)))
            return problem;

    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework; // the parameter tree needs a message manager

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Looked for anywhere on the command line before it is parsed, so help is printed even when
    // other arguments are wrong.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return success;
    }

    // Handled here because parseArguments doesn't know this option and would refuse it. Any other
    // arguments are ignored.
    if (args.contains ("--list-params"))
    {
        printParameterList (VornAudioProcessor(), std::cout);
        return success;
    }

    // Refusals go to standard error, which leaves standard output to the help text and the
    // parameter list.
    if (const auto problem = run (args))
    {
        std::cerr << "tavrix-render: " << problem->message << std::endl;
        return problem->code;
    }

    return success;
}
