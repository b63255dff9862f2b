/*
 * Takes a processor's parameters out to a state block and back, and checks what is written, which
 * values a load leaves behind and which blocks are refused without effect. Blocks come either from
 * a processor through stateOf or from text through rawBlock and the helpers on top of it; load
 * feeds them in, and plain and snapshot read the parameters afterwards in their own units. The
 * fixture starts away from the defaults with a step to undo, so a load that does nothing can be
 * told from one that resets.
 */
#include "state/StateBlockReader.h"
#include "host/VornAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
// An absolute allowance. At the default cutoff of 10000 neighbouring floats lie about 0.001 apart,
// so there it amounts to equality.
constexpr float valueTolerance = 1.0e-6f;

// Sorted by character code, capitals before small letters and digits before the underscore: modRx
// comes before modulation_mix, and osc3_waveform before osc_modulation_enabler. The writer's
// output is compared with this exact order, and snapshot and ChangeLog cover just what is listed,
// so a new parameter needs its entry in the right place.
const char* const sortedIds[] {
    "aftertouch_amount", "attack_filter", "attack_loudness", "decay_filter", "decay_loudness", "ext_input_gain",
    "ext_input_mute", "filter_contour", "filter_cutoff_rate", "filter_modulation_enabler",
    "filter_resonance", "gain", "gain_enabler", "glide_enabler", "glide_rate",
    "keyboard_control_1", "keyboard_control_2", "lfo_rate", "lfo_retrigger", "lfo_sync", "lfo_sync_rate", "lfo_waveform",
    "midi_channel", "modRx", "modSx", "modulation_mix", "modulation_wheel", "mpe_timbre_to_cutoff", "noise_gain",
    "noise_mute", "noise_type", "osc1_gain",
    "osc1_mute", "osc1_octave", "osc1_waveform", "osc2_detune", "osc2_gain", "osc2_mute",
    "osc2_octave", "osc2_waveform", "osc3_control_enabler", "osc3_detune", "osc3_gain",
    "osc3_mute", "osc3_octave", "osc3_waveform", "osc_modulation_enabler", "osc_quality", "pitch_bend_range", "release_enabler",
    "stealCriterion", "sustain_filter", "sustain_loudness", "tune_wheel", "velocity_to_cutoff",
};

