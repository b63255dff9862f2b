/*
 * Runs the tavrix-render program as a child process and checks what it leaves behind: exit code,
 * console text, WAV files, presets and screenshots. The fixture gives each test a folder of its
 * own holding a short MIDI file of known length; a test adds its inputs there, runs the program
 * and reads the results back from the same folder. Where a result needs something to be held
 * against, a VornAudioProcessor inside the test loads the preset, lists the parameters, reports
 * the latency or writes a state for the program to read. Expected lengths and times are worked out
 * from ticks and tempos by hand, so a change to the fixture's tune changes the numbers in many
 * tests.
 */
#include "dsp/SpectrumProbe.h"
#include "host/VornAudioProcessor.h"
#include "support/ImageComparison.h"
#include "support/MidiFileBytes.h"
#include "support/MidiTuningBytes.h"
#include "support/SyncedTune.h"
#include "voice/VoiceRig.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace
{
struct Run
{
    // -1 stands for a program that never started, so checks for 0, 1 or 2 fail and the output says
    // why.
    int exitCode;
    juce::String output;
};

// Passes the arguments as a list, not as one command line, so a path with a space in it ("Warm
// Pad.xml") stays one argument. The output holds stdout and stderr together, as start() captures
// both unless told otherwise; that is why tests can look for warnings and refusals in it.
Run runRenderer (const juce::StringArray& args)
{
    juce::StringArray command { TAVRIX_RENDER_PATH };
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start " TAVRIX_RENDER_PATH };

    // The output is drained before the wait, as a child blocked on a full pipe would never exit,
    // and the exit code is asked for only after that.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}

// A refusal says what is wrong in one line.
void expectOneLineSaying (const Run& run, const juce::String& says)
{
    EXPECT_TRUE (run.output.contains (says)) << run.output;
    // The newline that ends the message is trimmed away first, so only a break inside the text
    // counts. Empty output passes here, but fails the check above.
    EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line only";
}

class RenderTool : public ::testing::Test
{
protected:
    RenderTool()
    {
        // createTempFile only picks an unused name; the folder has to be made before writeMidiFile
        // opens a file in it.
        folder = juce::File::createTempFile ("tavrix-render-test");
        folder.createDirectory();
        midiFile = folder.getChildFile ("tune.mid");
        writeMidiFile();
    }

    ~RenderTool() override { folder.deleteRecursively(); }

    // One note held for two beats: the first at 120 bpm, the second at 60 bpm,
    // so the note ends after 0.5 + 1.0 seconds.
    void writeMidiFile() const { writeMidiFile (midiFile, 960); }

    // The same tempo map, with the note ending at the given tick.
    static void writeMidiFile (const juce::File& target, int noteOffTick)
    {
        // Tempos are microseconds a beat: 500000 is 120 bpm and 1000000, from tick 480 on, is 60
        // bpm. A note-off at tick n past 480 therefore falls at 0.5 + (n - 480) / 480 seconds;
        // tick 960 gives 1.5.
        juce::MidiMessageSequence tempo, notes;
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 480);
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60), noteOffTick);

        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (tempo);
        file.addTrack (notes);

        // A FileOutputStream on an existing file writes on from its end, so an old file has to go
        // first or the new tune would follow the old one.
        target.deleteFile();
        juce::FileOutputStream out (target);
        // A failed ASSERT leaves this function alone, not the test that called it. The stream is
        // flushed and closed when the function returns, so the file is complete before a renderer
        // reads it.
        ASSERT_TRUE (file.writeTo (out));
    }

    // Every channel of a WAV file, or no samples when it does not read.
    static juce::AudioBuffer<float> readWav (const juce::File& wavFile)
    {
        juce::WavAudioFormat wav;
        // The reader owns the stream once it exists, and the true makes the format delete the
        // stream when no reader can be made, so nothing leaks either way.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Reads the whole file from its first sample; the two flags ask for the left and the right
        // channel.
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        return samples;
    }

    // Gives -1 for a file that does not read, which no expected length equals, whereas 0 would
    // look like an empty render.
    juce::int64 wavLength (const juce::File& wavFile) const
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    juce::File folder, midiFile;
};
} // namespace

TEST_F (RenderTool, WritesAFloatWavOfTheMidiFilesLengthPlusTail)
{
    struct Case { const char* rate; const char* block; const char* channels; int expectedChannels; };
    // The block sizes are chosen for their edges: 1 is the smallest there is, and neither 512 nor
    // 333 divides its render evenly, so the last block is a short one. The length in samples must
    // come out the same as if no blocks were involved.
    const Case cases[] { { "48000", "512", "2", 2 }, { "44100", "1", "1", 1 }, { "96000", "333", "2", 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto wavFile = folder.getChildFile ("out.wav");
        const auto run = runRenderer ({ midiFile.getFullPathName(), wavFile.getFullPathName(), "--rate", c.rate,
                                        "--block", c.block, "--channels", c.channels, "--tail", "0.25" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        ASSERT_NE (reader, nullptr);

        const auto rate = juce::String (c.rate).getDoubleValue();
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->numChannels, static_cast<unsigned int> (c.expectedChannels));
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // The tune's 1.5 seconds and the tail make 1.75 seconds: 84000 samples at 48000, 77175 at
        // 44100 and 168000 at 96000.
        EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (std::ceil ((1.5 + 0.25) * rate)));
    }
}

TEST_F (RenderTool, RefusesBadInputWithOneLineAndNoOutputFile)
{
    const auto garbage = folder.getChildFile ("garbage.mid");
    garbage.replaceWithText ("this is not MIDI");
    const auto missing = folder.getChildFile ("missing.mid").getFullPathName();
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto mid = midiFile.getFullPathName();
    const auto badScale = folder.getChildFile ("bad.scl");
    badScale.replaceWithText ("! bad.scl\nd\n1\nfifth\n");
    const auto badMap = folder.getChildFile ("bad.kbm");
    badMap.replaceWithText ("0\n0\n127\n60\n69\nA440\n0\n");

    struct Case { juce::StringArray args; const char* says; };
    // Each row has one fault, so the text looked for can come from that fault alone. In the
    // --max-length 3 row the render is the tune's 1.5 seconds and the default tail of 2, 3.5 in
    // all, which the message rounds up to 4. A new row must also leave no .wav or .tmp in the
    // folder, as the checks below run after each one.
    const Case cases[] {
        { { mid, out, "--tuning", badScale.getFullPathName() },
          "bad.scl: line 4: cannot read \"fifth\" as a ratio (such as 3/2) or as cents (such as 701.955)" },
        { { mid, out, "--tuning", folder.getChildFile ("missing.scl").getFullPathName() }, "missing.scl: no such file" },
        { { mid, out, "--keyboard-map", badMap.getFullPathName() }, "bad.kbm: line 6: the reference frequency should be" },
        { { mid, out, "--tuning" }, "--tuning needs a value" },
        { { missing, out }, "no such MIDI file" },
        { { garbage.getFullPathName(), out }, "is not a Standard MIDI File" },
        { { folder.getFullPathName(), out }, "no such MIDI file" },
        { { mid, folder.getChildFile ("no/such/folder/out.wav").getFullPathName() }, "cannot write" },
        { { mid, out, "--set", "cutoff=100" }, "valid IDs: osc1_mute, osc2_mute" },
        { { mid, out, "--set", "gain=loud" }, "gain takes a number from 0 to 1" },
        { { mid, out, "--set", "gain=1.5" }, "gain takes a number from 0 to 1" },
        { { mid, out, "--set", "osc1_octave=2.5" }, "osc1_octave takes a whole number from 0 to 5" },
        { { mid, out, "--set", "gain" }, "--set takes ID=VALUE" },
        { { mid, out, "--preset", missing }, "cannot read preset" },
        { { mid, out, "--preset", garbage.getFullPathName() }, "is not a Tavrix preset" },
        { { mid, out, "--channels", "3" }, "--channels takes 1 or 2" },
        { { mid, out, "--rate", "nan" }, "--rate takes a number" },
        { { mid, out, "--block", "0" }, "--block takes a whole number" },
        { { mid, out, "--block", "2.5" }, "--block takes a whole number" },
        { { mid, out, "--tail" }, "--tail needs a value" },
        { { mid, out, "--loud" }, "unknown option --loud" },
        { { mid, out, "--max-length", "0" }, "--max-length takes a number from 1 to 100000" },
        { { mid, out, "--max-length", "3" }, "the render would last 0:00:04 (4 s), longer than the limit of 0:00:03 (3 s)" },
        { { mid }, "expected INPUT.mid and OUTPUT.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runRenderer (c.args);
        // Only failure is asked for here, as the rows mix faults on the command line with faults
        // in files; the tests that expect 1 or 2 tell those apart.
        EXPECT_NE (run.exitCode, 0);
        expectOneLineSaying (run, c.says);
        // Looks in the test's folder itself, not below it. A file left by one row would fail this
        // row and the ones after it, so the first failure reported is the one to look at.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 0);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
    }
}

TEST_F (RenderTool, AFailedRenderLeavesAnExistingOutputUntouched)
{
    const auto wavFile = folder.getChildFile ("keep.wav");
    wavFile.replaceWithText ("an earlier render");

    // gain goes from 0 to 1, so this run is refused. The output's old text shows below whether the
    // program touched the file before it had checked its options.
    const auto run = runRenderer ({ midiFile.getFullPathName(), wavFile.getFullPathName(), "--set", "gain=2" });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (wavFile.loadFileAsString(), "an earlier render");
}

// Saves a preset with the program, loads it into a processor in the test to see that the values
// and the name are in it, then hands it back to the program for a render. Saving needs no MIDI
// file. The case "bass.v2" shows that an ending other than .xml is kept and added to, not
// replaced.
TEST_F (RenderTool, SavedPresetCarriesTheSettingsAndLoadsBack)
{
    // Named as the panel's Save names it: ".xml" added unless it is there.
    struct Case
    {
        const char* given;
        const char* written;
    } cases[] { { "bright.xml", "bright.xml" }, { "bright", "bright.xml" }, { "bass.v2", "bass.v2.xml" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        const auto preset = folder.getChildFile (c.written);
        // Gone before the run, so that the file found afterwards is one this run wrote, also where
        // two cases write the same bright.xml.
        preset.deleteFile();
        auto run = runRenderer ({ "--save-preset", folder.getChildFile (c.given).getFullPathName(), "--set", "gain=0.5",
                                  "--set", "osc2_mute=1" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.isEmpty()) << run.output;
        // Counts both name patterns together, so a copy saved under the name as given would make
        // two. It relies on the delete at the end of each round: a bright.xml left behind would be
        // counted in the "bass.v2" round.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "bright*").size() + folder.findChildFiles (juce::File::findFiles, false, "bass*").size(), 1)
            << "only the .xml file";

        juce::MemoryBlock block;
        ASSERT_TRUE (preset.loadFileAsData (block));
        // The file is a processor's state block in spite of its .xml name, which is why its bytes
        // go straight into setStateInformation below.
        EXPECT_EQ (block.toString().substring (0, 4), "VC2!");

        VornAudioProcessor processor;
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        auto& tree = processor.getParameterTree();
        EXPECT_FLOAT_EQ (tree.getRawParameterValue ("gain")->load(), 0.5f);
        EXPECT_FLOAT_EQ (tree.getRawParameterValue ("osc2_mute")->load(), 1.0f);
        // The processor is given bytes and no path, so the name must be stored in them. Only the
        // last ending is dropped: bass.v2.xml gives "bass.v2".
        EXPECT_EQ (processor.getCurrentPreset().getName(), preset.getFileNameWithoutExtension());

        // A render from that preset accepts it.
        run = runRenderer ({ midiFile.getFullPathName(), folder.getChildFile ("p.wav").getFullPathName(), "--preset",
                             preset.getFullPathName(), "--tail", "0" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        preset.deleteFile();
    }
}

// A preset saved before presets left the player's setup out carries one: a
// channel-10 rig's Clean sound with a bend range of 2. A render from it keeps
// the render's own setup, so the tune on channel 1 still plays; --set gives
// the setup.
TEST_F (RenderTool, APresetLeavesThePlayersSetupToTheRender)
{
    const auto older = folder.getChildFile ("older.xml");
    {
        VornAudioProcessor processor;
        for (const auto& [id, value] : { std::pair { "midi_channel", 10.0f }, { "osc_quality", 1.0f }, { "pitch_bend_range", 2.0f } })
        {
            auto* parameter = processor.getParameterTree().getParameter (id);
            // A host sets parameters on a scale from 0 to 1, so the channel number 10 has to be
            // converted; passed as it is, it would lie outside that range.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::MemoryBlock block;
        // The full state is used in place of --save-preset because it holds the player's setup,
        // which is what an older preset looks like to the program.
        processor.getStateInformation (block);
        ASSERT_TRUE (older.replaceWithData (block.getData(), block.getSize()));
    }

    // Renders the tune from the older preset and returns the first channel's peak. Failures inside
    // are EXPECTs because an ASSERT cannot be used in a function that returns a value.
    const auto peakOf = [this, &older] (const juce::StringArray& extraArgs)
    {
        const auto wavFile = folder.getChildFile ("setup.wav");
        juce::StringArray args { midiFile.getFullPathName(), wavFile.getFullPathName(), "--preset", older.getFullPathName(),
                                 "--tail", "0" };
        args.addArray (extraArgs);
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;

        const auto samples = readWav (wavFile);
        // An unreadable file gives -1, which fails both checks below; 0 would pass as the silence
        // the second one looks for.
        return samples.getNumChannels() > 0 ? samples.getMagnitude (0, 0, samples.getNumSamples()) : -1.0f;
    };

    EXPECT_GT (peakOf ({}), 0.01f);
    // The tune is on channel 1, so a synthesiser listening to channel 10 plays nothing and the
    // samples are exactly zero. It also shows that --set has its way with a preset on the same
    // command line.
    EXPECT_EQ (peakOf ({ "--set", "midi_channel=10" }), 0.0f);
}

TEST_F (RenderTool, ScreenshotIsAPictureOfTheWholePanel)
{
    const auto png = folder.getChildFile ("panel.png");
    const auto run = runRenderer ({ "--screenshot", png.getFullPathName(), "--set", "osc2_mute=1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1400);
    EXPECT_EQ (image.getHeight(), 450);
    EXPECT_EQ (image.getPixelAt (100, 400), juce::Colours::white); // the strip's separator

    // Nowhere to write it: refused, and nothing left behind.
    const auto nowhere = folder.getChildFile ("missing").getChildFile ("panel.png");
    const auto refused = runRenderer ({ "--screenshot", nowhere.getFullPathName() });
    // 1 is the code for a run that failed at its work; options that make no sense end with 2, as
    // in the zoom test.
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_FALSE (nowhere.getParentDirectory().exists());
}

// The preset strip names the preset the screenshot's sound came from. Two
// presets of the default sound: the pictures differ in the strip's name alone.
TEST_F (RenderTool, AScreenshotFromAPresetNamesIt)
{
    // Both pictures go to the same file, one after the other. That works because loadFrom decodes
    // the picture into memory before the next run overwrites it.
    const auto shoot = [this] (const juce::StringArray& extraArgs)
    {
        const auto png = folder.getChildFile ("named.png");
        juce::StringArray args { "--screenshot", png.getFullPathName() };
        args.addArray (extraArgs);
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return juce::ImageFileFormat::loadFrom (png);
    };

    const auto preset = folder.getChildFile ("Warm Pad.xml");
    // Saved without a --set, so the preset holds the default sound and the knobs are drawn alike
    // in both pictures. A setting added here would make the panel differ outside the name.
    ASSERT_EQ (runRenderer ({ "--save-preset", preset.getFullPathName() }).exitCode, 0);

    const auto unnamed = shoot ({});
    const auto named = shoot ({ "--preset", preset.getFullPathName() });
    ASSERT_TRUE (unnamed.isValid() && named.isValid());

    // Where the strip's name button sits on the panel.
    const juce::Rectangle<int> nameArea { 420, 413, 220, 24 };
    bool differsInTheName = false, differsElsewhere = false;

    // Compares the pictures pixel by pixel; the conditional in the innermost line picks which of
    // the two flags to set. The name's rectangle is in panel pixels at 100 % zoom, x from 420 to
    // 639 and y from 413 to 436, and has to follow the button if the strip's layout changes.
    for (int y = 0; y < named.getHeight(); ++y)
        for (int x = 0; x < named.getWidth(); ++x)
            if (named.getPixelAt (x, y) != unnamed.getPixelAt (x, y))
                (nameArea.contains (x, y) ? differsInTheName : differsElsewhere) = true;

    EXPECT_TRUE (differsInTheName) << "the strip says \"Warm Pad\", not \"Default\"";
    EXPECT_FALSE (differsElsewhere);
}

// The README's picture is what the renderer draws today. Drawn on the same
// kind of machine with the same fonts the two are alike to the pixel; the
// tolerance only forgives a font's hinting changing a few edges.
// Regenerate it with: build/tools/tavrix-render --screenshot docs/panel.png
TEST_F (RenderTool, TheReadmesPanelPictureIsWhatTheRendererDraws)
{
    // The mean is over the whole picture, so it hides small changes: 0.05 of 255 is one pixel in
    // 5100 entirely wrong, or about 123 of the panel's 630000.
    constexpr double mostMeanDifference = 0.05; // per channel, of 255

    const auto png = folder.getChildFile ("panel.png");
    const auto run = runRenderer ({ "--screenshot", png.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto drawn = juce::ImageFileFormat::loadFrom (png);
    const auto stored = juce::ImageFileFormat::loadFrom (juce::File (TAVRIX_PANEL_PICTURE));
    ASSERT_TRUE (stored.isValid()) << TAVRIX_PANEL_PICTURE;
    EXPECT_LE (ImageComparison::meanDifference (drawn, stored), mostMeanDifference)
        << TAVRIX_PANEL_PICTURE << " is not the panel as it is drawn now; regenerate it with\n"
        << "    build/tools/tavrix-render --screenshot docs/panel.png";
}

TEST_F (RenderTool, ZoomedScreenshotsAreThePanelPaintedAtThatSize)
{
    constexpr double samePictureTolerance = 6.0; // mean per channel: type and edges round differently at each size

    auto screenshot = [&] (const char* percent)
    {
        const auto png = folder.getChildFile (juce::String ("panel-") + percent + ".png");
        const auto run = runRenderer ({ "--screenshot", png.getFullPathName(), "--zoom", percent });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // Both sides of a comparison are brought to one pixel format, without an alpha channel.
        return juce::ImageFileFormat::loadFrom (png).convertedToFormat (juce::Image::RGB);
    };

    struct Case { const char* percent; int width, height; };
    // The panel is 1400 by 450 at 100 %, and each row scales both sides by its percentage. The 150
    // % picture is checked for its size alone, as it cannot be averaged down to another by a whole
    // factor.
    const Case cases[] { { "50", 700, 225 }, { "100", 1400, 450 }, { "150", 2100, 675 }, { "200", 2800, 900 } };

    std::map<juce::String, juce::Image> pictures;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        const auto image = screenshot (c.percent);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        pictures[c.percent] = image;
    }

    // Averaged down to the smaller size, each is the same panel.
    EXPECT_LT (ImageComparison::meanDifference (ImageComparison::shrunkBy (pictures["200"], 2), pictures["100"]),
               samePictureTolerance);
    // Halving 1400 by 450 gives the 700 by 225 of the 50 % picture, so the two can be compared
    // pixel for pixel.
    EXPECT_LT (ImageComparison::meanDifference (ImageComparison::shrunkBy (pictures["100"], 2), pictures["50"]),
               samePictureTolerance);

    // A zoom out of range, or without a screenshot to size: refused, nothing written.
    const auto png = folder.getChildFile ("refused.png");
    struct Refused { juce::StringArray args; const char* says; };
    // 300 and 49.9 lie on either side of the allowed range, 49.9 only just. The last row asks for
    // a render instead of a picture, which is why z.wav is looked for below as well as the png.
    const Refused refusals[] {
        { { "--screenshot", png.getFullPathName(), "--zoom", "300" }, "--zoom takes a number from 50 to 200, not \"300\"" },
        { { "--screenshot", png.getFullPathName(), "--zoom", "49.9" }, "--zoom takes a number from 50 to 200" },
        { { "--screenshot", png.getFullPathName(), "--zoom", "big" }, "--zoom takes a number from 50 to 200" },
        { { "--screenshot", png.getFullPathName(), "--zoom" }, "--zoom needs a value" },
        { { midiFile.getFullPathName(), folder.getChildFile ("z.wav").getFullPathName(), "--zoom", "150" },
          "--zoom sets the size of a --screenshot, and there is none" },
    };

    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.args.joinIntoString (" "));
        const auto run = runRenderer (r.args);
        EXPECT_EQ (run.exitCode, 2);
        expectOneLineSaying (run, r.says);
        EXPECT_FALSE (png.exists());
        EXPECT_FALSE (folder.getChildFile ("z.wav").exists());
    }
}

TEST_F (RenderTool, RefusesARenderLongerThanTheLimitAndSaysHowLong)
{
    // The longest delta time a file can hold: over 155 hours at this tempo.
    const auto endless = folder.getChildFile ("endless.mid");
    // The note starts at tick 0, so its end tick is also the delta time stored in the file.
    // 0x0fffffff is the largest value the format's four bytes of seven bits can carry.
    writeMidiFile (endless, 0x0fffffff);
    const auto out = folder.getChildFile ("out.wav");

    const auto run = runRenderer ({ endless.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    // The arithmetic: 480 ticks at 120 bpm are 0.5 seconds, the other 268434975 at 480 a second
    // are 559239.53, and the default tail adds 2. That makes 559242.03, rounded up to 559243
    // seconds, or 155:20:43. A change to the default tail or the default limit changes this text.
    expectOneLineSaying (run, "the render would last 155:20:43 (559243 s), longer than the limit of 1:00:00 (3600 s)");
    EXPECT_TRUE (run.output.contains ("--max-length raises it")) << run.output;
    EXPECT_FALSE (out.exists());

    // Raised, the limit lets a longer render through (3.5 s, refused below 4 s
    // in the table of bad input).
    const auto longer = runRenderer ({ midiFile.getFullPathName(), out.getFullPathName(), "--max-length", "4" });
    EXPECT_EQ (longer.exitCode, 0) << longer.output;
}

TEST_F (RenderTool, DamagedFilesPlayWhatCanBeReadWithOneWarning)
{
    juce::MemoryBlock sound;
    // The damaged files are made from the fixture's own sound one, so its known length can be
    // expected of them too.
    ASSERT_TRUE (midiFile.loadFileAsData (sound));
    const auto* bytes = static_cast<const char*> (sound.getData());

    // Without the last track's end-of-track event; the note-off before it stays.
    juce::MemoryBlock cut (bytes, sound.getSize() - 4);

    // The tempo track, after the 14 header bytes, claims 768 bytes more than it has.
    juce::MemoryBlock wrongLength (sound);
    // A track chunk begins with four letters and a four-byte length, highest byte first. The first
    // track's length is thus at bytes 18 to 21, and byte 20 counts in steps of 256.
    const auto tempoLengthSecondLowestByte = 14 + 6;
    // Three steps of 256 are the 768 bytes, which reach past the end of this small file. A reader
    // that trusted the length would swallow the note track.
    wrongLength[tempoLengthSecondLowestByte] = (char) (wrongLength[tempoLengthSecondLowestByte] + 3);

    struct Case { const char* name; juce::MemoryBlock bytes; const char* damage; };
    const Case cases[] { { "cut short", cut, "the file is cut short" },
                         { "wrong track length", wrongLength, "track lengths are wrong" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto damaged = folder.getChildFile ("damaged.mid");
        ASSERT_TRUE (damaged.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto out = folder.getChildFile ("damaged.wav");

        const auto run = runRenderer ({ damaged.getFullPathName(), out.getFullPathName(), "--tail", "0.25" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The whole output is compared, not searched, so a second warning or a different wording
        // fails. The length check after it shows that both tracks were read: without the second
        // tempo the note would end after 1.0 second, not 1.5.
        EXPECT_EQ (run.output.trim(), "tavrix-render: warning: " + damaged.getFullPathName() + " is damaged ("
                                          + c.damage + "); playing what could be read");

        // The whole note was read, so the render is as long as the sound file's.
        EXPECT_EQ (wavLength (out), (juce::int64) std::ceil ((1.5 + 0.25) * 48000.0));
    }
}

TEST_F (RenderTool, PlaysEveryTrackThroughEscapesToTheEndOfTheFile)
{
    using namespace midiFileBytes;
    constexpr double rate = 48000.0;
    constexpr double tail = 0.25;
    constexpr double windowSeconds = 0.3;
    constexpr float audible = 1.0e-2f, silent = 1.0e-3f; // RMS

    // At the default 120 beats a minute and 480 ticks a beat, 0x83 0x60 (480
    // ticks) is half a second, 0x8b 0x20 (1440) a second and a half and 0x8f
    // 0x00 (1920) two seconds.
    const auto holdHalfASecond = track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 });
    // Strikes the key at 0.5 seconds, the tick on which holdHalfASecond lets it go, and releases
    // it 1.5 seconds later, at 2.0.
    const auto restrike = track ({ 0x83, 0x60, 0x90, 60, 100, 0x8b, 0x20, 0x80, 60, 0 });

    // endTime is where the file ends in seconds, before the tail. windowStart is where 0.3 seconds
    // of the render are listened to, and sounds says whether a note is expected there.
    struct Case { const char* name; Bytes bytes; double endTime; double windowStart; bool sounds; };
    // In the first row the note ends at 0.5 and the end-of-track event, written out in the bytes,
    // comes 2 seconds later, hence 2.5. In the second the note sounds from 0.5 to 1.0 and the
    // window from 0.6 lies inside it. The last two hold the same tracks in opposite order: both
    // end at 2.0, and the window from 1.2 to 1.5 hears the second strike only if it outlived the
    // release.
    const Case cases[] {
        { "an end-of-track two seconds after the last note",
          midiFileBytes::midiFile (header (1, 480), { chunk ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x8f, 0x00, 0xff, 0x2f, 0x00 }) }),
          2.5, 0.1, true },
        { "a note after an escape",
          midiFileBytes::midiFile (header (1, 480), { track ({ 0x00, 0xf7, 0x02, 0xf3, 0x01, 0x83, 0x60, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 }) }),
          1.0, 0.6, true },
        // One track strikes the key another holds on the tick the other lets
        // it go. Merged in track order: struck again, then released, the note
        // ends; released, then struck again, it sounds on.
        { "an earlier track strikes the key a later track releases on one tick",
          midiFileBytes::midiFile (header (2, 480), { restrike, holdHalfASecond }), 2.0, 1.2, false },
        { "an earlier track releases the key a later track strikes on one tick",
          midiFileBytes::midiFile (header (2, 480), { holdHalfASecond, restrike }), 2.0, 1.2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tune = folder.getChildFile ("case.mid");
        ASSERT_TRUE (tune.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto wavFile = folder.getChildFile ("case.wav");

        const auto run = runRenderer ({ tune.getFullPathName(), wavFile.getFullPathName(), "--channels", "1",
                                        "--tail", juce::String (tail) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output, "") << "a sound file plays without a warning";
        // The end of the file sets the length, not the last note: the first row makes (2.5 + 0.25)
        // * 48000 = 132000 samples, although its note is over after half a second.
        EXPECT_EQ (wavLength (wavFile), (juce::int64) std::ceil ((c.endTime + tail) * rate));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> window (1, (int) (windowSeconds * rate));
        reader->read (&window, 0, window.getNumSamples(), (juce::int64) (c.windowStart * rate), true, false);
        const auto rms = window.getRMSLevel (0, 0, window.getNumSamples());

        // The two limits lie a factor of ten apart, so a level between them, such as a note still
        // dying away, fails whichever way the row goes.
        if (c.sounds)
            EXPECT_GT (rms, audible);
        else
            EXPECT_LT (rms, silent);
    }
}

TEST_F (RenderTool, AnInterruptedRenderLeavesNoFileBehind)
{
    // Fifty minutes of audio: far longer than the test waits.
    const auto longTune = folder.getChildFile ("long.mid");
    // One beat at 120 bpm, then 3000 at 60 bpm: 3000.5 seconds, and 3002.5 with the default tail.
    // That has to stay below the default limit of 3600 seconds, or the render would be refused
    // before it began.
    writeMidiFile (longTune, 480 + 3000 * 480);
    const auto out = folder.getChildFile ("long.wav");

    for (const auto signal : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signal);
        // Named strings, because argv below holds only pointers into them and they must live until
        // the program is spawned.
        const std::string program = TAVRIX_RENDER_PATH, input = longTune.getFullPathName().toStdString(),
                          output = out.getFullPathName().toStdString();
        char* const argv[] { const_cast<char*> (program.c_str()), const_cast<char*> (input.c_str()),
                             const_cast<char*> (output.c_str()), nullptr };
        pid_t pid = 0;
        // Spawned directly, not through runRenderer, which would wait for the end: this test needs
        // the process ID to send the signal to and the raw status to see how the program ended.
        ASSERT_EQ (posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

        // Interrupt once the render has begun writing.
        const auto started = juce::Time::getMillisecondCounter();
        // Looks every 10 ms for a .wav, for a minute at most. It relies on the folder holding none
        // at the start, which the check at the end of the round before makes sure of for the
        // second signal.
        while (folder.findChildFiles (juce::File::findFiles, false, "*.wav").isEmpty()
               && juce::Time::getMillisecondCounter() - started < 60000)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        ASSERT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 1) << "the render never began";
        // Lets the render get some way into its writing, so the signal meets a file that already
        // has something in it.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        ASSERT_EQ (kill (pid, signal), 0);

        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // The program must die of the signal itself, not tidy up and exit with a code, so that
        // whoever started it can tell it was interrupted.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signal) << "status " << status;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 0);
        // The two files are the fixture's tune.mid and long.mid; a leftover under any other name,
        // whatever its ending, makes three.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 2) << "only the MIDI files";
    }
}

TEST_F (RenderTool, ListsEveryParameterWithLimitsThatSetTakes)
{
    const auto run = runRenderer ({ "--list-params" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trim());

    VornAudioProcessor reference;
    const auto ids = reference.parameterIds();
    // An ASSERT, as the lines and IDs are paired by index from here on.
    ASSERT_EQ (lines.size(), ids.size());
    // These two checks name their lines by position, so a parameter added or moved ahead of them
    // shifts the numbers.
    EXPECT_TRUE (lines[6].contains ("3 \"8'\"")) << lines[6];         // osc1_octave
    EXPECT_TRUE (lines[45].contains ("3 \"Newest\"")) << lines[45];   // stealCriterion

    // Each line: ID, "name", kind, lowest, "to" or "or", highest, ...
    juce::StringArray lowest, highest;
    for (int i = 0; i < lines.size(); ++i)
    {
        EXPECT_TRUE (lines[i].startsWith (ids[i] + " ")) << lines[i];
        // Cuts twice, at the name's opening quote and at its closing one, so spaces or digits in a
        // name cannot be mistaken for limits.
        const auto afterName = lines[i].fromFirstOccurrenceOf ("\"", false, false).fromFirstOccurrenceOf ("\"", false, false);
        // The quote character keeps a quoted choice name in one piece even if it has spaces in it.
        // Separators that follow each other, such as a comma and a space, make empty tokens, which
        // the next line removes.
        auto words = juce::StringArray::fromTokens (afterName, " ,:", "\"");
        words.removeEmptyStrings();
        // Needed before the indexing: words[0] is the kind, words[1] the lowest value, words[2]
        // "to" or "or" and words[3] the highest.
        ASSERT_GE (words.size(), 4) << lines[i];
        lowest.add (words[1]);
        highest.add (words[3]);
    }

    // Every limit as printed is accepted by --set and lands exactly on the limit.
    for (const auto* limits : { &lowest, &highest })
    {
        const auto preset = folder.getChildFile ("limits.xml");
        juce::StringArray args { "--save-preset", preset.getFullPathName() };
        for (int i = 0; i < ids.size(); ++i)
            args.addArray ({ "--set", ids[i] + "=" + (*limits)[i] });

        // One run sets all the parameters at once, first to their lowest values and then, in the
        // second round, to their highest. The printed text is passed on unchanged, so a limit
        // rounded in printing would be refused or miss its value below.
        const auto saved = runRenderer (args);
        ASSERT_EQ (saved.exitCode, 0) << saved.output;

        juce::MemoryBlock block;
        ASSERT_TRUE (preset.loadFileAsData (block));
        VornAudioProcessor processor;
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        // The player's setup is no part of a preset: accepted, and said so.
        for (int i = 0; i < ids.size(); ++i)
            if (ParameterLayout::isPlayerSetup (ids[i]))
                EXPECT_TRUE (saved.output.contains (ids[i] + " is part of the player's setup")) << saved.output;
            else
                EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue (ids[i])->load(),
                                 (*limits)[i].getFloatValue())
                    << ids[i];
    }
}

TEST_F (RenderTool, AControllerSweepSweepsTheCutoffUnlessThePresetUnboundIt)
{
    // A low note held for two seconds while controller 74 climbs from 0 to 127.
    constexpr double rate = 48000.0;
    constexpr int ticksPerSecond = 960; // 480 ticks a beat at 120 bpm
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 36, 0.8f), 0);
    // value * 2 * 960 / 128 is value * 15 ticks, a step every 15.6 ms. The last, 127, comes at
    // tick 1905, just before the note's end at 1920.
    for (int value = 0; value < 128; ++value)
        track.addEvent (juce::MidiMessage::controllerEvent (1, 74, value), value * 2 * ticksPerSecond / 128);
    track.addEvent (juce::MidiMessage::noteOff (1, 36), 2 * ticksPerSecond);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto sweepFile = folder.getChildFile ("sweep.mid");
    {
        // The braces close the stream, and so write out what it still holds, before the renderer
        // opens the file.
        juce::FileOutputStream out (sweepFile);
        ASSERT_TRUE (file.writeTo (out));
    }

    // A player's setup that took controller 74 away from the cutoff.
    const auto unbound = folder.getChildFile ("unbound.xml");
    {
        VornAudioProcessor processor;
        // Bindings are kept by a parameter's place in the list, so the ID is looked up first. The
        // state saved next then carries the cutoff without its controller.
        processor.forgetController (processor.parameterIds().indexOf ("filter_cutoff_rate"));
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        ASSERT_TRUE (unbound.replaceWithData (block.getData(), block.getSize()));
    }

    // The level near 3 kHz early in the sweep and late in it, in dB.
    const auto levels = [&] (const juce::StringArray& extraArgs)
    {
        const auto wavFile = folder.getChildFile ("sweep.wav");
        juce::StringArray args { sweepFile.getFullPathName(), wavFile.getFullPathName(), "--channels", "1", "--tail", "0" };
        args.addArray (extraArgs);
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;

        const auto wave = readWav (wavFile);
        const auto windowLength = (int) (0.3 * rate);
        // The later window ends at 1.9 seconds; a shorter render would have it read past the end
        // of the buffer. The pair of zeros returned instead has no difference, so the check for a
        // sweep fails.
        if (wave.getNumSamples() < (int) (1.6 * rate) + windowLength)
            return std::pair<double, double> {};

        const auto window = [&] (double startSeconds)
        {
            const auto* start = wave.getReadPointer (0, (int) (startSeconds * rate));
            const std::vector<float> samples (start, start + windowLength);
            return spectrum::powerDensityDb (samples, { 3000.0 }, rate).front();
        };

        // From 0.2 to 0.5 seconds the controller climbs from about 12 to 32, and from 1.6 to 1.9
        // from about 102 to 121, so the windows hear a low and a high cutoff.
        return std::pair<double, double> { window (0.2), window (1.6) };
    };

    const auto swept = levels ({});
    // Key 36 is about 65 Hz, which puts 3 kHz near its 46th harmonic: strong or weak there depends
    // on how far the filter is open.
    EXPECT_GT (swept.second - swept.first, 30.0) << "early " << swept.first << " dB, late " << swept.second << " dB";

    // The file and its controller events are the same; only the binding differs. The 6 dB leave
    // room for the level to wander within a held note.
    const auto still = levels ({ "--preset", unbound.getFullPathName() });
    EXPECT_NEAR (still.second - still.first, 0.0, 6.0) << "early " << still.first << " dB, late " << still.second << " dB";
}

TEST_F (RenderTool, RendersInTheTuningItIsGiven)
{
    const auto equal = folder.getChildFile ("equal.scl");
    equal.replaceWithText ("12 equal\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");
    const auto low = folder.getChildFile ("a432.kbm");
    // The values are the map's size (0, no table), the first and last key, the middle key 60, the
    // reference key 69, its frequency and the octave's degree. Key 69 at 432 Hz in place of 440
    // lowers the notes by about 32 cents.
    low.replaceWithText ("0\n0\n127\n60\n69\n432\n0\n");

    // Returns the WAV file's bytes, header included, so that two renders can be compared for being
    // identical. This relies on the program writing the same bytes for the same input.
    const auto samplesOf = [this] (const juce::StringArray& tuningArgs)
    {
        const auto wav = folder.getChildFile ("tuned.wav");
        juce::StringArray args { midiFile.getFullPathName(), wav.getFullPathName(), "--tail", "0.1" };
        args.addArray (tuningArgs);
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock bytes;
        wav.loadFileAsData (bytes);
        // Deleted after reading, so a later run that writes nothing gives an empty block and not
        // the one before it.
        wav.deleteFile();
        return bytes;
    };

    const auto plain = samplesOf ({});
    // Makes sure there is a render to compare with, as two empty blocks would be equal too.
    ASSERT_GT (plain.getSize(), 1000u);
    EXPECT_EQ (samplesOf ({ "--tuning", equal.getFullPathName() }), plain) << "12-tone equal is no tuning at all";
    EXPECT_NE (samplesOf ({ "--tuning", equal.getFullPathName(), "--keyboard-map", low.getFullPathName() }), plain);
}

// The system-exclusive events of a MIDI file reach the synthesiser at their
// place: a bulk tuning dump ahead of the note on its tick retunes it.
TEST_F (RenderTool, PlaysTheTuningMessagesOfTheMidiFile)
{
    constexpr double rate = 48000.0;
    constexpr double centTolerance = 1.0;
    const auto dump = midiTuningBytes::bulkDump(); // every key 25 cents up

    const auto pitchOf = [this] (bool withDump, const juce::MidiMessage& tuningMessage)
    {
        juce::MidiMessageSequence track;
        // The sequence puts an event after those already there at the same time, so adding the
        // dump first places it ahead of the note-on at tick 0. Added the other way round, the note
        // would start before its tuning arrived.
        if (withDump)
            track.addEvent (tuningMessage, 0);
        track.addEvent (juce::MidiMessage::noteOn (1, 69, 0.8f), 0);
        track.addEvent (juce::MidiMessage::noteOff (1, 69), 960);

        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (track);
        const auto tuned = folder.getChildFile ("tuned.mid");
        // The second call writes the same file name, and a FileOutputStream would add to the first
        // call's file.
        tuned.deleteFile();
        {
            juce::FileOutputStream out (tuned);
            EXPECT_TRUE (file.writeTo (out));
        }

        const auto wavFile = folder.getChildFile ("tuned.wav");
        const auto run = runRenderer ({ tuned.getFullPathName(), wavFile.getFullPathName(), "--channels", "1", "--tail", "0" });
        EXPECT_EQ (run.exitCode, 0) << run.output;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        // 0 stands for no reading. The ASSERT below stops on it for the plain render, and for the
        // tuned one the logarithm of 0 is far outside the tolerance.
        if (reader == nullptr)
            return 0.0;

        // Half a second of the held note, after its attack.
        juce::AudioBuffer<float> buffer (1, (int) (0.5 * rate));
        reader->read (&buffer, 0, buffer.getNumSamples(), (juce::int64) (0.25 * rate), true, false);
        return estimateFrequency ({ buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() }, rate);
    };

    const auto tuningMessage = juce::MidiMessage (dump.data(), (int) dump.size());
    const auto plain = pitchOf (false, tuningMessage);
    const auto tuned = pitchOf (true, tuningMessage);
    // Checked first because the next line divides by it.
    ASSERT_GT (plain, 0.0);
    // 1200 times the logarithm to base 2 of the ratio is the interval in cents: 440 Hz raised by
    // 25 cents is about 446.4 Hz.
    EXPECT_NEAR (1200.0 * std::log2 (tuned / plain), 25.0, centTolerance) << plain << " Hz, then " << tuned << " Hz";
}

// The MIDI file's tempo map is the render's play head: a synced square LFO
// turns on the song's grid through the file's tempo changes, as it would in
// a host playing the song, at any block size.
TEST_F (RenderTool, ASyncedLfoTurnsOnTheGridOfTheFilesTempoMap)
{
    constexpr double gridTolerance = 0.001;
    constexpr int eighth = 10; // lfo_sync_rate's 1/8

    const auto tune = folder.getChildFile ("tempo-changes.mid");
    const auto bytes = squareLfoTurns::tuneFile();
    ASSERT_TRUE (tune.replaceWithData (bytes.getData(), bytes.getSize()));

    // The rate is set beside the patch, which switches the LFO's sync on and picks the waveform;
    // the settings are the same for both block sizes.
    juce::StringArray settings { "--set", "lfo_sync_rate=" + juce::String (eighth) };
    for (const auto& s : squareLfoTurns::patch)
        settings.addArray ({ "--set", juce::String (s.id) + "=" + juce::String (s.value) });

    // 37 samples is far shorter than a turn of the LFO and 512 is about 10.7 ms, ten times the
    // tolerance, so turns or tempo changes moved to a block's start would show.
    for (const auto* block : { "512", "37" })
    {
        SCOPED_TRACE (block);
        const auto wavFile = folder.getChildFile ("synced.wav");
        auto args = juce::StringArray { tune.getFullPathName(), wavFile.getFullPathName(), "--block", block, "--tail", "0" };
        args.addArray (settings);
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // The render is not moved back by the processor's latency, so neither
        // are the turns expected.
        VornAudioProcessor reference;
        // The latency is asked for after preparing at the render's sample rate, 48000, by which it
        // is then divided to give seconds.
        reference.prepareToPlay (48000.0, 512);
        const auto latency = reference.getLatencySamples() / 48000.0;

        const auto wav = readWav (wavFile);
        const std::vector<float> sound (wav.getReadPointer (0), wav.getReadPointer (0) + wav.getNumSamples());
        const auto heard = squareLfoTurns::turnSeconds (sound, 48000.0);
        // A cycle of half a quarter note turns every 0.25 quarter notes: 0.125 seconds at 120 bpm,
        // about 0.167 at 90 and 0.1 at 150. The tune lasts about 7.63 seconds and its last turn,
        // at 13.75 quarter notes, falls at about 7.53 plus the latency. The 0.05 seconds cut off
        // at each end keep the note's start and end out of the comparison.
        const auto error = squareLfoTurns::largestError (heard, squareLfoTurns::gridTurns (0.5, latency), 0.05,
                                                         squareLfoTurns::tuneSecondsAt (squareLfoTurns::tuneQuarterNotes) - 0.05);

        std::cout << "tavrix-render grid error, block " << block << ": " << error * 1000.0 << " ms over " << heard.size()
                  << " turns\n";
        // A turn missing or one too many counts as well as one out of place, and no turns at all
        // gives infinity, so a silent render cannot pass.
        EXPECT_LT (error, gridTolerance);
    }
}