// One space and no line break follows it, both in the documents built here and in those expected
// from the processor.
const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A state block built by hand, so the tests do not lean on the code under test.
juce::MemoryBlock rawBlock (const std::string& text, int lengthField = -1)
{
    // Four magic bytes, the text's length as a little-endian 32-bit integer, the text, then one
    // zero byte. The text "abc" gives 4 + 4 + 3 + 1 = 12 bytes with 3 in the length field.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    const auto bytes = static_cast<int> (text.size());
    // -1 asks for the true length, so a test can put any wrong length in the field except -1
    // itself; the negative case uses -5.
    out.writeInt (lengthField != -1 ? lengthField : bytes);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock blockOf (const juce::String& text, int lengthField = -1)
{
    // The conversion gives UTF-8, so the length field counts bytes, not characters. Ill-formed
    // byte sequences go to rawBlock directly, without passing through a juce::String.
    return rawBlock (text.toStdString(), lengthField);
}

juce::MemoryBlock documentBlock (const juce::String& root, const juce::String& children)
{
    // The children go in as raw markup, so a test can add comments, unknown elements or broken
    // references as well as parameters.
    return blockOf (juce::String (declaration) + " <" + root + ">" + children + "</" + root + ">");
}

juce::String param (const juce::String& id, const juce::String& value)
{
    // The value is text rather than a number, which lets a case write "nan", "1e300" or "bright".
    // Nothing is escaped.
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

float plain (VornAudioProcessor& processor, const char* id)
{
    // The id must be a real parameter: the framework answers an unknown one with a null pointer,
    // which would be dereferenced here.
    return processor.getParameterTree().getRawParameterValue (id)->load();
}

void setPlain (VornAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.getParameterTree().getParameter (id);
    // The framework takes a fraction from 0 to 1 here, so the plain value is mapped first. What
    // plain reads back can therefore differ from the argument by rounding.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

std::map<std::string, float> snapshot (VornAudioProcessor& processor)
{
    std::map<std::string, float> values;
    for (const auto* id : sortedIds)
        values[id] = plain (processor, id);
    return values;
}

juce::MemoryBlock stateOf (VornAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void load (VornAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

juce::String textOf (const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes and leaves out the closing zero, 9 bytes in all that are not text.
    // The block must be at least that long.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
}

// Records every notification the parameter tree sends.
struct ChangeLog final : juce::AudioProcessorValueTreeState::Listener
{
    explicit ChangeLog (juce::AudioProcessorValueTreeState& treeToWatch) : tree (treeToWatch)
    {
        for (const auto* id : sortedIds)
            tree.addParameterListener (id, this);
    }

    ~ChangeLog() override
    {
        // The tree holds plain pointers to its listeners, so one left registered would be called
        // after its destruction.
        for (const auto* id : sortedIds)
            tree.removeParameterListener (id, this);
    }

    // Keeps the last value for each id, so the size of the map counts changed parameters, not
    // notifications.
    void parameterChanged (const juce::String& id, float value) override { changes[id.toStdString()] = value; }

    // A reference, so the processor that owns the tree must outlive the log.
    juce::AudioProcessorValueTreeState& tree;
    std::map<std::string, float> changes;
};

// A processor moved away from its defaults, with an edit in its undo history.
class EditedProcessor : public ::testing::Test
{
protected:
    EditedProcessor()
    {
        // The tests build on these values. A document listing the cutoff as 500 must count as no
        // change, and stealCriterion 0 is what the synthesiser reports as the lowest-note
        // priority.
        setPlain (processor, "osc2_mute", 1.0f);
        setPlain (processor, "filter_cutoff_rate", 500.0f);
        setPlain (processor, "stealCriterion", 0.0f);

        // An edit on the panel: a gesture, and a step to undo.
        auto* gain = processor.getParameterTree().getParameter ("gain");
        gain->beginChangeGesture();
        setPlain (processor, "gain", 0.8f);
        gain->endChangeGesture();
    }

    // GoogleTest constructs a new fixture for each test, so edits do not carry over between tests.
    // The cases looped over inside one test do share this processor.
    VornAudioProcessor processor;
};
} // namespace

TEST (StateBlock, DefaultProcessorWritesTheSortedDocument)
{
    VornAudioProcessor processor;
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // Stops here if there is no text between header and closing zero, which also keeps the byte
    // reads below inside the block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    // The expected start breaks off inside attack_filter's number, so its last digits are left
    // open.
    EXPECT_TRUE (text.startsWith (juce::String (declaration) + " <VornParameters><PARAM id=\"aftertouch_amount\" value=\"0.0\"/><PARAM id=\"attack_filter\" value=\"0.0999999"));
    EXPECT_TRUE (text.endsWith ("</VornParameters>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // Switches and choices are written as decimals in their own units, not as fractions of the
    // range: the choice with index 3 appears as 3.0.
    EXPECT_TRUE (text.contains ("<PARAM id=\"osc1_mute\" value=\"1.0\"/>"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"filter_cutoff_rate\" value=\"10000.0\"/>"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"stealCriterion\" value=\"3.0\"/>"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    std::vector<std::string> ids;
    for (auto* e : xml->getChildIterator())
    {
        EXPECT_EQ (e->getTagName(), "PARAM");
        EXPECT_EQ (e->getNumAttributes(), 2);
        EXPECT_EQ (e->getAttributeName (0), "id");
        EXPECT_EQ (e->getAttributeName (1), "value");
        ids.push_back (e->getStringAttribute ("id").toStdString());
    }
    // Equal vectors prove the order as well as the set: no id is missing, doubled or unlisted.
    EXPECT_EQ (ids, std::vector<std::string> (std::begin (sortedIds), std::end (sortedIds)));
}

TEST_F (EditedProcessor, BlockRoundTripsByteForByte)
{
    const auto saved = stateOf (processor);

    // Starts from the defaults, so the edited values it ends up with can have come from nowhere
    // but the block.
    VornAudioProcessor other;
    load (other, saved);
    EXPECT_EQ (snapshot (other), snapshot (processor));
    EXPECT_EQ (stateOf (other), saved);
    // No audio is rendered in between, so the load itself must have passed the choice on to the
    // synthesiser.
    EXPECT_EQ (other.getSynthesiser().getNotePriority(), MonoSynthesiser::lowest);
}

// Reopened in a new processor, a shaped control passes through the
// framework's float mapping to 0..1 and back and may move by a few float
// steps; reopening again and again must not let it wander further.
TEST (StateBlock, ReopeningAgainAndAgainKeepsShapedControlsWithinFloatSteps)
{
    // At 9782 this allows about 0.098 either way, roughly a hundred float steps of 1/1024.
    constexpr double reopenDrift = 1.0e-5; // relative; 0.02 cents of cutoff
    constexpr int reopenings = 20;

    const std::pair<const char*, float> cases[] {
        { "filter_cutoff_rate", 9782.0048828125f }, // moves on its first reopening
        { "filter_cutoff_rate", 18123.457f },
        { "filter_cutoff_rate", 10.5f },
        { "glide_rate", 1.654321f },
        { "lfo_rate", 123.45678f },
    };

    for (const auto& [id, value] : cases)
    {
        VornAudioProcessor first;
        setPlain (first, id, value);
        // Read back instead of taken from the table, because setPlain has already sent the value
        // through the mapping once. Drift is measured from what the parameter really held.
        const auto original = static_cast<double> (plain (first, id));
        auto state = stateOf (first);

        for (int i = 0; i < reopenings; ++i)
        {
            VornAudioProcessor reopened;
            load (reopened, state);
            const auto now = static_cast<double> (plain (reopened, id));
            ASSERT_NEAR (now, original, reopenDrift * original) << id << " " << value << " after " << i + 1;
            // Each round loads what the round before saved, so small errors could add up, while
            // the comparison stays with the first value.
            state = stateOf (reopened);
        }
    }
}

// The settings file of the stand-alone app keeps the block as base64 under
// "filterState"; the app reopens with the sound it closed with.
TEST_F (EditedProcessor, StandaloneSettingsFileBringsTheSoundBack)
{
    // The player's MPE zones come back with it.
    MpeZones zones;
    zones.configure (MpeZones::Zone::lower, 15);
    zones.setMemberBendRange (MpeZones::Zone::lower, 24.0f);
    processor.setMpeZones (zones);

    juce::TemporaryFile settingsFile (".settings");
    juce::PropertiesFile::Options options;
    options.applicationName = "Tavrix";
    options.filenameSuffix = ".settings";

    {
        // The inner scope destroys this object before the file is opened again, so the second one
        // has to read the values from disk.
        juce::PropertiesFile settings (settingsFile.getFile(), options);
        settings.setValue ("filterState", stateOf (processor).toBase64Encoding());
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    juce::PropertiesFile reopened (settingsFile.getFile(), options);
    juce::MemoryBlock data;
    ASSERT_TRUE (data.fromBase64Encoding (reopened.getValue ("filterState")) && data.getSize() > 0);

    VornAudioProcessor next;
    next.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    EXPECT_EQ (snapshot (next), snapshot (processor));
    EXPECT_EQ (stateOf (next), stateOf (processor));
    // The zones are not among the listed parameters, so the snapshot comparison above would not
    // notice their loss.
    EXPECT_EQ (next.getMpeZones(), zones);
}

TEST_F (EditedProcessor, LoadSetsListedValuesAndDefaultsTheRest)
{
    struct Case
    {
        const char* name;
        juce::String root, children;
        std::map<std::string, float> expected; // everything else at its default
    };

    // Some results worth knowing: "bright" reads as 0 and is raised to the cutoff's lowest value,
    // 10; 3.02 snaps to 3.0; 1e300 ends at the resonance's upper limit, 8. NaN has no place in a
    // range and gives the default, as does a missing value. An exponent with too many digits must
    // still land where its size and sign point: a huge one at the limit, a hugely negative one at
    // 0, and one that is merely padded with zeros at its true value.
    const Case cases[] {
        { "one element", "VornParameters", param ("gain", "0.5"), { { "gain", 0.5f } } },
        { "root in other case", "vornPARAMETERS", param ("gain", "0.5"), { { "gain", 0.5f } } },
        { "above the range clamps", "VornParameters", param ("noise_gain", "2"), { { "noise_gain", 0.5f } } },
        { "below the range clamps", "VornParameters", param ("tune_wheel", "-100"), { { "tune_wheel", -12.0f } } },
        { "snapped to the interval", "VornParameters", param ("lfo_rate", "3.02"), { { "lfo_rate", 3.0f } } },
        { "choice index", "VornParameters", param ("stealCriterion", "2"), { { "stealCriterion", 2.0f } } },
        { "text reads as zero", "VornParameters", param ("filter_cutoff_rate", "bright"), { { "filter_cutoff_rate", 10.0f } } },
        { "NaN gives the default", "VornParameters",
          param ("gain", "nan") + param ("osc1_mute", "NaN") + "<OTHER id=\"tune_wheel\" value=\"-nan\"/>", {} },
        { "infinity clamps", "VornParameters", param ("gain", "inf") + param ("osc2_detune", "-inf"),
          { { "gain", 1.0f }, { "osc2_detune", -8.0f } } },
        { "beyond float clamps", "VornParameters", param ("filter_resonance", "1e300"), { { "filter_resonance", 8.0f } } },
        { "exponent too long for the reader", "VornParameters",
          param ("filter_resonance", "1e39014901161") + param ("gain", "5e-0000000000000000000001") + param ("tune_wheel", "-2E-99999999999"),
          { { "filter_resonance", 8.0f }, { "gain", 0.5f }, { "tune_wheel", 0.0f } } },
        { "no value gives the default", "VornParameters", "<PARAM id=\"gain\"/>", {} },
        { "ids match exactly", "VornParameters", param ("GAIN", "0.9") + param ("stealcriterion", "0"), {} },
        { "last of two wins", "VornParameters", param ("gain", "0.2") + param ("gain", "0.6"), { { "gain", 0.6f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The defaults come from a new processor, not from numbers copied here, so changing a
        // default does not break the cases.
        VornAudioProcessor fresh; // defaults
        auto expected = snapshot (fresh);
        for (const auto& [id, value] : c.expected)
            expected[id] = value;

        // The load of the case before has reset these. Without moving them away again, the return
        // to defaults would be tested by the first case alone.
        setPlain (processor, "osc2_mute", 1.0f);
        setPlain (processor, "gain", 0.8f);
        load (processor, documentBlock (c.root, c.children));

        for (const auto& [id, value] : expected)
        {
            const auto actual = plain (processor, id.c_str());
            ASSERT_TRUE (std::isfinite (actual)) << id;
            EXPECT_NEAR (actual, value, valueTolerance) << id;
            auto* p = processor.getParameterTree().getParameter (id);
            // The host sees this fraction and not the plain value, so it is checked as well.
            EXPECT_GE (p->getValue(), 0.0f) << id;
            EXPECT_LE (p->getValue(), 1.0f) << id;
        }
    }
}

TEST_F (EditedProcessor, LoadNotifiesEveryChangedValueAndOnlyThose)
{
    // Registered after the fixture's edits, so it records just what the load sends.
    ChangeLog log (processor.getParameterTree());
    load (processor, documentBlock ("VornParameters", param ("stealCriterion", "2") + param ("filter_cutoff_rate", "500")
                                                          + param ("osc1_octave", "3")));

    // Listed and changed: stealCriterion; listed but unchanged: the cutoff and
    // osc1_octave; unlisted and away from their defaults: osc2_mute and gain.
    const std::map<std::string, float> expected { { "stealCriterion", 2.0f }, { "osc2_mute", 0.0f }, { "gain", 0.3f } };
    // Must come before the loop, where indexing adds a missing id with the value 0. That would
    // pass for osc2_mute, whose expected value is 0.
    ASSERT_EQ (log.changes.size(), expected.size());
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (log.changes[id], value, valueTolerance) << id;

    EXPECT_EQ (processor.getSynthesiser().getNotePriority(), MonoSynthesiser::oldest);
}

TEST_F (EditedProcessor, LoadClearsTheUndoHistory)
{
    // Without a step to undo beforehand, the last check would pass even if the load cleared
    // nothing.
    ASSERT_TRUE (processor.getUndoManager().canUndo());
    load (processor, documentBlock ("VornParameters", param ("gain", "0.5")));
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (EditedProcessor, LoadedOrderAndUnknownElementsAreWrittenBack)
{
    // The numbers are already in the form the writer uses, such as 1.0, and the ampersand is
    // escaped, so the result can be compared as text, character for character.
    const auto children = param ("stealCriterion", "1.0") + "<EXTRA note=\"kept &amp; sound\"><INNER/></EXTRA>"
                        + param ("gain", "0.5") + param ("future_knob", "7.0");
    load (processor, documentBlock ("VornParameters", children));

    const auto text = textOf (stateOf (processor));
    EXPECT_TRUE (text.startsWith (juce::String (declaration) + " <VornParameters>" + children)) << text;

    // The missing ones follow, in ID order.
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    std::vector<std::string> appended;
    // The loaded document has four elements directly under the root, at 0 to 3; INNER sits inside
    // EXTRA and does not count. What was appended starts at 4.
    for (int i = 4; i < xml->getNumChildElements(); ++i)
        appended.push_back (xml->getChildElement (i)->getStringAttribute ("id").toStdString());
    std::vector<std::string> expected;
    for (const auto* id : sortedIds)
        if (std::string (id) != "stealCriterion" && std::string (id) != "gain")
            expected.push_back (id);
    EXPECT_EQ (appended, expected);
}

TEST_F (EditedProcessor, UnacceptableBlocksChangeNothing)
{
    // Sets gain to 0.5 where the fixture holds 0.8, so a block accepted by mistake shows in the
    // snapshot. One without a gain would show too, by resetting the edited values.
    const auto good = juce::String (declaration) + " <VornParameters>" + param ("gain", "0.5") + "</VornParameters>";
    const auto goodBlock = blockOf (good);

    auto withMagic = [&] (const char* magic)
    {
        // Changes a copy's first four bytes and leaves length and text intact, so the magic alone
        // can be the reason for refusal.
        auto b = goodBlock;
        std::memcpy (b.getData(), magic, 4);
        return b;
    };
    auto truncated = [&] (size_t size)
    {
        // The size must not exceed the good block's. Cut at 40, the block keeps 8 header bytes and
        // 32 of text, which ends inside the 38-character declaration. The length field still gives
        // the full length, but LengthBeyondTheDataReadsWhatIsThere shows that this alone does not
        // cause a refusal.
        return juce::MemoryBlock (goodBlock.getData(), size);
    };

    // Built as std::string: appending to a juce::String copies it every time.
    std::string deep;
    // A parser that calls itself for each level would go 100000 calls deep here and could run out
    // of stack.
    for (int i = 0; i < 100000; ++i)
        deep += "<VornParameters>";

    std::string manyAttributes ("<VornParameters><PARAM id=\"gain\" value=\"0.5\"");
    // The names all differ, a0, a1 and so on, so this case is about their number and not about an
    // attribute given twice, which has cases of its own.
    for (int i = 0; i < 100000; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"\"";
    manyAttributes += "/></VornParameters>";

    std::string manyElements ("<VornParameters>");
    // Well formed, with a valid gain at the end, so what sets this document apart is its size.
    for (int i = 0; i < 100000; ++i)
        manyElements += "<E" + std::to_string (i) + "/>";
    manyElements += param ("gain", "0.5").toStdString() + "</VornParameters>";

    struct Case { const char* name; juce::MemoryBlock block; };
    // Some literals are split after a hex escape because C++ would otherwise read a following
    // letter from A to F as part of it: "\xc1\xad" "AM" keeps the A as a letter.
    const Case cases[] {
        { "empty", {} },
        { "header only", truncated (8) },
        { "wrong magic", withMagic ("VC1!") },
        { "magic in other case", withMagic ("vc2!") },
        { "zero length", blockOf (good, 0) },
        { "negative length", blockOf (good, -5) },
        { "plain XML without the header", juce::MemoryBlock (good.toRawUTF8(), good.getNumBytesAsUTF8()) },
        { "does not parse", blockOf ("<VornParameters><PARAM id=\"gain\" value=\"0.5\"") },
        { "not XML", blockOf ("gain = 0.5") },
        { "wrong root", documentBlock ("VornParameter", param ("gain", "0.5")) },
        { "cut inside the document", truncated (40) },
        { "deeply nested", rawBlock (deep) },
        { "thousands of attributes", rawBlock (manyAttributes) },
        { "thousands of elements", rawBlock (manyElements) },
        { "overlong encodings of '<'", rawBlock ([] { std::string t ("<VornParameters>"); for (int i = 0; i < 100000; ++i) t += "\xc0\xbc" "a>"; return t; }()) },
        { "malformed UTF-8 at the end", rawBlock ("<VornParameters><PARAM id=\"gain\" value=\"0.5\"/></VornParameters><!--\xf4") },
        // Ill-formed UTF-8 that the framework's check lets through.
        { "an overlong encoding in a name", rawBlock ("<VornParameters><P\xc1\xad" "AM id=\"gain\" value=\"0.5\"/></VornParameters>") },
        { "a surrogate in an attribute", rawBlock ("<VornParameters><PARAM id=\"gain\" value=\"0.5\" x=\"\xed\xa0\x80\"/></VornParameters>") },
        { "markup inside a tag", rawBlock ("<VornParameters><PARAM id=\"gain\" value=\"</x>0.5\"/></VornParameters>") },
        { "processing instruction followed by text", documentBlock ("VornParameters", param ("gain", "0.5") + "<?pi?>text") },
        { "an attribute given twice, the second NaN",
          rawBlock ("<VornParameters><PARAM id=\"gain\" value=\"0.5\" value=\"nan\"/></VornParameters>") },
        { "an attribute given twice deeper down",
          documentBlock ("VornParameters", param ("gain", "0.5") + "<X><Y a=\"1\" b=\"2\" a=\"3\"/></X>") },
        { "self-referencing entity", blockOf ("<!DOCTYPE VornParameters [<!ENTITY e \"<x>&e;</x>\">]><VornParameters>"
                                              + param ("gain", "0.5") + "&e;</VornParameters>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = snapshot (processor);
        // Checked before each load as well as after, so that a history lost in one case is not
        // blamed on the next.
        ASSERT_TRUE (processor.getUndoManager().canUndo());

        load (processor, c.block);
        EXPECT_EQ (snapshot (processor), before);
        EXPECT_TRUE (processor.getUndoManager().canUndo());
    }
    // A null pointer with a size that claims 100 bytes. The test asks no more than that the call
    // returns.
    processor.setStateInformation (nullptr, 100);
}

TEST_F (EditedProcessor, LengthBeyondTheDataReadsWhatIsThere)
{
    const auto text = juce::String (declaration) + " <VornParameters>" + param ("gain", "0.5") + "</VornParameters>";
    // The field claims 1048576 bytes where the text has about a hundred. The document is complete,
    // so it loads.
    load (processor, blockOf (text, 1 << 20));
    EXPECT_NEAR (plain (processor, "gain"), 0.5f, valueTolerance);
}

TEST (StateBlock, NestingBelowTheLimitLoads)
{
    // Unknown nested data a later version might write is kept, up to a depth.
    juce::String inner;
    // The root is one level and these add maximumDepth - 1, which makes maximumDepth levels in
    // all.
    for (int i = 0; i < StateBlockReader::maximumDepth - 1; ++i)
        inner << "<N>";
    for (int i = 0; i < StateBlockReader::maximumDepth - 1; ++i)
        inner << "</N>";

    VornAudioProcessor processor;
    // The closing tags inside the comment have no opening ones. Counted as markup, they would put
    // the depth two levels off. The gain comes after the nesting, so reading must get past it.
    load (processor, documentBlock ("VornParameters", "<!-- </a></a> -->" + inner + param ("gain", "0.5")));
    EXPECT_NEAR (plain (processor, "gain"), 0.5f, valueTolerance);
}

// Inputs the fuzzer found to crash, hang or leave a parameter undefined; each
// must now load or be refused with every parameter finite and in range, and
// what it leaves must save and load back the same.
TEST (StateBlock, FuzzerFindingsLoadSafely)
{
    const juce::File corpus (TAVRIX_FUZZ_CORPUS_DIR);
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    // Fails on a missing or empty folder, where the loop would otherwise pass without checking
    // anything.
    ASSERT_FALSE (files.isEmpty()) << corpus.getFullPathName();

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));

        // A new processor for each file, so a failure belongs to that file and not to what an
        // earlier one left.
        VornAudioProcessor processor;
        load (processor, block);
        const auto saved = stateOf (processor);
        load (processor, saved);
        // This holds for refused files too: the processor then saves its defaults and must read
        // those back unchanged.
        EXPECT_EQ (stateOf (processor), saved);

        for (const auto* id : sortedIds)
        {
            auto* p = processor.getParameterTree().getParameter (id);
            // The limits are in the parameter's own units, like the value from plain, so the two
            // compare directly.
            const auto& range = p->getNormalisableRange();
            const auto value = plain (processor, id);
            ASSERT_TRUE (std::isfinite (value)) << id;
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
        }
    }
}

TEST (StateBlock, RefusesReferencesTheReaderCannotRead)
{
    // A bad numeric reference makes the reader step past the character after
    // it, which at the end of the text is the terminating zero. A name it does
    // not know it reads again as markup, where a numeric reference inside has
    // lost its ';'.
    struct Case { const char* value; bool accepted; };
    // The forms &#x35; and &#53; both spell the digit 5. The names XML defines pass in either
    // case, as &QUOT; and &Gt; show, while &nbsp; is not one of them and a bare ampersand is
    // refused.
    const Case cases[] { { "0.&#x35;", true }, { "0.&#53;", true }, { "0.5&#x", false }, { "0.5&#xZ;", false },
                         { "0.5&#X35", false }, { "0.5&#;", false }, { "0.5&#123456789012;", false },
                         { "0.5&amp;&QUOT;&apos;&lt;&Gt;", true }, { "0.5&nbsp;", false }, { "0.5 & 1", false },
                         { "0.5&<x>&#x35;", false }, { "0.5&<x>&#x3", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The reference sits in an unknown element after a valid gain, so a refusal shows that one
        // bad reference anywhere rejects the whole block.
        const auto block = documentBlock ("VornParameters", param ("gain", "0.5") + "<NOTE>" + c.value + "</NOTE>");
        // Asks the parser directly, since acceptance is all that matters here and no processor is
        // needed.
        EXPECT_EQ (VornAudioProcessor::parseStateBlock (block.getData(), static_cast<int> (block.getSize())) != nullptr,
                   c.accepted);
    }

    // The same at the very end of the document.
    const auto atEnd = blockOf (juce::String (declaration) + " <VornParameters>&#x");
    EXPECT_EQ (VornAudioProcessor::parseStateBlock (atEnd.getData(), static_cast<int> (atEnd.getSize())), nullptr);
}
